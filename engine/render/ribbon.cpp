#include "engine/render/ribbon.h"

#include <algorithm>

namespace pel::render::detail {

Ribbon buildRibbon(std::vector<Vec3> points, bool loop, Vec3 eye, const RibbonStyle& style) {
    if (loop && points.size() > 2) {
        points.push_back(points.front());
    }
    Ribbon ribbon;
    const std::size_t n = points.size();
    if (n < 2) {
        return ribbon;
    }
    ribbon.vertices.reserve(2 * n);
    ribbon.indices.reserve(6 * (n - 1));
    for (std::size_t i = 0; i < n; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(n - 1);
        const Vec3 along = points[std::min(i + 1, n - 1)] - points[i > 0 ? i - 1 : 0];
        Vec3 side = normalizeOrZero(glm::cross(along, eye - points[i]));
        side *= lerp(style.startWidth, style.endWidth, t) * 0.5f;
        const Color colour = glm::mix(style.startColor, style.endColor, t) * style.tint;
        ribbon.vertices.push_back({points[i] - side, {t, 0}, colour});
        ribbon.vertices.push_back({points[i] + side, {t, 1}, colour});
        if (i > 0) {
            const auto b = static_cast<std::uint32_t>(2 * i - 2);
            ribbon.indices.insert(ribbon.indices.end(), {b, b + 1, b + 3, b, b + 3, b + 2});
        }
    }
    return ribbon;
}

}  // namespace pel::render::detail
