#pragma once

#include <memory>
#include <span>
#include <string>

#include "engine/core/result.h"
#include "engine/math/math.h"
#include "engine/render/image.h"
#include "engine/text/font.h"

// Drawing for the docs' charts: shapes blended onto an image and single lines of text.
namespace pel::plot {

using render::Image;
using render::Rgba8;

inline constexpr Rgba8 kPaper{246, 245, 242, 255};
inline constexpr Rgba8 kInk{40, 40, 48, 255};
inline constexpr Rgba8 kFaint{200, 198, 192, 255};

// `colour` over the pixel by `coverage` (0..1) times its alpha; outside the image nothing.
void blend(Image& image, int x, int y, Rgba8 colour, float coverage);
// Pixels x0..x1-1, y0..y1-1, clipped to the image.
void fillRect(Image& image, int x0, int y0, int x1, int y1, Rgba8 colour);
// A horizontal dashed line two pixels thick, centred on y.
void dashedLine(Image& image, int x0, int x1, int y, Rgba8 colour);
// A polyline through the points, `width` pixels wide, antialiased.
void polyline(Image& image, std::span<const Vec2> points, Rgba8 colour, float width);
// `picture` over the image at (x, y) by its alpha.
void paste(Image& onto, const Image& picture, int x, int y);

// Text on one line; `alignX` 0 left, 0.5 centred, 1 right of x; y is the baseline.
class Writer {
public:
    explicit Writer(std::shared_ptr<text::Font> font) : mFont(std::move(font)) {}
    // The system's fallback font (with Japanese glyphs).
    static Result<Writer> withSystemFont();

    void write(Image& image, const std::string& line, float x, float y, float size, Rgba8 colour,
               float alignX = 0) const;

private:
    std::shared_ptr<text::Font> mFont;
};

}  // namespace pel::plot
