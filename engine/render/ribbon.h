#pragma once

// Inside engine/render only: the geometry of a line renderer, made on the CPU without the GPU.

#include <cstdint>
#include <vector>

#include "engine/math/math.h"

namespace pel::render::detail {

struct RibbonStyle {
    float startWidth = 0.1f;
    float endWidth = 0.1f;
    Color startColor{1};
    Color endColor{1};
    Color tint{1};  // multiplies the colours (the material's)
};

struct RibbonVertex {
    Vec3 position;  // world space
    Vec2 uv;        // u along the strip 0..1, v across it 0..1
    Color color;
};

// Two vertices a point, two triangles between neighbours.
struct Ribbon {
    std::vector<RibbonVertex> vertices;
    std::vector<std::uint32_t> indices;
};

// A strip through `points` (world space), turned at each point to face `eye`, its width and
// colour blended from start to end. A loop of more than two points comes back to its first.
// Fewer than two points make nothing.
Ribbon buildRibbon(std::vector<Vec3> points, bool loop, Vec3 eye, const RibbonStyle& style);

}  // namespace pel::render::detail
