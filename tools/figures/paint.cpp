/*
 * Fills images from a function of UV position and supplies the coverage helpers that such
 * functions use. paint averages the function's premultiplied colours over each pixel and blends
 * them over what is there, so later calls lie on top, and pngBytes encodes the result.
 */
#include "tools/figures/paint.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace pel::figures {

void paint(render::Image& image, Vec2 lo, Vec2 hi, const Painter& painter) {
    // Rounding outwards takes in partly covered pixels: at width 128, 0.1 starts at pixel 12.
    const int x0 = std::max(0, static_cast<int>(lo.x * image.width));
    const int x1 = std::min(image.width, static_cast<int>(std::ceil(hi.x * image.width)));
    const int y0 = std::max(0, static_cast<int>(lo.y * image.height));
    const int y1 = std::min(image.height, static_cast<int>(std::ceil(hi.y * image.height)));
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            Vec4 sum{0};
            // Four samples at the quarter points of the pixel; the low bit of s picks the column
            // and the high bit the row.
            for (int s = 0; s < 4; ++s) {
                const Vec2 uv{(static_cast<float>(x) + 0.25f + 0.5f * static_cast<float>(s & 1)) /
                                  static_cast<float>(image.width),
                              (static_cast<float>(y) + 0.25f + 0.5f * static_cast<float>(s >> 1)) /
                                  static_cast<float>(image.height)};
                sum += painter(uv);
            }
            const Vec4 c = sum * 0.25f;
            // Also prevents a division by zero where the old pixel is clear too.
            if (c.a <= 0) {
                continue;
            }
            const render::Rgba8 old = image.pixel(x, y);
            const Vec4 base = Vec4(old.r, old.g, old.b, old.a) / 255.0f;
            // "Over" in premultiplied terms, stored back as straight alpha: the images are
            // sampled unpremultiplied.
            const float alpha = c.a + base.a * (1.0f - c.a);
            // Half-covered white over a clear pixel has 0.5 in all parts; dividing by the alpha of
            // 0.5 restores full white, stored as 255, 255, 255, 128.
            const Vec3 mixed = (Vec3(base) * base.a * (1.0f - c.a) + Vec3(c)) / alpha;
            const auto byte = [](float f) {
                return static_cast<std::uint8_t>(std::clamp(f * 255.0f + 0.5f, 0.0f, 255.0f));
            };
            image.setPixel(x, y, {byte(mixed.r), byte(mixed.g), byte(mixed.b), byte(alpha)});
        }
    }
}

// The fade lies inside the rim and `feather` is a share of the radius: at 0.2, a point 0.9 of the
// way out is half covered.
float ellipseCover(Vec2 uv, Vec2 c, Vec2 r, float feather) {
    const float d = glm::length((uv - c) / r);
    return std::clamp((1.0f - d) / feather, 0.0f, 1.0f);
}

// The fade is centred on the edge, so distance 0 gives one half.
float edgeCover(float distance, float feather) {
    return std::clamp(0.5f - distance / feather, 0.0f, 1.0f);
}

float starDistance(Vec2 q) {
    const float a = std::atan2(q.y, q.x) + std::numbers::pi_v<float> / 2;
    // Folds the angle into one of five equal sectors around a tip. The radius is 0.9 at a tip and
    // about 0.53 midway between two; the result is a gap along the ray, not the nearest distance.
    const float k = std::cos(std::remainder(a, 2 * std::numbers::pi_v<float> / 5));
    return glm::length(q) - (0.45f + 0.45f * std::pow(k, 8.0f));
}

std::vector<std::uint8_t> pngBytes(const render::Image& image) {
    auto png = render::encodePng(image, render::PngFormat::Rgba);
    if (!png) {
        throw std::runtime_error("PNG encoding failed: " + png.error().message);
    }
    return std::move(png.value());
}

}  // namespace pel::figures
