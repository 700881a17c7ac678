/*
 * Draws the icon images from signed distance functions and returns them as PNG bytes. The small
 * shape functions give a distance for a point, and the glyph functions join them: min unites
 * shapes, max intersects them, and max with a negated distance cuts one out. mark lays a glyph
 * over a coloured disc, with edgeCover turning distances into soft coverage and paint filling the
 * pixels.
 */
#include "tools/figures/marks.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

#include "tools/figures/paint.h"

namespace pel::figures {
namespace {

// Signed distances in UV units (v down), negative inside.
float circle(Vec2 p, Vec2 c, float r) {
    return glm::length(p - c) - r;
}
// `half` includes the rounded corners: the box is shrunk by r and the distance then grown back by
// r, so r must not exceed the smaller half size. With half (0.2, 0.1) and r 0.05, a point 0.25 to
// the right of the centre gives q = (0.1, -0.05) and a distance of 0.05.
float roundRect(Vec2 p, Vec2 c, Vec2 half, float r) {
    const Vec2 q = glm::abs(p - c) - half + Vec2(r);
    return glm::length(glm::max(q, Vec2(0))) + std::min(std::max(q.x, q.y), 0.0f) - r;
}
// The clamp holds the nearest point between a and b, which gives round ends of radius r. The ends
// must differ, or the division is by zero.
float segment(Vec2 p, Vec2 a, Vec2 b, float r) {
    const Vec2 ab = b - a;
    const float t = std::clamp(glm::dot(p - a, ab) / glm::dot(ab, ab), 0.0f, 1.0f);
    return glm::length(p - a - ab * t) - r;
}
// A leaf: two discs' overlap, pointed at a and b.
float leaf(Vec2 p, Vec2 a, Vec2 b, float width) {
    const Vec2 mid = (a + b) * 0.5f, along = (b - a) * 0.5f;
    // The radius makes both circles pass through a and b. With half 0.04 and width 0.02 it is
    // 0.05, the centres lie 0.03 to each side, and 0.04² + 0.03² = 0.05². `width` is thus half the
    // leaf's thickness in the middle and must not be zero.
    const float half = glm::length(along), r = (half * half + width * width) / (2 * width);
    const Vec2 side = Vec2(-along.y, along.x) / half * (r - width);
    return std::max(circle(p, mid + side, r), circle(p, mid - side, r));
}

// The lid ends at v 0.345 and the box starts at 0.364, so a thin gap parts them. The figure joins
// after the window is cut, or the cut would remove it.
float figureBox(Vec2 p) {
    const float lid = roundRect(p, {0.5f, 0.3f}, {0.19f, 0.045f}, 0.02f);
    const float box = roundRect(p, {0.5f, 0.562f}, {0.165f, 0.198f}, 0.03f);
    const float window = roundRect(p, {0.5f, 0.568f}, {0.11f, 0.14f}, 0.02f);
    // A figure with her hair in buns looks out of the window, cut off at its sill.
    const float figure = std::min(
        {circle(p, {0.5f, 0.535f}, 0.05f), circle(p, {0.447f, 0.492f}, 0.026f),
         circle(p, {0.553f, 0.492f}, 0.026f), std::max(circle(p, {0.5f, 0.715f}, 0.105f), window)});
    return std::min({lid, std::max(box, -window), figure});
}

// The minus before the cosine puts the first petal at the top, as v runs down. Cutting 0.05 out of
// the petals and filling 0.03 leaves a clear ring around the heart.
float flower(Vec2 p) {
    const Vec2 heart{0.5f, 0.39f};
    float petals = 1e9f;
    for (int i = 0; i < 5; ++i) {
        const float a = 2 * std::numbers::pi_v<float> * static_cast<float>(i) / 5;
        petals =
            std::min(petals, circle(p, heart + Vec2(std::sin(a), -std::cos(a)) * 0.095f, 0.068f));
    }
    const float head =
        std::min(std::max(petals, -circle(p, heart, 0.05f)), circle(p, heart, 0.03f));
    const float stem = segment(p, {0.5f, 0.48f}, {0.5f, 0.8f}, 0.018f);
    const float leaves = std::min(leaf(p, {0.505f, 0.72f}, {0.67f, 0.6f}, 0.04f),
                                  leaf(p, {0.495f, 0.76f}, {0.36f, 0.67f}, 0.032f));
    return std::min({head, stem, leaves});
}

// The band is wider than the crown, so the cut runs through both sides, and it ends at v 0.612,
// where the brim begins.
float hat(Vec2 p) {
    const float crown = roundRect(p, {0.5f, 0.465f}, {0.14f, 0.165f}, 0.03f);
    const float band = roundRect(p, {0.5f, 0.588f}, {0.2f, 0.024f}, 0);
    const float brim = roundRect(p, {0.5f, 0.65f}, {0.26f, 0.038f}, 0.038f);
    return std::min(std::max(crown, -band), brim);
}

// starDistance works in units of the star's size, so its result is scaled back by 0.34 to UV units
// to keep the line's width right.
float sticker(Vec2 p) {
    const Vec2 q = (p - Vec2(0.5f, 0.515f)) / 0.34f;
    const float outline = starDistance(q) * 0.34f;
    // A cut line just inside the edge, as die-cut stickers have.
    const float line = std::abs(starDistance(q / 0.8f) * 0.34f * 0.8f) - 0.008f;
    return std::max(outline, -line);
}

render::Image mark(Vec4 colour, const std::function<float(Vec2)>& glyph) {
    render::Image image = render::Image::filled(kMarkSize, kMarkSize, {0, 0, 0, 0});
    const float pixel = 1.0f / kMarkSize;
    paint(image, {0, 0}, {1, 1}, [&](Vec2 uv) {
        const float disc = edgeCover(circle(uv, {0.5f, 0.5f}, 0.47f), pixel);
        // A little lighter at the top, as app icons are.
        const Vec3 base =
            glm::mix(glm::min(Vec3(colour) * 1.12f, Vec3(1)), Vec3(colour) * 0.9f, uv.y);
        // Multiplying by the disc keeps g at or below it, so the base colour's share below cannot
        // turn negative. The result is premultiplied, as paint blends it.
        const float g = edgeCover(glyph(uv), pixel) * disc;
        return Vec4(base * (disc - g) + Vec3(g), disc);
    });
    return image;
}

}  // namespace

ImageData loadingRing() {
    render::Image image = render::Image::filled(kMarkSize, kMarkSize, {0, 0, 0, 0});
    const float pixel = 1.0f / kMarkSize;
    paint(image, {0, 0}, {1, 1}, [&](Vec2 uv) {
        // Taking the absolute distance to a circle of 0.39 less 0.08 leaves a ring from 0.31 to
        // 0.47, the same outer radius as the discs in mark.
        const float ring = edgeCover(std::abs(circle(uv, {0.5f, 0.5f}, 0.39f)) - 0.08f, pixel);
        return Vec4(ring, ring, ring, ring);
    });
    return {"LoadingRing", pngBytes(image)};
}

std::vector<ImageData> categoryMarks() {
    struct Mark {
        const char* name;
        Vec4 colour;
        float (*glyph)(Vec2);
    };
    const Mark marks[] = {{"MarkFigureBox", {0.93f, 0.45f, 0.55f, 1}, figureBox},
                          {"MarkOrnament", {0.33f, 0.68f, 0.47f, 1}, flower},
                          {"MarkEquipment", {0.4f, 0.5f, 0.88f, 1}, hat},
                          {"MarkSeal", {0.97f, 0.64f, 0.22f, 1}, sticker}};
    std::vector<ImageData> out;
    // The result keeps the table's order. A failed encoding leaves through the exception from
    // pngBytes, so no partial list is returned.
    for (const Mark& m : marks) {
        out.push_back({m.name, pngBytes(mark(m.colour, m.glyph))});
    }
    return out;
}

}  // namespace pel::figures
