/*
 * Describes solid shapes as signed distance functions and turns their zero surface into a triangle
 * mesh. The primitives give the distance from a point to one shape, and the smooth operators merge
 * or carve those distances with a soft seam. The mesher samples a field once per grid point,
 * places a vertex in the cells where the sign changes, and then joins the vertices of neighbouring
 * cells into quads. Both halves rely on the same sign rule: below zero is inside, and exactly zero
 * counts as outside.
 */
#include "tools/figures/field.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace pel::figures {

float sdSphere(Vec3 p, Vec3 centre, float radius) {
    return glm::length(p - centre) - radius;
}

float sdEllipsoid(Vec3 p, Vec3 centre, Vec3 radii) {
    // The bound of Inigo Quilez's ellipsoid: exact on the surface, good near it.
    const Vec3 q = p - centre;
    // This ratio is 1 on the surface, so the result there is 0. At the exact centre k1 is 0 and
    // the division would fail, so minus the smallest radius is returned instead.
    const float k0 = glm::length(q / radii);
    const float k1 = glm::length(q / (radii * radii));
    return k1 > 0 ? k0 * (k0 - 1.0f) / k1 : -std::min({radii.x, radii.y, radii.z});
}

float sdRoundCone(Vec3 p, Vec3 a, Vec3 b, float ra, float rb) {
    const Vec3 ab = b - a;
    const float len2 = glm::dot(ab, ab);
    // When a and b coincide the axis has no length. Taking t = 0 then gives a plain sphere of
    // radius ra at a, not a division by zero.
    const float t = len2 > 0 ? std::clamp(glm::dot(p - a, ab) / len2, 0.0f, 1.0f) : 0.0f;
    return glm::length(p - (a + ab * t)) - (ra + (rb - ra) * t);
}

float sdRoundBox(Vec3 p, Vec3 centre, Vec3 halfSize, float rounding) {
    // The box is shrunk by the rounding here and grown back by the subtraction at the end, so
    // halfSize stays the outer size. The rounding should not exceed the smallest half size.
    const Vec3 q = glm::abs(p - centre) - halfSize + Vec3(rounding);
    return glm::length(glm::max(q, Vec3(0))) + std::min(std::max({q.x, q.y, q.z}), 0.0f) - rounding;
}

float sdTorus(Vec3 p, Vec3 centre, float major, float minor) {
    const Vec3 q = p - centre;
    const float ring = std::sqrt(q.x * q.x + q.z * q.z) - major;
    return std::sqrt(ring * ring + q.y * q.y) - minor;
}

float sdCylinder(Vec3 p, Vec3 centre, float radius, float halfHeight, float rounding) {
    const Vec3 q = p - centre;
    const float dx = std::sqrt(q.x * q.x + q.z * q.z) - radius + rounding;
    const float dy = std::abs(q.y) - halfHeight + rounding;
    return std::min(std::max(dx, dy), 0.0f) +
           glm::length(Vec2(std::max(dx, 0.0f), std::max(dy, 0.0f))) - rounding;
}

float smoothUnion(float a, float b, float k) {
    // Zero or negative k means a hard union, and this early return also keeps k out of the
    // division below.
    if (k <= 0) {
        return std::min(a, b);
    }
    // Once a and b differ by k or more, h clamps to 0 or 1 and the result is the plain minimum. At
    // a = b the surface swells by k / 4: with a = b = 0.01 and k = 0.04 the result is 0.
    const float h = std::clamp(0.5f + 0.5f * (b - a) / k, 0.0f, 1.0f);
    return b + (a - b) * h - k * h * (1.0f - h);
}

float smoothSubtract(float from, float cut, float k) {
    // The hard form is max(from, -cut), which equals -min(-from, cut), so the union can be reused
    // with its blend.
    return -smoothUnion(-from, cut, k);
}

Vec3 fieldNormal(const Field& field, Vec3 p, float step) {
    const Vec3 dx{step, 0, 0}, dy{0, step, 0}, dz{0, 0, step};
    const Vec3 g{field(p + dx) - field(p - dx), field(p + dy) - field(p - dy),
                 field(p + dz) - field(p - dz)};
    const float len = glm::length(g);
    // A flat spot, such as the centre of a sphere, has no gradient. Up is returned there so that
    // no NaN reaches the mesh.
    return len > 0 ? g / len : Vec3{0, 1, 0};
}

Surface polygonise(const Field& field, Vec3 lo, Vec3 hi, float spacing) {
    // n counts sample points, one more than the cells. A range of 1 with spacing 0.3 needs 4
    // cells, so 5 samples, and the last one lies at 1.2, past hi. The minimum of 2 keeps at least
    // one cell on each axis.
    const glm::ivec3 n = glm::max(glm::ivec3(glm::ceil((hi - lo) / spacing)) + 1, glm::ivec3(2));
    const auto at = [&](int x, int y, int z) {
        return (static_cast<std::size_t>(z) * static_cast<std::size_t>(n.y) +
                static_cast<std::size_t>(y)) *
                   static_cast<std::size_t>(n.x) +
               static_cast<std::size_t>(x);
    };
    const auto point = [&](int x, int y, int z) {
        return lo +
               Vec3(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)) * spacing;
    };
    std::vector<float> values(static_cast<std::size_t>(n.x) * n.y * n.z);
    for (int z = 0; z < n.z; ++z) {
        for (int y = 0; y < n.y; ++y) {
            for (int x = 0; x < n.x; ++x) {
                values[at(x, y, z)] = field(point(x, y, z));
            }
        }
    }
    // One vertex per cell that the surface crosses, at the mean of its edge crossings, then
    // pulled onto the surface and kept inside its cell so that quads do not fold.
    Surface out;
    // Indexed by a cell's lowest corner with the same at() as the samples; -1 marks a cell without
    // a vertex.
    std::vector<std::int32_t> cellVertex(values.size(), -1);
    // Corner numbers are bit sets: 1 is +x, 2 is +y, 4 is +z. The pairs differ in one bit, four
    // edges for each axis.
    static constexpr std::array<std::array<int, 2>, 12> kEdges{{{0, 1},
                                                                {2, 3},
                                                                {4, 5},
                                                                {6, 7},
                                                                {0, 2},
                                                                {1, 3},
                                                                {4, 6},
                                                                {5, 7},
                                                                {0, 4},
                                                                {1, 5},
                                                                {2, 6},
                                                                {3, 7}}};
    for (int z = 0; z + 1 < n.z; ++z) {
        for (int y = 0; y + 1 < n.y; ++y) {
            for (int x = 0; x + 1 < n.x; ++x) {
                std::array<float, 8> v{};
                int inside = 0;
                for (int c = 0; c < 8; ++c) {
                    v[c] = values[at(x + (c & 1), y + ((c >> 1) & 1), z + ((c >> 2) & 1))];
                    inside += v[c] < 0 ? 1 : 0;
                }
                if (inside == 0 || inside == 8) {
                    continue;
                }
                Vec3 sum{0};
                int count = 0;
                for (const auto& e : kEdges) {
                    if ((v[e[0]] < 0) == (v[e[1]] < 0)) {
                        continue;
                    }
                    // Linear crossing point: values -1 and 3 give t = 0.25. The signs differ here,
                    // so the denominator cannot be 0.
                    const float t = v[e[0]] / (v[e[0]] - v[e[1]]);
                    const Vec3 a{e[0] & 1, (e[0] >> 1) & 1, (e[0] >> 2) & 1};
                    const Vec3 b{e[1] & 1, (e[1] >> 1) & 1, (e[1] >> 2) & 1};
                    sum += a + (b - a) * t;
                    ++count;
                }
                const Vec3 cellLo = point(x, y, z);
                Vec3 p = cellLo + sum / static_cast<float>(count) * spacing;
                for (int step = 0; step < 3; ++step) {
                    // Moves p along the normal by the distance still left. Blended fields are not
                    // exact distances, hence several rounds, each followed by the clamp.
                    p -= fieldNormal(field, p, spacing * 0.25f) * field(p);
                    p = glm::clamp(p, cellLo, cellLo + Vec3(spacing));
                }
                cellVertex[at(x, y, z)] = static_cast<std::int32_t>(out.positions.size());
                out.positions.push_back(p);
                out.normals.push_back(fieldNormal(field, p, spacing * 0.25f));
            }
        }
    }
    // One quad per crossed grid edge, joining the four cells around it.
    const auto emitQuad = [&](std::array<std::uint32_t, 4> q) {
        // Cutting along the shorter diagonal avoids thin triangles on bent quads.
        const float d02 = glm::distance(out.positions[q[0]], out.positions[q[2]]);
        const float d13 = glm::distance(out.positions[q[1]], out.positions[q[3]]);
        if (d02 <= d13) {
            out.indices.insert(out.indices.end(), {q[0], q[1], q[2], q[0], q[2], q[3]});
        } else {
            out.indices.insert(out.indices.end(), {q[0], q[1], q[3], q[1], q[2], q[3]});
        }
    };
    // Starts at 1 because the cells around an edge reach one index back. Edges that start at index
    // 0 get no quad, so a surface that crosses them is left open there.
    for (int z = 1; z + 1 < n.z; ++z) {
        for (int y = 1; y + 1 < n.y; ++y) {
            for (int x = 1; x + 1 < n.x; ++x) {
                const glm::ivec3 g{x, y, z};
                const float here = values[at(x, y, z)];
                for (int axis = 0; axis < 3; ++axis) {
                    glm::ivec3 next = g;
                    next[axis] += 1;
                    const float there = values[at(next.x, next.y, next.z)];
                    if ((here < 0) == (there < 0)) {
                        continue;
                    }
                    const int b = (axis + 1) % 3, c = (axis + 2) % 3;
                    std::array<std::uint32_t, 4> quad{};
                    bool complete = true;
                    static constexpr std::array<std::array<int, 2>, 4> kAround{
                        {{-1, -1}, {0, -1}, {0, 0}, {-1, 0}}};
                    for (int k = 0; k < 4; ++k) {
                        glm::ivec3 cell = g;
                        cell[b] += kAround[k][0];
                        cell[c] += kAround[k][1];
                        const std::int32_t vertex = cellVertex[at(cell.x, cell.y, cell.z)];
                        // A missing cell vertex drops the whole quad; the 0 stored in its place is
                        // not emitted.
                        complete = complete && vertex >= 0;
                        quad[k] = static_cast<std::uint32_t>(std::max(vertex, 0));
                    }
                    if (!complete) {
                        continue;
                    }
                    // b, c, axis is right-handed: the order above winds counter-clockwise
                    // seen from +axis, the outside when this end is inside.
                    if (here >= 0) {
                        // Exchanging two opposite corners reverses the winding and keeps the same
                        // outline.
                        std::swap(quad[1], quad[3]);
                    }
                    emitQuad(quad);
                }
            }
        }
    }
    return out;
}

}  // namespace pel::figures
