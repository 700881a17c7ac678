#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.h"
#include "engine/core/object.h"
#include "engine/core/world.h"
#include "engine/render/camera.h"
#include "engine/render/image.h"
#include "engine/render/render_system.h"
#include "engine/storage/file_io.h"
#include "engine/text/font_library.h"
#include "engine/text/layout.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "host/options.h"
#include "host/rendering.h"
#include "host/script.h"
#include "host/world_setup.h"
#include "tests/server/server_fixture.h"
#include "tests/support/content_site.h"
#include "tests/support/temp_dir.h"

namespace pel::testing {
namespace {

namespace fs = std::filesystem;

// A label's glyphs as its font draws them when it reads right: coverage rasterised at a few
// pixels per canvas unit over the label's rectangle (rows top first), and the box the ink
// fills, in the label's own units (y up).
struct GlyphRun {
    static constexpr float kScale = 4;
    ui::Rect rect;
    int width = 0;
    int height = 0;
    std::vector<float> coverage;
    Vec2 inkMin{0};
    Vec2 inkMax{0};
};

GlyphRun rasterizeLabel(text::Font& font, const ui::Text& label) {
    GlyphRun run;
    run.rect = label.rectTransform().rect();
    text::LayoutOptions options;
    options.fontSize = static_cast<float>(label.fontSize());
    options.boxSize = run.rect.size;
    options.wrap = label.horizontalOverflow() == ui::HorizontalOverflow::Wrap;
    options.clipLines = label.verticalOverflow() == ui::VerticalOverflow::Truncate;
    options.alignX = ui::horizontalAlignment(label.alignment());
    options.alignY = ui::verticalAlignment(label.alignment());
    const text::TextLayout layout = text::layoutText(font, label.text(), options);
    run.width = static_cast<int>(std::ceil(run.rect.size.x * GlyphRun::kScale));
    run.height = static_cast<int>(std::ceil(run.rect.size.y * GlyphRun::kScale));
    run.coverage.assign(static_cast<std::size_t>(run.width * run.height), 0);
    Vec2 low{1e9f}, high{-1e9f};  // pixels from the top left
    for (const text::PlacedGlyph& placed : layout.glyphs) {
        auto bitmap = font.rasterize(placed.glyph, options.fontSize * GlyphRun::kScale);
        EXPECT_TRUE(bitmap.ok());
        if (!bitmap.ok() || bitmap->width == 0) {
            continue;
        }
        const int left =
            static_cast<int>(std::lround(placed.position.x * GlyphRun::kScale)) + bitmap->left;
        const int top =
            static_cast<int>(std::lround(placed.position.y * GlyphRun::kScale)) - bitmap->top;
        low = glm::min(low, Vec2(left, top));
        high = glm::max(high, Vec2(left + bitmap->width, top + bitmap->height));
        for (int y = 0; y < bitmap->height; ++y) {
            for (int x = 0; x < bitmap->width; ++x) {
                const int gx = left + x;
                const int gy = top + y;
                if (gx >= 0 && gx < run.width && gy >= 0 && gy < run.height) {
                    float& cell = run.coverage[static_cast<std::size_t>(gy * run.width + gx)];
                    cell = std::min(
                        1.0f,
                        cell + bitmap->coverage[static_cast<std::size_t>(y * bitmap->width + x)] /
                                   255.0f);
                }
            }
        }
    }
    run.inkMin = {run.rect.min.x + low.x / GlyphRun::kScale,
                  run.rect.max().y - high.y / GlyphRun::kScale};
    run.inkMax = {run.rect.min.x + high.x / GlyphRun::kScale,
                  run.rect.max().y - low.y / GlyphRun::kScale};
    return run;
}

// How much ink shows on a grid of cells over the glyphs' box: rows top first.
struct InkGrid {
    int columns = 0;
    int rows = 0;
    std::vector<float> ink;

    InkGrid(int columnCount, int rowCount)
        : columns(columnCount),
          rows(rowCount),
          ink(static_cast<std::size_t>(columnCount * rowCount), 0.0f) {}
    float at(int column, int row) const {
        return ink[static_cast<std::size_t>(row * columns + column)];
    }
    // Adds `amount` at the point (u, v) of the box, both 0..1, v from the top.
    void add(float u, float v, float amount) {
        const int column = std::clamp(static_cast<int>(u * columns), 0, columns - 1);
        const int row = std::clamp(static_cast<int>(v * rows), 0, rows - 1);
        ink[static_cast<std::size_t>(row * columns + column)] += amount;
    }
    InkGrid mirrored() const {
        InkGrid out(columns, rows);
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c) {
                out.ink[static_cast<std::size_t>(r * columns + c)] = at(columns - 1 - c, r);
            }
        }
        return out;
    }
};

// Normalised cross-correlation: 1 for the same pattern, whatever its contrast.
float correlation(const InkGrid& a, const InkGrid& b) {
    const auto mean = [](const std::vector<float>& v) {
        float sum = 0;
        for (float x : v) {
            sum += x;
        }
        return sum / static_cast<float>(v.size());
    };
    const float ma = mean(a.ink);
    const float mb = mean(b.ink);
    float ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < a.ink.size(); ++i) {
        ab += (a.ink[i] - ma) * (b.ink[i] - mb);
        aa += (a.ink[i] - ma) * (a.ink[i] - ma);
        bb += (b.ink[i] - mb) * (b.ink[i] - mb);
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

// The glyphs' coverage averaged over each cell, then spread a little onto the neighbours as a
// filtered pixel gathers it: what a screen of that many pixels shows of them.
InkGrid inkOfGlyphs(const GlyphRun& run, int columns, int rows) {
    InkGrid grid(columns, rows);
    const Vec2 size = run.inkMax - run.inkMin;
    for (int y = 0; y < run.height; ++y) {
        for (int x = 0; x < run.width; ++x) {
            const Vec2 at{run.rect.min.x + (static_cast<float>(x) + 0.5f) / GlyphRun::kScale,
                          run.rect.max().y - (static_cast<float>(y) + 0.5f) / GlyphRun::kScale};
            const Vec2 uv{(at.x - run.inkMin.x) / size.x, (run.inkMax.y - at.y) / size.y};
            if (uv.x >= 0 && uv.x < 1 && uv.y >= 0 && uv.y < 1) {
                grid.add(uv.x, uv.y, run.coverage[static_cast<std::size_t>(y * run.width + x)]);
            }
        }
    }
    InkGrid spread(columns, rows);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            float sum = 0;
            float weights = 0;
            for (int dr = -1; dr <= 1; ++dr) {
                for (int dc = -1; dc <= 1; ++dc) {
                    if (r + dr < 0 || r + dr >= rows || c + dc < 0 || c + dc >= columns) {
                        continue;
                    }
                    const float weight = (dr == 0 ? 2.0f : 1.0f) * (dc == 0 ? 2.0f : 1.0f);
                    sum += weight * grid.at(c + dc, r + dr);
                    weights += weight;
                }
            }
            spread.ink[static_cast<std::size_t>(r * columns + c)] = sum / weights;
        }
    }
    return spread;
}

// The glyphs' box as the camera's frame shows it, one cell to a pixel: the darkness at the
// cells' middles on the label's plane, projected into the frame.
InkGrid inkOnFrame(const render::Image& frame, const render::Camera& camera, const ui::Text& label,
                   const GlyphRun& run) {
    const auto toScreen = [&](float u, float v) {  // pixels from the top left
        const Vec2 local{glm::mix(run.inkMin.x, run.inkMax.x, u),
                         glm::mix(run.inkMax.y, run.inkMin.y, v)};
        const Vec3 screen =
            camera.worldToScreenPoint(label.transform().transformPoint(Vec3(local, 0)));
        return Vec2{screen.x, static_cast<float>(frame.height) - screen.y};
    };
    const auto span = [&](Vec2 a, Vec2 b) {
        return std::max(1, static_cast<int>(std::lround(glm::length(b - a))));
    };
    InkGrid grid(span(toScreen(0, 0.5f), toScreen(1, 0.5f)),
                 span(toScreen(0.5f, 0), toScreen(0.5f, 1)));
    const auto luma = [&frame](int x, int y) {
        const render::Rgba8 p =
            frame.pixel(std::clamp(x, 0, frame.width - 1), std::clamp(y, 0, frame.height - 1));
        return (0.299f * p.r + 0.587f * p.g + 0.114f * p.b) / 255.0f;
    };
    for (int row = 0; row < grid.rows; ++row) {
        for (int column = 0; column < grid.columns; ++column) {
            const float u = (static_cast<float>(column) + 0.5f) / static_cast<float>(grid.columns);
            const float v = (static_cast<float>(row) + 0.5f) / static_cast<float>(grid.rows);
            const Vec2 at = toScreen(u, v) - 0.5f;  // bilinear between pixel middles
            const Vec2 base = glm::floor(at);
            const Vec2 f = at - base;
            const int x = static_cast<int>(base.x);
            const int y = static_cast<int>(base.y);
            const float light = glm::mix(glm::mix(luma(x, y), luma(x + 1, y), f.x),
                                         glm::mix(luma(x, y + 1), luma(x + 1, y + 1), f.x), f.y);
            grid.add(u, v, 1 - light);
        }
    }
    return grid;
}

// Whether the glyphs' box lies wholly inside the frame.
bool inPicture(const render::Image& frame, const render::Camera& camera, const ui::Text& label,
               const GlyphRun& run) {
    for (const Vec2 corner : {run.inkMin, run.inkMax, Vec2{run.inkMin.x, run.inkMax.y},
                              Vec2{run.inkMax.x, run.inkMin.y}}) {
        const Vec3 screen =
            camera.worldToScreenPoint(label.transform().transformPoint(Vec3(corner, 0)));
        if (screen.z <= 0 || screen.x < 1 || screen.y < 1 ||
            screen.x > static_cast<float>(frame.width - 1) ||
            screen.y > static_cast<float>(frame.height - 1)) {
            return false;
        }
    }
    return true;
}

// The item box up close, signed in with the demo account so that its buttons show counts:
// drawn offscreen from the collector's side at several heights. The pictures go into a
// temporary folder, or into PELMORAS_ITEM_BOX_PICTURES when set (that is how the docs' picture
// of the box is made).
class ItemBoxLabelsTest : public ::testing::Test {
protected:
    void SetUp() override {
        app::registerAppComponents();
        const char* keep = std::getenv("PELMORAS_ITEM_BOX_PICTURES");
        pictures = keep != nullptr ? fs::path(keep) : run / "pictures";
        fs::create_directories(pictures);
        host::Options options;
        options.headless = true;
        options.resourcesDir = PELMORAS_SHARE_DIR;
        options.contentUrl = site.baseUrl();
        options.caFile = TestCertificates::primary().caFile;
        options.dataDir = run / "data";
        options.galleryDir = run / "gallery";
        options.captureDir = run / "frames";
        options.captureEvery = 1000000;
        ASSERT_TRUE(host::setUpWorld(world, options).ok());
        ASSERT_TRUE(host::setUpRendering(world, options).ok());
        ASSERT_TRUE(world.loadSceneNow("Boot"));
    }

    int play(const std::string& text) {
        auto steps = host::parseScript(text);
        EXPECT_TRUE(steps.ok()) << (steps.ok() ? "" : steps.error().message);
        return steps.ok() ? host::runScript(world, *steps, pictures) : -1;
    }

    // The text `name` on button `index` of the front page.
    const ui::Text* buttonText(int index, std::string_view name) {
        const Object* face = world.findObject("FaceA");
        if (face == nullptr) {
            return nullptr;
        }
        for (const auto& button : face->children()) {
            if (button->name() != "ButtonBase" || !button->activeSelf() || index-- != 0) {
                continue;
            }
            for (const auto& child : button->children()) {
                if (child->name() == name) {
                    return child->getComponent<ui::Text>();
                }
            }
        }
        return nullptr;
    }

    // Looks at the box's middle from `metres` away on the collector's side, `pitch` degrees
    // down, with the reticle on the middle button's icon, and returns the frame, written to
    // `file`.
    render::Image look(float pitch, float metres, const std::string& file) {
        const Object* box = world.findObject("ItemBox");
        const Object* middle = world.findObject("ButtonSlot4");
        const Vec3 towardsPlayer =
            glm::normalize(Vec3(box->transform().forward().x, 0, box->transform().forward().z));
        const float radians = pitch * kDegToRad;
        const Vec3 eye = middle->transform().position() +
                         towardsPlayer * (metres * std::cos(radians)) +
                         Vec3(0, metres * std::sin(radians), 0);
        std::ostringstream script;
        script << "camera " << eye.x << " " << eye.y << " " << eye.z << " 0 0 0\n"
               << "aim FaceA/ButtonBase/ImgItem#4\nwait 0.2\ncapture " << file << "\n";
        EXPECT_EQ(play(script.str()), 0);
        auto bytes = readFile(pictures / file);
        EXPECT_TRUE(bytes.ok());
        auto frame =
            bytes.ok() ? render::decodeImage(*bytes) : Result<render::Image>(bytes.error());
        EXPECT_TRUE(frame.ok());
        return frame.ok() ? *frame : render::Image{};
    }

    ContentSite site{PELMORAS_CONTENT_DIR};
    TempDir run;
    fs::path pictures;
    World world;
};

TEST_F(ItemBoxLabelsTest, TheCountsAndCaptionsReadAsTheirGlyphsFromALowAngleAndFromAbove) {
    ASSERT_EQ(play(R"(wait-scene Title 120
wait 3
press logInButton
wait 1.2
type inputMail demo@pelmoras.test
type inputPass pelmoras-demo-2024
press btnSend
wait-active logOutButton 30
wait 1.5
press btnStart
wait 0.5
press btnStandard
wait 1
accel -1 0 0
wait-scene Main 120
camera 0 1.4 0 35 -15 0
wait 3
tap 360 640
wait 1.5
wait-active ItemBox 30
wait 2
expect-text FaceA/ButtonBase/TxtNumNow#4 001
)"),
              0);
    text::FontLibrary& fonts = world.service<render::RenderSystem>().fonts();

    // A collector about 1 m from the box and a little above it, one further back and higher,
    // and a look down from 50 degrees. In each frame every count and caption of the front page
    // that is wholly in the picture is compared with its own glyphs at the size it is shown.
    const struct {
        const char* file;
        float pitch;
        float metres;
    } views[] = {{"item-box-low.png", 14, 1.0f},
                 {"item-box-side.png", 20, 1.5f},
                 {"item-box-high.png", 50, 1.0f}};
    for (const auto& view : views) {
        SCOPED_TRACE(view.file);
        const render::Image frame = look(view.pitch, view.metres, view.file);
        ASSERT_FALSE(frame.empty());
        const render::Camera* camera = render::Camera::main(world);
        ASSERT_NE(camera, nullptr);
        float sum = 0;
        int labels = 0;
        for (int button = 0; button < 9; ++button) {
            for (const char* name : {"TxtNumNow", "TxtNumMax", "LblNumNow", "LblNumMax"}) {
                const ui::Text* label = buttonText(button, name);
                ASSERT_NE(label, nullptr) << name << " on button " << button;
                std::shared_ptr<text::Font> font = fonts.font(label->font());
                ASSERT_NE(font, nullptr);
                if (label->text().empty()) {
                    continue;
                }
                const GlyphRun glyphRun = rasterizeLabel(*font, *label);
                if (!inPicture(frame, *camera, *label, glyphRun)) {
                    continue;
                }
                const InkGrid seen = inkOnFrame(frame, *camera, *label, glyphRun);
                const InkGrid glyphs = inkOfGlyphs(glyphRun, seen.columns, seen.rows);
                ASSERT_LT(correlation(glyphs, glyphs.mirrored()), 0.9f)
                    << "\"" << label->text() << "\" reads one way";
                const float right = correlation(seen, glyphs);
                EXPECT_GT(right, correlation(seen, glyphs.mirrored()))
                    << name << " on button " << button << " reads the right way round";
                sum += right;
                ++labels;
            }
        }
        ASSERT_GE(labels, 20) << "most of the page is in the picture";
        EXPECT_GT(sum / static_cast<float>(labels), 0.78f)
            << "the labels show their own glyphs, not strokes picked apart by the slant";
    }
}

}  // namespace
}  // namespace pel::testing
