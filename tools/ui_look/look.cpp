/*
 * Draws the pictures of a user interface in code and saves them as PNG files. sprites() draws
 * nothing itself: it returns names, sizes, slices and callbacks, and writeSprites() later runs the
 * callbacks one by one and writes what they return. Cards, badges and the mark are built from
 * functions giving the signed distance to a shape in pixels, which fill() and shadow() turn into
 * coverage and premultiplied colour. Layers go on in call order, so a shadow comes before its
 * shape and an outline or sign after it. The word mark instead gathers glyph bitmaps in a coverage
 * buffer.
 */
#include "tools/ui_look/look.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/storage/file_io.h"
#include "engine/text/font.h"
#include "tools/figures/paint.h"

namespace pel::look {
namespace {

using figures::edgeCover;
using figures::paint;

// Signed distances in pixels, negative inside.
float roundBox(Vec2 p, Vec2 lo, Vec2 hi, float radius) {
    // Taking the absolute offset from the centre folds the four corners into one, and q is then
    // measured from the centre of that corner's arc. The length term counts outside the inner box,
    // the min term inside it. For a box from 12 to 116 with radius 28, the point (64, 12) gives q
    // = (-24, 28) and 28 + 0 - 28 = 0, on the edge; the centre gives -24 - 28 = -52.
    const Vec2 centre = (lo + hi) * 0.5f;
    const Vec2 half = (hi - lo) * 0.5f;
    const Vec2 q = glm::abs(p - centre) - half + Vec2(radius);
    return glm::length(glm::max(q, Vec2(0))) + std::min(std::max(q.x, q.y), 0.0f) - radius;
}
float circle(Vec2 p, Vec2 centre, float radius) {
    return glm::length(p - centre) - radius;
}
float segment(Vec2 p, Vec2 a, Vec2 b, float radius) {
    const Vec2 ab = b - a;
    // t is the nearest point along the line, held between its ends, so the stroke gets round caps
    // and is 2 * radius thick. a and b must differ, or this divides by zero.
    const float t = std::clamp(glm::dot(p - a, ab) / glm::dot(ab, ab), 0.0f, 1.0f);
    return glm::length(p - a - ab * t) - radius;
}

// Scales the colour by its final alpha: white at alpha 0.35 under half cover becomes 0.175 in all
// four channels.
Vec4 premultiplied(Vec4 colour, float cover) {
    const float a = colour.a * cover;
    return {Vec3(colour) * a, a};
}

// Paints a shape given by its signed distance (pixels) at each pixel position.
void fill(render::Image& image, const std::function<float(Vec2)>& distance,
          const std::function<Vec4(Vec2 uv)>& colour) {
    // uv runs from 0 to 1 across the picture; multiplying by the size gives the pixel position
    // that the distance functions expect.
    const Vec2 size{static_cast<float>(image.width), static_cast<float>(image.height)};
    paint(image, {0, 0}, {1, 1}, [&](Vec2 uv) {
        const float cover = edgeCover(distance(uv * size), 1.0f);
        return cover > 0 ? premultiplied(colour(uv), cover) : Vec4{0};
    });
}

// A soft shadow under a shape: its distance field blurred by `blur` pixels, `drop` lower.
void shadow(render::Image& image, const std::function<float(Vec2)>& distance, float blur,
            float drop, float strength) {
    const Vec2 size{static_cast<float>(image.width), static_cast<float>(image.height)};
    paint(image, {0, 0}, {1, 1}, [&](Vec2 uv) {
        // Looking up the distance `drop` pixels higher moves the shadow down by as much.
        const float d = distance(uv * size - Vec2{0, drop});
        // t is 1 under the shape and reaches 0 at `blur` pixels outside it, so blur must be above
        // 0. Squaring makes the fade steep near the shape and faint at its end: 5 pixels out, with
        // blur 10 and strength 0.22, the factor is 0.22 * 0.25 = 0.055.
        const float t = std::clamp(1.0f - d / blur, 0.0f, 1.0f);
        return premultiplied(kPalette.shadow, strength * t * t);
    });
}

Vec4 vertical(Vec4 top, Vec4 bottom, Vec2 uv) {
    return glm::mix(top, bottom, uv.y);
}

// A rounded card that slices: its shape inset by `margin` pixels for the shadow.
struct Card {
    int size = 128;
    float margin = 12;
    float radius = 28;
    Vec4 top{1};
    Vec4 bottom{1};
    // An outline shows only when both its colour and its width are set; the defaults draw none.
    Vec4 outline{0};
    float outlineWidth = 0;
    float shadowBlur = 10;
    float shadowDrop = 3;
    float shadowStrength = 0.22f;
    bool sheen = false;  // a light line inside the top edge
};

render::Image drawCard(const Card& card) {
    render::Image image = render::Image::filled(card.size, card.size, {0, 0, 0, 0});
    const float s = static_cast<float>(card.size);
    const auto shape = [&card, s](Vec2 p) {
        return roundBox(p, Vec2{card.margin}, Vec2{s - card.margin}, card.radius);
    };
    if (card.shadowStrength > 0) {
        shadow(image, shape, card.shadowBlur, card.shadowDrop, card.shadowStrength);
    }
    // The gradient spans the whole picture, margin included, so with a margin of 12 in 128 the
    // card itself shows it from about 9% to 91%.
    fill(image, shape, [&card](Vec2 uv) { return vertical(card.top, card.bottom, uv); });
    if (card.outlineWidth > 0) {
        fill(
            image,
            [&](Vec2 p) {
                // A ring that lies wholly inside the edge, so the outline takes nothing from the
                // shadow's margin. At width 2 the distance is 0 on the card's edge, -1 one pixel
                // in and 0 again two pixels in.
                return std::abs(shape(p) + card.outlineWidth * 0.5f) - card.outlineWidth * 0.5f;
            },
            [&card](Vec2) { return card.outline; });
    }
    if (card.sheen) {
        fill(
            image,
            [&](Vec2 p) {
                // The line is centred 2.5 pixels inside the edge and reaches 1 pixel to either
                // side. The max below cuts it off at half height, so it follows the top edge and
                // the upper half of both sides.
                const float inner = shape(p) + 2.5f;
                return std::max(std::abs(inner) - 1.0f, p.y - s * 0.5f);
            },
            [](Vec2) {
                return Vec4{1, 1, 1, 0.35f};
            });
    }
    return image;
}

// Multiplies the alpha the colour already has and leaves its other channels alone; fill() does the
// premultiplying.
Vec4 faded(Vec4 colour, float alpha) {
    return {Vec3(colour), colour.a * alpha};
}

Vec4 lighter(Vec4 colour, float amount) {
    return {glm::mix(Vec3(colour), Vec3(1), amount), colour.a};
}

Card button(Vec4 top, Vec4 bottom) {
    Card card;
    card.top = top;
    card.bottom = bottom;
    card.radius = 30;
    card.sheen = true;
    return card;
}

Card pressed(Card card) {
    // The new top is mixed from the old bottom, so this line must run before the next one. A
    // channel going from 1.0 at the top to 0.6 becomes 0.8 * 0.9 = 0.72 over 0.54. Alpha is not
    // darkened.
    card.top = glm::mix(card.top, card.bottom, 0.5f) * Vec4{0.9f, 0.9f, 0.9f, 1};
    card.bottom = card.bottom * Vec4{0.9f, 0.9f, 0.9f, 1};
    card.shadowDrop = 1;
    card.shadowStrength = 0.12f;
    card.sheen = false;
    return card;
}

Card disabled(Card card) {
    card.top = kPalette.disabled;
    card.bottom = kPalette.disabled;
    // Strength 0 makes drawCard() skip the shadow. Radius and outline stay as they were, so a
    // disabled button keeps its shape and its line.
    card.shadowStrength = 0;
    card.sheen = false;
    return card;
}

// The mark: a rounded tile in rose turning violet, a figure with her hair in buns standing in
// it, white, and a sparkle over her shoulder.
render::Image drawMark(int side) {
    render::Image image = render::Image::filled(side, side, {0, 0, 0, 0});
    // Positions and sizes below are fractions of the side, so the mark keeps its proportions at
    // another size.
    const float s = static_cast<float>(side);
    const auto tile = [s](Vec2 p) {
        return roundBox(p, Vec2{s * 0.08f}, Vec2{s * 0.92f}, s * 0.24f);
    };
    shadow(image, tile, s * 0.06f, s * 0.02f, 0.28f);
    fill(image, tile, [](Vec2 uv) {
        // The gradient runs from the top left corner to the bottom right. At the centre the sum is
        // 1 and the mix 0.5; the clamp leaves a little plain colour in both corners.
        return glm::mix(kPalette.primaryLight, kPalette.violet,
                        std::clamp((uv.x + uv.y) * 0.6f - 0.1f, 0.0f, 1.0f));
    });
    const auto figure = [s](Vec2 p) {
        // The figure is laid out in fractions of the side and multiplied by s on return, because
        // fill() needs distances in pixels for its edges.
        const Vec2 q = p / s;
        const float head = circle(q, {0.5f, 0.36f}, 0.105f);
        const float buns =
            std::min(circle(q, {0.385f, 0.27f}, 0.055f), circle(q, {0.615f, 0.27f}, 0.055f));
        // A bell-shaped dress: a rounded box narrowing upwards.
        const float taper = std::clamp((q.y - 0.5f) / 0.3f, 0.0f, 1.0f);
        // Half the dress's width: 0.09 at the waist (y 0.5), 0.155 at y 0.65 and 0.22 from y 0.8
        // down.
        const float dressWidth = 0.09f + 0.13f * taper;
        const float dress =
            std::max(std::abs(q.x - 0.5f) - dressWidth, std::abs(q.y - 0.65f) - 0.15f);
        // Her hem swings out in a curve.
        const float hem = std::max(circle(q, {0.5f, 0.52f}, 0.3f), q.y - 0.8f);
        // min joins shapes and max keeps what they share: the dress is cut by the hem's circle,
        // which rounds off its lower corners, and then joined with head and buns.
        return std::min({head, buns, std::max(dress, hem)}) * s;
    };
    fill(image, figure, [](Vec2) { return Vec4{1, 1, 1, 0.97f}; });
    const auto sparkle = [s](Vec2 p) {
        // Moves the origin to the sparkle's centre, so its two strokes and its dot can be given
        // around zero.
        const Vec2 q = (p / s - Vec2{0.74f, 0.24f});
        const float star = std::min(segment(q, {-0.06f, 0}, {0.06f, 0}, 0.01f),
                                    segment(q, {0, -0.06f}, {0, 0.06f}, 0.01f));
        return std::min(star, circle(q, {0, 0}, 0.022f)) * s;
    };
    fill(image, sparkle, [](Vec2) { return Vec4{1, 1, 1, 1}; });
    return image;
}

// The word mark: "Pelmoras" in the bold face, rose turning violet, on a soft shadow.
render::Image drawWord(const std::filesystem::path& fontFile, int width, int height) {
    render::Image image = render::Image::filled(width, height, {0, 0, 0, 0});
    auto font = text::Font::fromFile(fontFile);
    // Without a usable font the picture stays fully transparent at the size asked for; no error
    // reaches the caller.
    if (!font) {
        return image;
    }
    const float pixelSize = static_cast<float>(height) * 0.62f;
    const auto glyphs = (*font)->shape("Pelmoras", pixelSize);
    // The word's whole advance is needed before the first glyph is placed, as the pen starts half
    // the leftover width from the left. For a word wider than the picture the pen starts below 0,
    // and the bounds check in the loop clips it.
    float advance = 0;
    for (const auto& g : glyphs) {
        advance += g.advance;
    }
    // Coverage is gathered for the whole word first, because the shadow at one pixel depends on
    // the ink around it.
    std::vector<float> cover(static_cast<std::size_t>(width * height), 0);
    const float baseline = static_cast<float>(height) * 0.70f;
    float pen = (static_cast<float>(width) - advance) * 0.5f;
    for (const auto& g : glyphs) {
        auto bitmap = (*font)->rasterize(g.glyph, pixelSize);
        // A glyph with no bitmap, or an empty one, paints nothing, but the pen still moves on by
        // its advance.
        if (bitmap && bitmap->width > 0) {
            // Positions round to whole pixels, since the bitmap is copied without resampling. Its
            // top counts upwards from the baseline while rows count downwards, hence the
            // subtraction: baseline 140 and top 88 start at row 52 when the glyph has no offset.
            const int left = static_cast<int>(std::lround(pen + g.offset.x)) + bitmap->left;
            const int top = static_cast<int>(std::lround(baseline - g.offset.y)) - bitmap->top;
            for (int y = 0; y < bitmap->height; ++y) {
                for (int x = 0; x < bitmap->width; ++x) {
                    const int gx = left + x;
                    const int gy = top + y;
                    if (gx >= 0 && gx < width && gy >= 0 && gy < height) {
                        float& c = cover[static_cast<std::size_t>(gy * width + gx)];
                        // Coverage adds up where neighbouring glyphs touch and stops at 1, so the
                        // alpha worked out below stays within range.
                        c = std::min(
                            1.0f,
                            c + bitmap->coverage[static_cast<std::size_t>(y * bitmap->width + x)] /
                                    255.0f);
                    }
                }
            }
        }
        pen += g.advance;
    }
    // Reads 0 outside the picture, which lets the blur window run over the edges without checks of
    // its own.
    const auto at = [&](int x, int y) {
        return x >= 0 && x < width && y >= 0 && y < height
                   ? cover[static_cast<std::size_t>(y * width + x)]
                   : 0.0f;
    };
    // The shadow: the coverage spread over a few pixels, a little lower.
    const int blur = std::max(2, height / 40);
    // At height 200 the blur reaches 5 pixels each way, a window of 11 by 11, and the drop is 3.
    const int drop = std::max(1, height / 60);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            float spread = 0;
            for (int dy = -blur; dy <= blur; ++dy) {
                for (int dx = -blur; dx <= blur; ++dx) {
                    // Reading `drop` rows higher puts the shadow lower.
                    spread += at(x + dx, y - drop + dy);
                }
            }
            spread /= static_cast<float>((2 * blur + 1) * (2 * blur + 1));
            const float ink = at(x, y);
            const float u = static_cast<float>(x) / static_cast<float>(width);
            const Vec3 colour = Vec3(glm::mix(kPalette.primary, kPalette.violet,
                                              std::clamp(u * 1.3f - 0.15f, 0.0f, 1.0f)));
            // The shadow fills only what the ink leaves free, so the two never add up to more than
            // 1. With ink 0.5 and spread 0.4 the shadow gets 0.05 and the alpha is 0.55.
            const float shadowAlpha = spread * 0.25f * (1 - ink);
            const float alpha = ink + shadowAlpha;
            // Also keeps the division below from dividing by zero; the pixel stays transparent.
            if (alpha <= 0) {
                continue;
            }
            // Dividing by alpha undoes the weighting, so the stored colour is not premultiplied,
            // unlike the values handed to paint().
            const Vec3 mixed = (colour * ink + Vec3(kPalette.shadow) * shadowAlpha) / alpha;
            const auto byte = [](float f) {
                // Adding 0.5 rounds to the nearest step, and the clamp holds 1.0, which comes to
                // 255.5, at 255.
                return static_cast<std::uint8_t>(std::clamp(f * 255.0f + 0.5f, 0.0f, 255.0f));
            };
            image.setPixel(x, y, {byte(mixed.r), byte(mixed.g), byte(mixed.b), byte(alpha)});
        }
    }
    return image;
}

// A round badge with a white sign: "!" for alerts, an arrow for updates.
enum class Sign { Alert, Update, Info, BoxIn, BoxOut };
render::Image drawBadge(Sign sign, Vec4 colour, int side) {
    render::Image image = render::Image::filled(side, side, {0, 0, 0, 0});
    const float s = static_cast<float>(side);
    // The radius leaves 8% of the side free all round. The shadow below reaches 5% plus a drop of
    // 1.5%, so it ends inside the picture.
    const auto disc = [s](Vec2 p) { return circle(p, Vec2{s * 0.5f}, s * 0.42f); };
    shadow(image, disc, s * 0.05f, s * 0.015f, 0.25f);
    fill(image, disc, [colour](Vec2 uv) { return vertical(lighter(colour, 0.15f), colour, uv); });
    const auto mark = [s, sign](Vec2 p) {
        const Vec2 q = p / s;
        // y grows downwards, so a smaller y is higher up: the update arrow has its tip at 0.3 and
        // its shaft ends at 0.72.
        switch (sign) {
            case Sign::Alert:
                return std::min(segment(q, {0.5f, 0.28f}, {0.5f, 0.56f}, 0.045f),
                                circle(q, {0.5f, 0.7f}, 0.05f)) *
                       s;
            case Sign::Update:
                return std::min({segment(q, {0.5f, 0.3f}, {0.5f, 0.72f}, 0.04f),
                                 segment(q, {0.5f, 0.3f}, {0.34f, 0.46f}, 0.04f),
                                 segment(q, {0.5f, 0.3f}, {0.66f, 0.46f}, 0.04f)}) *
                       s;
            case Sign::BoxIn:
            case Sign::BoxOut: {
                // An arrow into or out of an open tray.
                const float tray = std::min({segment(q, {0.3f, 0.62f}, {0.3f, 0.72f}, 0.035f),
                                             segment(q, {0.3f, 0.72f}, {0.7f, 0.72f}, 0.035f),
                                             segment(q, {0.7f, 0.72f}, {0.7f, 0.62f}, 0.035f)});
                // Both arrows share one drawing. Going in, the tip is at 0.6, just above the
                // tray's floor, and its barbs turn back up to 0.48; going out, the tip is at 0.26
                // and the barbs turn down to 0.38.
                const float tip = sign == Sign::BoxIn ? 0.6f : 0.26f;
                const float back = sign == Sign::BoxIn ? 0.26f : 0.6f;
                const float turn = sign == Sign::BoxIn ? -0.12f : 0.12f;
                const float arrow =
                    std::min({segment(q, {0.5f, back}, {0.5f, tip}, 0.035f),
                              segment(q, {0.5f, tip}, {0.38f, tip + turn}, 0.035f),
                              segment(q, {0.5f, tip}, {0.62f, tip + turn}, 0.035f)});
                return std::min(tray, arrow) * s;
            }
            case Sign::Info:
                return std::min(segment(q, {0.5f, 0.45f}, {0.5f, 0.72f}, 0.045f),
                                circle(q, {0.5f, 0.3f}, 0.05f)) *
                       s;
        }
        // Reached only by a value outside the enumerators; so great a distance leaves the badge
        // without a sign.
        return 1e9f;
    };
    fill(image, mark, [](Vec2) { return Vec4{1, 1, 1, 1}; });
    return image;
}

// A full-screen backdrop: a gradient with a few soft light discs.
render::Image drawBackdrop(Vec4 top, Vec4 bottom, Vec4 glow, int width, int height) {
    render::Image image = render::Image::filled(width, height, {0, 0, 0, 0});
    // The gradient is laid down at full cover first, and the discs then go on top of it.
    paint(image, {0, 0}, {1, 1},
          [&](Vec2 uv) { return premultiplied(vertical(top, bottom, uv), 1); });
    const struct {
        Vec2 centre;
        float radius;
        float alpha;
    } discs[] = {{{0.15f, 0.12f}, 0.30f, 0.18f},
                 {{0.92f, 0.30f}, 0.22f, 0.14f},
                 {{0.80f, 0.86f}, 0.36f, 0.16f},
                 {{0.10f, 0.70f}, 0.18f, 0.10f}};
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    for (const auto& d : discs) {
        paint(image, {0, 0}, {1, 1}, [&](Vec2 uv) {
            // The offset is turned into pixels on both axes before it is measured, so the discs
            // stay round in a tall picture. The radius is a share of the width: 0.30 of 360 is 108
            // pixels.
            const float r = glm::length((uv - d.centre) * Vec2{w, h}) / (d.radius * w);
            const float t = std::clamp(1.0f - r, 0.0f, 1.0f);
            return premultiplied(glow, d.alpha * t * t);
        });
    }
    return image;
}

}  // namespace

std::vector<Sprite> sprites(const std::filesystem::path& wordFont) {
    const Palette& p = kPalette;
    std::vector<Sprite> out;
    // Sliced cards: 128 pixels, 56 of them a corner (the shape's radius plus the shadow's room).
    const Vec4 slice{56, 56, 56, 56};
    // The callback holds its own copy of the card, so it still works after this function returns,
    // and a Card may be copied and changed for the next entry.
    const auto card = [&out, slice](std::string name, Card spec) {
        out.push_back(
            {std::move(name), spec.size, spec.size, slice, [spec] { return drawCard(spec); }});
    };
    const Card primary = button(p.primaryLight, p.primary);
    card("LookButtonPrimary", primary);
    card("LookButtonPrimaryPressed", pressed(primary));
    card("LookButtonPrimaryDisabled", disabled(primary));
    // The outline is set before pressed() and disabled() are called, as both carry it over from
    // the card they are given.
    Card secondary = button(p.surface, p.surfaceSoft);
    secondary.outline = p.line;
    secondary.outlineWidth = 2;
    card("LookButtonSecondary", secondary);
    card("LookButtonSecondaryPressed", pressed(secondary));
    card("LookButtonSecondaryDisabled", disabled(secondary));
    Card ghost = button(faded(p.plate, 0.9f), p.plate);
    ghost.outline = Vec4{1, 1, 1, 0.35f};
    ghost.outlineWidth = 2;
    ghost.sheen = false;
    card("LookButtonGhost", ghost);
    card("LookButtonGhostPressed", pressed(ghost));
    // Keeps the default opaque white from top to bottom.
    Card panel;
    panel.radius = 32;
    panel.shadowBlur = 12;
    panel.shadowStrength = 0.28f;
    card("LookPanel", panel);
    Card plate;
    plate.top = p.plate;
    plate.bottom = p.plate;
    plate.radius = 26;
    plate.outline = Vec4{1, 1, 1, 0.22f};
    plate.outlineWidth = 2;
    plate.shadowStrength = 0.3f;
    card("LookPlate", plate);
    Card field;
    field.top = p.surfaceSoft;
    field.bottom = p.surfaceSoft;
    field.radius = 18;
    field.outline = p.line;
    field.outlineWidth = 2;
    field.shadowStrength = 0;
    card("LookField", field);
    Card focused = field;
    focused.top = p.surface;
    focused.bottom = p.surface;
    focused.outline = p.primary;
    focused.outlineWidth = 4;
    focused.shadowStrength = 0.35f;
    focused.shadowBlur = 8;
    // With no drop the shadow spreads evenly on all sides as a halo, and its blur of 8 fits the
    // margin of 12.
    focused.shadowDrop = 0;
    card("LookFieldFocused", focused);
    Card track;
    track.top = faded(p.nightSoft, 0.9f);
    track.bottom = p.nightSoft;
    track.radius = 44;  // the largest that keeps the sides straight between the corners
    track.shadowStrength = 0;
    track.outline = Vec4{1, 1, 1, 0.12f};
    track.outlineWidth = 2;
    card("LookBarTrack", track);
    // Copied from the track so that both have the same outer shape and the fill covers the track
    // exactly.
    Card barFill = track;
    barFill.top = p.primaryLight;
    barFill.bottom = p.primary;
    barFill.outlineWidth = 0;
    barFill.sheen = true;
    card("LookBarFill", barFill);

    // The entries from here on have a zero slice. Their size is given twice, in the entry and to
    // the drawing function, and the two must be changed together.
    out.push_back({"LookMark", 256, 256, Vec4{0}, [] { return drawMark(256); }});
    // The font's path is copied into the callback; the file is opened when the sprite is drawn,
    // not here.
    out.push_back(
        {"LookWordMark", 800, 200, Vec4{0}, [wordFont] { return drawWord(wordFont, 800, 200); }});
    out.push_back({"LookIconAlert", 128, 128, Vec4{0},
                   [] { return drawBadge(Sign::Alert, kPalette.alert, 128); }});
    out.push_back({"LookIconUpdate", 128, 128, Vec4{0},
                   [] { return drawBadge(Sign::Update, kPalette.primary, 128); }});
    out.push_back({"LookIconInfo", 128, 128, Vec4{0},
                   [] { return drawBadge(Sign::Info, kPalette.notice, 128); }});
    out.push_back({"LookIconBoxIn", 128, 128, Vec4{0},
                   [] { return drawBadge(Sign::BoxIn, kPalette.primary, 128); }});
    out.push_back({"LookIconBoxOut", 128, 128, Vec4{0},
                   [] { return drawBadge(Sign::BoxOut, kPalette.violet, 128); }});
    out.push_back({"LookBackdrop", 360, 640, Vec4{0}, [] {
                       return drawBackdrop(kPalette.backdropTop, kPalette.backdropBottom,
                                           kPalette.surface, 360, 640);
                   }});
    out.push_back({"LookBackdropNight", 360, 640, Vec4{0}, [] {
                       return drawBackdrop(kPalette.night, kPalette.nightSoft, kPalette.violet, 360,
                                           640);
                   }});
    out.push_back({"LookScrim", 64, 64, Vec4{0}, [] {
                       render::Image image = render::Image::filled(64, 64, {0, 0, 0, 0});
                       paint(image, {0, 0}, {1, 1}, [](Vec2 uv) {
                           // The cover grows from 0.72 at the top to 0.88 at the bottom.
                           return premultiplied(kPalette.night, 0.72f + 0.16f * uv.y);
                       });
                       return image;
                   }});
    return out;
}

Result<void> writeSprites(const std::vector<Sprite>& list, const std::filesystem::path& folder) {
    std::error_code made;
    // A folder that already exists is not an error.
    std::filesystem::create_directories(folder, made);
    if (made) {
        return Error{"cannot make " + folder.string() + ": " + made.message()};
    }
    for (const Sprite& sprite : list) {
        const render::Image image = sprite.draw();
        // The name becomes the file name, so two sprites with one name would overwrite each other.
        // The first failure ends the run, and the pictures written before it stay in the folder.
        if (auto written = render::writePng(folder / (sprite.name + ".png"), image); !written) {
            return written.error();
        }
    }
    return {};
}

}  // namespace pel::look
