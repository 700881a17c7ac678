#include "tools/plot/plot.h"

#include <algorithm>
#include <cmath>

#include "engine/text/font_library.h"
#include "engine/text/layout.h"

namespace pel::plot {

void blend(Image& image, int x, int y, Rgba8 colour, float coverage) {
    if (x < 0 || y < 0 || x >= image.width || y >= image.height || coverage <= 0) {
        return;
    }
    Rgba8 under = image.pixel(x, y);
    float a = std::min(coverage, 1.0f) * static_cast<float>(colour.a) / 255;
    auto mix = [a](std::uint8_t from, std::uint8_t to) {
        return static_cast<std::uint8_t>(std::lround(from + (to - from) * a));
    };
    image.setPixel(x, y,
                   {mix(under.r, colour.r), mix(under.g, colour.g), mix(under.b, colour.b), 255});
}

void fillRect(Image& image, int x0, int y0, int x1, int y1, Rgba8 colour) {
    for (int y = std::max(y0, 0); y < std::min(y1, image.height); ++y) {
        for (int x = std::max(x0, 0); x < std::min(x1, image.width); ++x) {
            blend(image, x, y, colour, 1);
        }
    }
}

void dashedLine(Image& image, int x0, int x1, int y, Rgba8 colour) {
    for (int x = x0; x < x1; ++x) {
        if ((x - x0) % 10 < 6) {
            fillRect(image, x, y - 1, x + 1, y + 1, colour);
        }
    }
}

void polyline(Image& image, std::span<const Vec2> points, Rgba8 colour, float width) {
    if (points.empty()) {
        return;
    }
    const float half = width * 0.5f;
    float minX = points[0].x, maxX = minX, minY = points[0].y, maxY = minY;
    for (const Vec2& p : points) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    // Each pixel's coverage by its distance to the nearest segment, so joints stay smooth; the
    // segments are walked per column band to keep long series cheap.
    const int x0 = static_cast<int>(std::floor(minX - half - 1));
    const int x1 = static_cast<int>(std::ceil(maxX + half + 1));
    const int y0 = static_cast<int>(std::floor(minY - half - 1));
    const int y1 = static_cast<int>(std::ceil(maxY + half + 1));
    std::size_t first = 0;
    for (int x = std::max(x0, 0); x <= std::min(x1, image.width - 1); ++x) {
        const float px = static_cast<float>(x) + 0.5f;
        while (first + 1 < points.size() &&
               std::max(points[first].x, points[first + 1].x) < px - half - 1) {
            ++first;
        }
        for (int y = std::max(y0, 0); y <= std::min(y1, image.height - 1); ++y) {
            const float py = static_cast<float>(y) + 0.5f;
            float nearest = 1e9f;
            for (std::size_t i = first; i < points.size(); ++i) {
                const Vec2 a = points[i];
                const Vec2 b = i + 1 < points.size() ? points[i + 1] : a;
                if (std::min(a.x, b.x) > px + half + 1) {
                    break;
                }
                const Vec2 ab = b - a;
                const float length2 = ab.x * ab.x + ab.y * ab.y;
                const float t =
                    length2 > 0
                        ? std::clamp(((px - a.x) * ab.x + (py - a.y) * ab.y) / length2, 0.0f, 1.0f)
                        : 0.0f;
                const float dx = a.x + ab.x * t - px;
                const float dy = a.y + ab.y * t - py;
                nearest = std::min(nearest, std::sqrt(dx * dx + dy * dy));
            }
            blend(image, x, y, colour, std::clamp(half + 0.5f - nearest, 0.0f, 1.0f));
        }
    }
}

void paste(Image& onto, const Image& picture, int x, int y) {
    for (int row = 0; row < picture.height; ++row) {
        for (int column = 0; column < picture.width; ++column) {
            Rgba8 p = picture.pixel(column, row);
            blend(onto, x + column, y + row, {p.r, p.g, p.b, 255}, p.a / 255.0f);
        }
    }
}

Result<Writer> Writer::withSystemFont() {
    auto file = text::findFallbackFontFile();
    if (!file) {
        return Error{"no system font"};
    }
    auto font = text::Font::fromFile(file->path, file->faceIndex);
    if (!font) {
        return font.error();
    }
    return Writer(*font);
}

void Writer::write(Image& image, const std::string& line, float x, float y, float size,
                   Rgba8 colour, float alignX) const {
    text::LayoutOptions options;
    options.fontSize = size;
    options.wrap = false;
    options.clipLines = false;
    text::TextLayout layout = text::layoutText(*mFont, line, options);
    if (layout.lines.empty()) {
        return;
    }
    float left = x - layout.lines.front().width * alignX;
    float baseline = layout.lines.front().baseline;
    for (const text::PlacedGlyph& glyph : layout.glyphs) {
        auto bitmap = mFont->rasterize(glyph.glyph, size);
        if (!bitmap) {
            continue;
        }
        int gx = static_cast<int>(std::lround(left + glyph.position.x)) + bitmap->left;
        int gy = static_cast<int>(std::lround(y + glyph.position.y - baseline)) - bitmap->top;
        for (int row = 0; row < bitmap->height; ++row) {
            for (int column = 0; column < bitmap->width; ++column) {
                float coverage =
                    bitmap->coverage[static_cast<std::size_t>(row * bitmap->width + column)] /
                    255.0f;
                blend(image, gx + column, gy + row, colour, coverage);
            }
        }
    }
}

}  // namespace pel::plot
