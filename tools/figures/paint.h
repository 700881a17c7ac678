#pragma once

#include <functional>
#include <vector>

#include "engine/math/math.h"
#include "engine/render/image.h"

namespace pel::figures {

// Premultiplied colour (rgb × alpha, alpha) at a point (u, v in 0..1, v = 0 at the top);
// alpha 0 keeps what is there.
using Painter = std::function<Vec4(Vec2 uv)>;

// Paints over the image, inside the UV rectangle [lo, hi], 2×2 samples a pixel; the image keeps
// straight (not premultiplied) alpha.
void paint(render::Image& image, Vec2 lo, Vec2 hi, const Painter& painter);

// Anti-aliased coverage of an ellipse of radii r around c at uv (1 inside, 0 outside).
float ellipseCover(Vec2 uv, Vec2 c, Vec2 r, float feather);

// Anti-aliased coverage of a shape whose signed distance at uv is `distance` (UV units): 1 inside,
// 0 outside, a ramp `feather` wide across the edge.
float edgeCover(float distance, float feather);

// Signed distance to a plump five-pointed star of outer radius 0.9 around 0, a point up (v down),
// in the units of q.
float starDistance(Vec2 q);

// The image as PNG bytes (aborts the tool's run through the error on failure).
std::vector<std::uint8_t> pngBytes(const render::Image& image);

}  // namespace pel::figures
