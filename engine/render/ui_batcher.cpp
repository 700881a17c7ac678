#include "engine/render/ui_batcher.h"

#include <algorithm>
#include <cmath>

#include "engine/core/object.h"
#include "engine/render/render_system.h"
#include "engine/text/font_library.h"
#include "engine/text/layout.h"
#include "engine/ui/canvas.h"
#include "engine/ui/controls.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_system.h"

namespace pel::render::detail {
namespace {

// Colour changes of a control's own graphic while it is pressed or cannot be used.
constexpr float kPressedShade = 200.0f / 255.0f;
constexpr float kDisabledAlpha = 0.5f;

float angleOf(Vec2 v) {
    return std::atan2(v.y, v.x) * kRadToDeg;
}

// Where a ray from `centre` at `degrees` leaves the unit square.
Vec2 squareExit(Vec2 centre, float degrees) {
    const Vec2 d{std::cos(degrees * kDegToRad), std::sin(degrees * kDegToRad)};
    float t = 1e9f;
    for (int axis = 0; axis < 2; ++axis) {
        if (d[axis] > 1e-6f) {
            t = std::min(t, (1.0f - centre[axis]) / d[axis]);
        } else if (d[axis] < -1e-6f) {
            t = std::min(t, -centre[axis] / d[axis]);
        }
    }
    return glm::clamp(centre + d * t, Vec2{0}, Vec2{1});
}

}  // namespace

FillShape fillShape(ui::FillMethod method, int origin, bool clockwise, float amount) {
    FillShape shape;
    amount = clamp01(amount);
    if (amount <= 0) {
        return shape;
    }
    if (method == ui::FillMethod::Horizontal || method == ui::FillMethod::Vertical) {
        const int axis = method == ui::FillMethod::Horizontal ? 0 : 1;
        Vec2 lo{0}, hi{1};
        if (origin == 0) {
            hi[axis] = amount;
        } else {
            lo[axis] = 1 - amount;
        }
        shape.points = {{lo.x, lo.y}, {lo.x, hi.y}, {hi.x, hi.y}, {hi.x, lo.y}};
        shape.indices = {0, 1, 2, 0, 2, 3};
        return shape;
    }
    // Radial: a centre, the arc's range (counter-clockwise from `low`) and the sweep.
    Vec2 centre{0.5f};
    float low = 0;
    float range = 360;
    const int o = ((origin % 4) + 4) % 4;
    if (method == ui::FillMethod::Radial90) {
        static constexpr Vec2 kCorners[] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
        static constexpr float kLow[] = {0, 270, 180, 90};
        centre = kCorners[o];
        low = kLow[o];
        range = 90;
    } else if (method == ui::FillMethod::Radial180) {
        static constexpr Vec2 kEdges[] = {{0.5f, 0}, {0, 0.5f}, {0.5f, 1}, {1, 0.5f}};
        static constexpr float kLow[] = {0, 270, 180, 90};
        centre = kEdges[o];
        low = kLow[o];
        range = 180;
    } else {
        static constexpr float kStart[] = {270, 0, 90, 180};  // bottom, right, top, left
        low = kStart[o];
    }
    // Clockwise sweeps run from the range's upper end downwards (360: from the origin).
    const float start = clockwise && range < 360 ? low + range : low;
    const float sign = clockwise ? -1.0f : 1.0f;
    const float sweep = amount * range;
    std::vector<float> angles{0};
    for (Vec2 corner : {Vec2{0, 0}, Vec2{0, 1}, Vec2{1, 1}, Vec2{1, 0}}) {
        if (glm::length(corner - centre) < 1e-6f) {
            continue;
        }
        float delta = std::fmod(sign * (angleOf(corner - centre) - start) + 720.0f, 360.0f);
        if (delta > 1e-4f && delta < sweep - 1e-4f) {
            angles.push_back(delta);
        }
    }
    angles.push_back(sweep);
    std::sort(angles.begin(), angles.end());
    shape.points.push_back(centre);
    for (float delta : angles) {
        shape.points.push_back(squareExit(centre, start + sign * delta));
    }
    for (std::uint32_t i = 1; i + 1 < shape.points.size(); ++i) {
        shape.indices.insert(shape.indices.end(), {0, i, i + 1});
    }
    return shape;
}

// ---------------------------------------------------------------------------------------------

// Accumulates triangles into batches, a new batch whenever the texture changes.
struct UiBatcher::Target {
    std::vector<SpriteBatch>& batches;
    bool screenSpace;
    int layer = 0;
    Vec3 sortCenter{0};  // world-space canvases: the canvas's centre
    Vec3 towardsViewer{0};
    float sortStep = 0;

    void add(const std::vector<Vec3>& world, const std::vector<Vec2>& uvs,
             const std::vector<std::uint32_t>& indices, Color colour, filament::Texture* texture,
             const filament::TextureSampler& sampler, bool coverage) {
        if (indices.empty()) {
            return;
        }
        if (batches.empty() || batches.back().texture != texture ||
            batches.back().coverage != coverage || batches.back().layer != layer) {
            SpriteBatch batch;
            batch.texture = texture;
            batch.sampler = sampler;
            batch.coverage = coverage;
            batch.layer = layer;
            if (!screenSpace) {
                // Later batches of a canvas sort a little nearer, so they draw on top.
                batch.sortCenter = toFilament(sortCenter + towardsViewer * sortStep *
                                                               static_cast<float>(batches.size()));
            }
            batches.push_back(std::move(batch));
        }
        SpriteBatch& batch = batches.back();
        const auto base = static_cast<std::uint32_t>(batch.vertices.size());
        const std::uint32_t c = packColor(colour);
        for (std::size_t i = 0; i < world.size(); ++i) {
            const filament::math::float3 p = screenSpace
                                                 ? filament::math::float3{world[i].x, world[i].y, 0}
                                                 : toFilament(world[i]);
            batch.vertices.push_back({p, {uvs[i].x, uvs[i].y}, c});
        }
        for (std::uint32_t index : indices) {
            batch.indices.push_back(base + index);
        }
    }
};

UiBatcher::UiBatcher(World& world, RenderSystem& system, Backend& backend, ResourceCache& cache)
    : mWorld(world), mSystem(system), mCache(cache), mAtlas(backend) {}

filament::Texture* UiBatcher::gpuTexture(const std::shared_ptr<Texture>& texture) {
    if (texture != nullptr) {
        mDrawn.push_back(texture);
    }
    return mCache.texture(texture);
}

UiBatcher::Batches UiBatcher::build() {
    Batches out;
    // Last frame's textures stay alive until this frame has looked them up again.
    const std::vector<std::shared_ptr<Texture>> previous = std::move(mDrawn);
    mDrawn.clear();
    ui::UiSystem* system = mWorld.findService<ui::UiSystem>();
    if (system == nullptr) {
        return out;
    }
    system->updateLayout();
    Target screenTarget{out.screen, true};
    std::vector<SpriteBatch> canvasBatches;
    const ui::Canvas* current = nullptr;
    Target worldTarget{canvasBatches, false};
    auto flushWorld = [&] {
        for (SpriteBatch& b : canvasBatches) {
            out.world.push_back(std::move(b));
        }
        canvasBatches.clear();
    };
    for (const ui::UiSystem::DrawItem& item : system->drawList()) {
        ui::Canvas* root = item.canvas->rootCanvas();
        const bool screenSpace =
            root == nullptr || root->renderMode() == ui::RenderMode::ScreenSpace;
        if (screenSpace) {
            addGraphic(screenTarget, *item.graphic, true);
            continue;
        }
        if (item.canvas != current) {
            flushWorld();
            current = item.canvas;
            const ui::RectTransform& rect = item.canvas->rectTransform();
            const auto corners = rect.worldCorners();
            worldTarget.layer = item.canvas->object().layer();
            worldTarget.sortCenter = (corners[0] + corners[2]) * 0.5f;
            worldTarget.towardsViewer = -item.canvas->transform().forward();
            worldTarget.sortStep = 1e-4f * std::max(glm::length(corners[2] - corners[0]), 1e-3f);
        }
        addGraphic(worldTarget, *item.graphic, false);
    }
    flushWorld();
    mAtlas.upload();
    return out;
}

void UiBatcher::addGraphic(Target& target, const ui::Graphic& graphic, bool screenSpace) {
    Color colour = graphic.effectiveColor();
    if (const auto* control = graphic.object().getComponent<ui::Selectable>()) {
        if (!control->isInteractable()) {
            colour *= Color{kPressedShade, kPressedShade, kPressedShade, kDisabledAlpha};
        } else if (control->isPressed()) {
            colour *= Color{kPressedShade, kPressedShade, kPressedShade, 1};
        }
    }
    if (colour.a <= 0) {
        return;
    }
    if (const auto* text = componentCast<ui::Text>(graphic)) {
        const ui::InputField* field = mWorld.service<ui::UiSystem>().focusedInputField();
        const bool caret =
            field != nullptr && field->textComponent() == text && field->caretVisible();
        addText(target, *text, colour, screenSpace, caret);
    } else if (const auto* image = componentCast<ui::Image>(graphic)) {
        addImage(target, *image, colour, screenSpace);
    } else if (const auto* raw = componentCast<ui::RawImage>(graphic)) {
        addRawImage(target, *raw, colour, screenSpace);
    }
}

namespace {

// The rectangle's points in world space (screen pixels on screen-space canvases).
std::vector<Vec3> toWorld(const Transform& transform, const std::vector<Vec2>& local) {
    std::vector<Vec3> out;
    out.reserve(local.size());
    const Mat4& m = transform.localToWorld();
    for (Vec2 p : local) {
        out.push_back(Vec3(m * Vec4(p, 0, 1)));
    }
    return out;
}

std::vector<Vec2> inRect(const ui::Rect& rect, const std::vector<Vec2>& unit) {
    std::vector<Vec2> out;
    out.reserve(unit.size());
    for (Vec2 u : unit) {
        out.push_back(rect.min + u * rect.size);
    }
    return out;
}

// Render targets come out with their rows the other way up from images.
std::vector<Vec2> upright(std::vector<Vec2> uvs, const Texture* texture) {
    if (texture != nullptr && texture->isRenderTarget()) {
        for (Vec2& uv : uvs) {
            uv.y = 1 - uv.y;
        }
    }
    return uvs;
}

const std::vector<Vec2> kUnitQuad = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
const std::vector<std::uint32_t> kQuadIndices = {0, 1, 2, 0, 2, 3};

}  // namespace

void UiBatcher::addImage(Target& target, const ui::Image& image, Color colour, bool) {
    std::shared_ptr<Texture> sprite;
    if (!image.sprite().empty()) {
        sprite = mSystem.findTexture(image.sprite());
    }
    ui::Rect rect = image.rectTransform().rect();
    if (image.preserveAspect() && sprite != nullptr && rect.size.x > 0 && rect.size.y > 0) {
        const float aspect =
            static_cast<float>(sprite->width()) / static_cast<float>(sprite->height());
        Vec2 size = rect.size;
        if (size.x / size.y > aspect) {
            size.x = size.y * aspect;
        } else {
            size.y = size.x / aspect;
        }
        rect.min += (rect.size - size) * 0.5f;
        rect.size = size;
    }
    filament::Texture* texture = gpuTexture(sprite);
    const filament::TextureSampler sampler = mCache.sampler(sprite.get());
    if (image.type() == ui::ImageType::Filled) {
        const FillShape shape = fillShape(image.fillMethod(), image.fillOrigin(),
                                          image.fillClockwise(), image.fillAmount());
        target.add(toWorld(image.transform(), inRect(rect, shape.points)),
                   upright(shape.points, sprite.get()), shape.indices, colour, texture, sampler,
                   false);
        return;
    }
    target.add(toWorld(image.transform(), inRect(rect, kUnitQuad)),
               upright(kUnitQuad, sprite.get()), kQuadIndices, colour, texture, sampler, false);
}

void UiBatcher::addRawImage(Target& target, const ui::RawImage& image, Color colour, bool) {
    std::shared_ptr<Texture> texture;
    if (!image.texture().empty()) {
        texture = mSystem.findTexture(image.texture());
    }
    const Vec4 uv = image.uvRect();
    std::vector<Vec2> uvs;
    for (Vec2 u : kUnitQuad) {
        uvs.push_back(Vec2{uv.x, uv.y} + u * Vec2{uv.z, uv.w});
    }
    target.add(toWorld(image.transform(), inRect(image.rectTransform().rect(), kUnitQuad)),
               upright(std::move(uvs), texture.get()), kQuadIndices, colour, gpuTexture(texture),
               mCache.sampler(texture.get()), false);
}

void UiBatcher::addText(Target& target, const ui::Text& label, Color colour, bool screenSpace,
                        bool caret) {
    if ((label.text().empty() && !caret) || label.fontSize() <= 0) {
        return;
    }
    std::shared_ptr<text::Font> font = mSystem.fonts().font(label.font());
    if (font == nullptr) {
        return;
    }
    const ui::Rect rect = label.rectTransform().rect();
    text::LayoutOptions options;
    options.fontSize = static_cast<float>(label.fontSize());
    options.boxSize = rect.size;
    options.wrap = label.horizontalOverflow() == ui::HorizontalOverflow::Wrap;
    options.clipLines = label.verticalOverflow() == ui::VerticalOverflow::Truncate;
    options.ellipsis = label.ellipsis();
    options.lineSpacing = label.lineSpacing();
    options.alignX = ui::horizontalAlignment(label.alignment());
    options.alignY = ui::verticalAlignment(label.alignment());
    const text::TextLayout layout = text::layoutText(*font, label.text(), options);

    // Glyphs are drawn at the size they appear on the screen; world-space text at twice its
    // size in canvas units.
    const float scale = screenSpace ? std::abs(label.transform().lossyScale().y) : 2.0f;
    const float pixelSize = std::clamp(options.fontSize * scale, 4.0f, 256.0f);
    const float unitsPerPixel = options.fontSize / pixelSize;
    const filament::TextureSampler sampler(filament::TextureSampler::MinFilter::LINEAR,
                                           filament::TextureSampler::MagFilter::LINEAR,
                                           filament::TextureSampler::WrapMode::CLAMP_TO_EDGE);
    std::vector<Vec2> local;
    std::vector<Vec2> uvs;
    std::vector<std::uint32_t> indices;
    const std::uint64_t generation = mAtlas.generation();
    for (const text::PlacedGlyph& placed : layout.glyphs) {
        std::optional<GlyphAtlas::Glyph> g = mAtlas.glyph(*font, placed.glyph, pixelSize);
        if (!g || g->size.x <= 0) {
            continue;
        }
        if (mAtlas.generation() != generation) {
            // The atlas started over under this label: draw it next frame.
            return;
        }
        const float left = rect.min.x + placed.position.x + g->bearing.x * unitsPerPixel;
        const float top = rect.max().y - placed.position.y + g->bearing.y * unitsPerPixel;
        const float w = g->size.x * unitsPerPixel;
        const float h = g->size.y * unitsPerPixel;
        const auto base = static_cast<std::uint32_t>(local.size());
        local.insert(local.end(),
                     {{left, top - h}, {left, top}, {left + w, top}, {left + w, top - h}});
        uvs.insert(uvs.end(), {{g->uvMin.x, g->uvMin.y},
                               {g->uvMin.x, g->uvMax.y},
                               {g->uvMax.x, g->uvMax.y},
                               {g->uvMax.x, g->uvMin.y}});
        indices.insert(indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    }
    std::vector<Vec3> world = toWorld(label.transform(), local);
    if (screenSpace) {
        // Whole pixels keep glyphs drawn one texel to one pixel.
        for (Vec3& p : world) {
            p = glm::round(p);
        }
    }
    target.add(world, uvs, indices, colour, mAtlas.texture(), sampler, true);
    if (caret) {
        addCaret(target, label, layout, colour);
    }
}

void UiBatcher::addCaret(Target& target, const ui::Text& label, const text::TextLayout& layout,
                         Color colour) {
    // After the last shown line, or where an empty line would start.
    const ui::Rect rect = label.rectTransform().rect();
    float x = rect.size.x * ui::horizontalAlignment(label.alignment());
    float top = (rect.size.y - layout.lineHeight) * ui::verticalAlignment(label.alignment());
    if (!layout.lines.empty()) {
        const text::LayoutLine& last = layout.lines.back();
        x = last.x + last.width;
        top = last.top;
    }
    // About two pixels wide whatever the canvas's scale.
    const float scale = std::max(std::abs(label.transform().lossyScale().x), 1e-3f);
    const float width = 2.0f / scale;
    const ui::Rect caret{{rect.min.x + x, rect.max().y - top - layout.lineHeight},
                         {width, layout.lineHeight}};
    target.add(toWorld(label.transform(), inRect(caret, kUnitQuad)), kUnitQuad, kQuadIndices,
               colour, gpuTexture(nullptr), mCache.sampler(nullptr), false);
}

}  // namespace pel::render::detail
