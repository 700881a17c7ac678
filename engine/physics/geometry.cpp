/*
 * Tests rays against shapes, tests solids against each other, and cuts up or clips polygons, all
 * without keeping state between calls. Ray tests expect a unit direction, so the ray parameter is
 * a world distance, and a ray that starts inside a sphere, capsule or box does not hit it. Overlap
 * treats a solid as either an oriented box or a segment with a radius, and so comes down to
 * separating axes or a squared distance. Polygons in space are flattened onto their plane and then
 * triangulated in 2D, with indices that still refer to the input corners.
 */
#include "engine/physics/geometry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace pel::physics {
namespace {

constexpr float kParallel = 1e-12f;

// Projects the point onto the line and clamps to the ends. For a = (0, 0, 0), b = (4, 0, 0) and
// point (6, 1, 0), t is 24 / 16 = 1.5, clamped to 1, so the answer is b. A segment of no length
// returns a, which avoids dividing by zero.
Vec3 closestOnSegment(Vec3 point, Vec3 a, Vec3 b) {
    Vec3 ab = b - a;
    float lengthSquared = glm::dot(ab, ab);
    if (lengthSquared <= 0) {
        return a;
    }
    float t = std::clamp(glm::dot(point - a, ab) / lengthSquared, 0.0f, 1.0f);
    return a + ab * t;
}

// Positive when b lies counter-clockwise from a; the size is twice the area of the triangle they
// span.
float cross2(Vec2 a, Vec2 b) {
    return a.x * b.y - a.y * b.x;
}

// Touching counts as crossing. Each sign tells on which side of one segment's line an end of the
// other lies, and a proper crossing needs opposite signs for both pairs. For (0, 0)-(2, 2) and (0,
// 2)-(2, 0) they are -4, 4 and 4, -4.
bool segmentsCross(Vec2 a, Vec2 b, Vec2 c, Vec2 d) {
    auto side = [](Vec2 p, Vec2 q, Vec2 r) { return cross2(q - p, r - p); };
    float d1 = side(c, d, a);
    float d2 = side(c, d, b);
    float d3 = side(a, b, c);
    float d4 = side(a, b, d);
    if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) {
        return true;
    }
    // Checks only the coordinate ranges, which is enough because it is asked only about points
    // already found to lie on the line.
    auto onSegment = [](Vec2 p, Vec2 q, Vec2 r) {
        return r.x >= std::min(p.x, q.x) && r.x <= std::max(p.x, q.x) &&
               r.y >= std::min(p.y, q.y) && r.y <= std::max(p.y, q.y);
    };
    return (d1 == 0 && onSegment(c, d, a)) || (d2 == 0 && onSegment(c, d, b)) ||
           (d3 == 0 && onSegment(a, b, c)) || (d4 == 0 && onSegment(a, b, d));
}

// No two edges that are not neighbours meet.
bool isSimple(const std::vector<Vec2>& polygon) {
    std::size_t n = polygon.size();
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            // Neighbouring edges share a corner and would be reported as touching, so they are
            // skipped, including the last edge with the first.
            bool neighbours = j == i + 1 || (i == 0 && j == n - 1);
            if (!neighbours &&
                segmentsCross(polygon[i], polygon[(i + 1) % n], polygon[j], polygon[(j + 1) % n])) {
                return false;
            }
        }
    }
    return true;
}

// Expects a, b, c counter-clockwise. Points on an edge count as inside.
bool inTriangle(Vec2 p, Vec2 a, Vec2 b, Vec2 c) {
    return cross2(b - a, p - a) >= 0 && cross2(c - b, p - b) >= 0 && cross2(a - c, p - c) >= 0;
}

}  // namespace

std::optional<SurfaceHit> raySphere(const Ray& ray, Vec3 center, float radius, float maxDistance) {
    // Written as a negation so that a NaN radius is refused along with zero and negative ones.
    if (!(radius > 0)) {
        return std::nullopt;
    }
    Vec3 m = ray.origin - center;
    float b = glm::dot(m, ray.direction);
    float c = glm::dot(m, m) - radius * radius;
    if (c < 0 || b > 0) {
        // Starts inside, or outside and heading away.
        return std::nullopt;
    }
    // With a unit direction the hit solves t² + 2bt + c = 0. From (0, 0, -5) along Z at a unit
    // sphere in the origin, b = -5 and c = 24, so the root is 1 and t = 4.
    float discriminant = b * b - c;
    if (discriminant < 0) {
        return std::nullopt;
    }
    // The smaller root is the entry. The floor at zero catches rounding when the ray starts on the
    // surface.
    float t = std::max(-b - std::sqrt(discriminant), 0.0f);
    if (t > maxDistance) {
        return std::nullopt;
    }
    Vec3 point = ray.pointAt(t);
    return SurfaceHit{t, point, normalizeOrZero(point - center)};
}

std::optional<SurfaceHit> rayCapsule(const Ray& ray, Vec3 a, Vec3 b, float radius,
                                     float maxDistance) {
    if (!(radius > 0)) {
        return std::nullopt;
    }
    Vec3 ba = b - a;
    float baba = glm::dot(ba, ba);
    Vec3 nearest = closestOnSegment(ray.origin, a, b);
    if (glm::dot(ray.origin - nearest, ray.origin - nearest) < radius * radius) {
        return std::nullopt;
    }
    // The capsule is the union of its side and two end spheres; from outside, its entry is the
    // earliest entry of the parts.
    float best = std::numeric_limits<float>::infinity();
    if (baba > 0) {
        Vec3 oa = ray.origin - a;
        float bard = glm::dot(ba, ray.direction);
        float baoa = glm::dot(ba, oa);
        float rdoa = glm::dot(ray.direction, oa);
        // Equals the squared axis length times the squared sine of the angle to the ray, so it
        // vanishes for a ray along the axis. Such a ray can only enter through an end sphere, and
        // the test below skips the division.
        float qa = baba - bard * bard;
        float qb = baba * rdoa - baoa * bard;
        float qc = baba * glm::dot(oa, oa) - baoa * baoa - radius * radius * baba;
        float h = qb * qb - qa * qc;
        if (qa > kParallel * baba && h >= 0) {
            float t = (-qb - std::sqrt(h)) / qa;
            // Position along the axis, scaled by the squared length, so 0..baba means between the
            // ends. For a = (0, 0, 0), b = (0, 2, 0), radius 0.5 and a ray from (-3, 1, 0) along
            // X, t = (12 - 2) / 4 = 2.5 and y = 2 of 4, a hit on the side.
            float y = baoa + t * bard;
            if (t >= 0 && y >= 0 && y <= baba) {
                best = t;
            }
        }
    }
    // Passing the best distance so far as the limit means an end sphere is reported only when it
    // is entered no later than the side. With a equal to b these spheres are the whole shape.
    for (Vec3 end : {a, b}) {
        if (auto cap = raySphere(ray, end, radius, best)) {
            best = std::min(best, cap->distance);
        }
    }
    if (std::isinf(best) || best > maxDistance) {
        return std::nullopt;
    }
    Vec3 point = ray.pointAt(best);
    // The normal points away from the nearest point of the axis segment, which suits the side and
    // both ends alike.
    return SurfaceHit{best, point, normalizeOrZero(point - closestOnSegment(point, a, b))};
}

std::optional<SurfaceHit> rayBox(const Ray& ray, const Mat4& localToWorld, Vec3 center, Vec3 half,
                                 float maxDistance) {
    Mat3 linear(localToWorld);
    half = glm::abs(half);
    // A flattened box has no inverse matrix to bring the ray into its space.
    if (std::abs(glm::determinant(linear)) < 1e-18f) {
        return std::nullopt;
    }
    Mat3 inverse = glm::inverse(linear);
    // In box space the direction keeps its length in world units, so t stays a world distance.
    Vec3 origin = inverse * (ray.origin - Vec3(localToWorld[3])) - center;
    Vec3 direction = inverse * ray.direction;
    float enter = -std::numeric_limits<float>::infinity();
    float exit = std::numeric_limits<float>::infinity();
    int enterAxis = -1;
    float enterSign = 0;
    for (int i = 0; i < 3; ++i) {
        // A ray parallel to a pair of faces never crosses them: it misses when outside the pair,
        // and otherwise this axis sets no limit.
        if (std::abs(direction[i]) < kParallel) {
            if (origin[i] < -half[i] || origin[i] > half[i]) {
                return std::nullopt;
            }
            continue;
        }
        // For an unrotated box at the origin with scale (2, 1, 1) and half 0.5, a ray from (-5, 0,
        // 0) along X has local origin -2.5 and direction 0.5. So t1 = 2 / 0.5 = 4, the world
        // distance to the face at x = -1.
        float t1 = (-half[i] - origin[i]) / direction[i];
        float t2 = (half[i] - origin[i]) / direction[i];
        // The outward normal on this axis: negative when the ray enters by the low face, positive
        // once the swap shows it comes from the high side.
        float sign = -1;
        if (t1 > t2) {
            std::swap(t1, t2);
            sign = 1;
        }
        // The latest entry over the three axes is the real one. On an exact tie, at an edge, the
        // earlier axis keeps the normal.
        if (t1 > enter) {
            enter = t1;
            enterAxis = i;
            enterSign = sign;
        }
        exit = std::min(exit, t2);
        if (enter > exit) {
            return std::nullopt;
        }
    }
    if (enterAxis < 0 || enter < 0 || enter > maxDistance) {
        // Inside the box, behind the ray or too far.
        return std::nullopt;
    }
    Vec3 localNormal(0);
    localNormal[enterAxis] = enterSign;
    // Normals go through the inverse transpose, because the plain matrix would tilt them off the
    // face under non-uniform scale or shear.
    Vec3 normal = normalizeOrZero(glm::transpose(inverse) * localNormal);
    return SurfaceHit{enter, ray.pointAt(enter), normal};
}

std::optional<float> rayTriangle(const Ray& ray, Vec3 a, Vec3 b, Vec3 c, float maxDistance) {
    // Möller–Trumbore, without culling either face.
    Vec3 e1 = b - a;
    Vec3 e2 = c - a;
    Vec3 p = glm::cross(ray.direction, e2);
    float det = glm::dot(e1, p);
    // Zero when the ray runs parallel to the plane or the triangle has no area; either way the
    // division below would fail.
    if (std::abs(det) < 1e-20f) {
        return std::nullopt;
    }
    float inv = 1.0f / det;
    Vec3 s = ray.origin - a;
    // u and v are the weights of b and c at the hit, and a has the rest. A negative weight, or a
    // sum above 1, puts the point outside the triangle.
    float u = glm::dot(s, p) * inv;
    if (u < 0 || u > 1) {
        return std::nullopt;
    }
    Vec3 q = glm::cross(s, e1);
    float v = glm::dot(ray.direction, q) * inv;
    if (v < 0 || u + v > 1) {
        return std::nullopt;
    }
    float t = glm::dot(e2, q) * inv;
    // A hit at exactly maxDistance is kept; the mesh ray's rule for equal distances depends on it.
    if (t < 0 || t > maxDistance) {
        return std::nullopt;
    }
    return t;
}

std::optional<float> rayAabbExit(const Ray& ray, const Aabb& box, float maxDistance) {
    // Starting at zero instead of minus infinity lets a ray that begins inside the box pass,
    // unlike in rayBox().
    float enter = 0;
    float exit = maxDistance;
    for (int i = 0; i < 3; ++i) {
        // An exact zero must not reach the division: its infinite inverse times a zero offset
        // would be NaN.
        if (ray.direction[i] == 0) {
            if (ray.origin[i] < box.min[i] || ray.origin[i] > box.max[i]) {
                return std::nullopt;
            }
            continue;
        }
        float inv = 1.0f / ray.direction[i];
        float t1 = (box.min[i] - ray.origin[i]) * inv;
        float t2 = (box.max[i] - ray.origin[i]) * inv;
        enter = std::max(enter, std::min(t1, t2));
        exit = std::min(exit, std::max(t1, t2));
        if (enter > exit) {
            return std::nullopt;
        }
    }
    // Where the ray leaves, cut off at maxDistance. For a box spanning 0..2 and a ray from x = -1
    // along X through it, this is 3, or 2 when maxDistance is 2.
    return exit;
}

float segmentSegmentDistanceSquared(Vec3 p0, Vec3 p1, Vec3 q0, Vec3 q1) {
    constexpr float kEps = 1e-12f;
    Vec3 d1 = p1 - p0;
    Vec3 d2 = q1 - q0;
    Vec3 r = p0 - q0;
    float a = glm::dot(d1, d1);
    float e = glm::dot(d2, d2);
    float f = glm::dot(d2, r);
    float s = 0;
    float t = 0;
    // Both segments are points, and their lengths could not be divided by. The branches below
    // treat one point against a segment the same way.
    if (a <= kEps && e <= kEps) {
        return glm::dot(r, r);
    }
    if (a <= kEps) {
        t = std::clamp(f / e, 0.0f, 1.0f);
    } else {
        float c = glm::dot(d1, r);
        if (e <= kEps) {
            s = std::clamp(-c / a, 0.0f, 1.0f);
        } else {
            float b = glm::dot(d1, d2);
            float denominator = a * e - b * b;
            // Nearest point on the first line to the second, clamped to the segment. Parallel
            // lines have no single nearest pair, so s starts at 0 and t is fitted to it.
            s = denominator > 0 ? std::clamp((b * f - c * e) / denominator, 0.0f, 1.0f) : 0.0f;
            t = (b * s + f) / e;
            // When t leaves its range it is pinned to that end and s is found again for that
            // point. For (0, 0, 0)-(4, 0, 0) and (6, 1, 0)-(6, 3, 0), t = -0.5 becomes 0, s stays
            // at 1, and the squared distance is 4 + 1 = 5.
            if (t < 0) {
                t = 0;
                s = std::clamp(-c / a, 0.0f, 1.0f);
            } else if (t > 1) {
                t = 1;
                s = std::clamp((b - c) / a, 0.0f, 1.0f);
            }
        }
    }
    Vec3 gap = (p0 + d1 * s) - (q0 + d2 * t);
    return glm::dot(gap, gap);
}

// The box is centred on the origin and aligned to the axes, so callers bring the segment into its
// space first.
float segmentBoxDistanceSquared(Vec3 p0, Vec3 p1, Vec3 half) {
    // The squared distance is convex along the segment and a quadratic between the points where
    // the segment crosses a face plane, so minimising each piece is exact.
    Vec3 d = p1 - p0;
    auto distanceAt = [&](float t) {
        Vec3 p = p0 + d * t;
        Vec3 gap = p - glm::clamp(p, -half, half);
        return glm::dot(gap, gap);
    };
    // Room for the two ends plus two face planes on each of three axes, which is the most that can
    // be added.
    std::array<float, 8> breaks{};
    int count = 0;
    breaks[count++] = 0;
    breaks[count++] = 1;
    for (int i = 0; i < 3; ++i) {
        if (d[i] == 0) {
            continue;
        }
        for (float bound : {-half[i], half[i]}) {
            float t = (bound - p0[i]) / d[i];
            if (t > 0 && t < 1) {
                breaks[count++] = t;
            }
        }
    }
    // Insertion sort: at most eight values.
    for (int i = 1; i < count; ++i) {
        for (int j = i; j > 0 && breaks[j - 1] > breaks[j]; --j) {
            std::swap(breaks[j - 1], breaks[j]);
        }
    }
    float best = std::min(distanceAt(0), distanceAt(1));
    // Stops as soon as the distance reaches zero, since it cannot get smaller.
    for (int k = 0; k + 1 < count && best > 0; ++k) {
        float t0 = breaks[k];
        float t1 = breaks[k + 1];
        if (!(t1 > t0)) {
            continue;
        }
        // No face plane is crossed within a piece, so its midpoint tells which faces the whole
        // piece lies beyond.
        Vec3 middle = p0 + d * ((t0 + t1) / 2);
        float qa = 0;
        float qb = 0;
        for (int i = 0; i < 3; ++i) {
            float bound;
            if (middle[i] > half[i]) {
                bound = half[i];
            } else if (middle[i] < -half[i]) {
                bound = -half[i];
            } else {
                continue;
            }
            qa += d[i] * d[i];
            qb += 2 * d[i] * (p0[i] - bound);
        }
        // The minimum of the quadratic, held within the piece. For half 1 and (-3, 0, 0) to (3, 0,
        // 0), the first piece has qa = 36 and qb = -24, so t = 1/3, where the segment meets the
        // box. With qa zero the distance is constant, and the neighbouring pieces or the segment's
        // ends already cover it.
        if (qa > 0) {
            best = std::min(best, distanceAt(std::clamp(-qb / (2 * qa), t0, t1)));
        }
    }
    return best;
}

namespace {

// Separating axes of two oriented boxes (the 15 axes of the box-box test).
bool boxesOverlap(const Solid& a, const Solid& b) {
    constexpr float kEps = 1e-6f;
    float r[3][3];
    float absR[3][3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            r[i][j] = glm::dot(a.axes[i], b.axes[j]);
            // The small margin matters for nearly parallel edges: their cross product is almost
            // zero, and rounding alone could then make it look like a separating axis.
            absR[i][j] = std::abs(r[i][j]) + kEps;
        }
    }
    Vec3 gap = b.center - a.center;
    // The gap between the centres measured along a's axes, so the tests below need only r and
    // these three numbers.
    float t[3] = {glm::dot(gap, a.axes[0]), glm::dot(gap, a.axes[1]), glm::dot(gap, a.axes[2])};
    const Vec3& ea = a.half;
    const Vec3& eb = b.half;
    for (int i = 0; i < 3; ++i) {
        // How far b reaches along a's axis i. The boxes are apart when the gap exceeds both
        // reaches together; exact contact still overlaps.
        float rb = eb[0] * absR[i][0] + eb[1] * absR[i][1] + eb[2] * absR[i][2];
        if (std::abs(t[i]) > ea[i] + rb) {
            return false;
        }
    }
    for (int j = 0; j < 3; ++j) {
        float ra = ea[0] * absR[0][j] + ea[1] * absR[1][j] + ea[2] * absR[2][j];
        if (std::abs(t[0] * r[0][j] + t[1] * r[1][j] + t[2] * r[2][j]) > ra + eb[j]) {
            return false;
        }
    }
    for (int i = 0; i < 3; ++i) {
        int i1 = (i + 1) % 3;
        int i2 = (i + 2) % 3;
        for (int j = 0; j < 3; ++j) {
            // The axis is a's edge i crossed with b's edge j. Neither box extends along it through
            // the edge that formed it, so only the other two edges of each add to the reach.
            int j1 = (j + 1) % 3;
            int j2 = (j + 2) % 3;
            float ra = ea[i1] * absR[i2][j] + ea[i2] * absR[i1][j];
            float rb = eb[j1] * absR[i][j2] + eb[j2] * absR[i][j1];
            if (std::abs(t[i2] * r[i1][j] - t[i1] * r[i2][j]) > ra + rb) {
                return false;
            }
        }
    }
    return true;
}

bool sweptBoxOverlap(const Solid& swept, const Solid& box) {
    // The axes are orthonormal, so the transpose undoes the rotation and lengths, the radius among
    // them, stay as they are.
    Mat3 toBox = glm::transpose(box.axes);
    Vec3 p0 = toBox * (swept.p0 - box.center);
    Vec3 p1 = toBox * (swept.p1 - box.center);
    return segmentBoxDistanceSquared(p0, p1, box.half) <= swept.radius * swept.radius;
}

}  // namespace

bool overlap(const Solid& a, const Solid& b) {
    using Kind = Solid::Kind;
    if (a.kind == Kind::Box && b.kind == Kind::Box) {
        return boxesOverlap(a, b);
    }
    if (a.kind == Kind::Box) {
        // The arguments are swapped because the helper takes the swept solid first; overlap is
        // symmetric.
        return sweptBoxOverlap(b, a);
    }
    if (b.kind == Kind::Box) {
        return sweptBoxOverlap(a, b);
    }
    float reach = a.radius + b.radius;
    return segmentSegmentDistanceSquared(a.p0, a.p1, b.p0, b.p1) <= reach * reach;
}

Aabb bounds(const Solid& solid) {
    if (solid.kind == Solid::Kind::Swept) {
        Vec3 r(solid.radius);
        return {glm::min(solid.p0, solid.p1) - r, glm::max(solid.p0, solid.p1) + r};
    }
    // Sums what each axis adds in every world direction. A box with halves of 1 turned 45 degrees
    // about Y reaches 0.71 + 0.71 = 1.41 along X and Z.
    Vec3 extent = glm::abs(solid.axes[0]) * solid.half.x + glm::abs(solid.axes[1]) * solid.half.y +
                  glm::abs(solid.axes[2]) * solid.half.z;
    return {solid.center - extent, solid.center + extent};
}

// ---- polygons ----

float signedArea(const std::vector<Vec2>& polygon) {
    // Positive for counter-clockwise corners, negative for clockwise. The square (0, 0), (2, 0),
    // (2, 2), (0, 2) sums to 8, an area of 4.
    float twice = 0;
    for (std::size_t i = 0, n = polygon.size(); i < n; ++i) {
        twice += cross2(polygon[i], polygon[(i + 1) % n]);
    }
    return twice / 2;
}

// Counts the edges crossed to the right of the point; an odd number means inside. An empty polygon
// never enters the loop and gives false.
bool pointInPolygon(Vec2 point, const std::vector<Vec2>& polygon) {
    bool inside = false;
    for (std::size_t i = 0, n = polygon.size(), j = n - 1; i < n; j = i++) {
        Vec2 a = polygon[i];
        Vec2 b = polygon[j];
        // One end strictly above and the other not, so a corner shared by two edges is not counted
        // twice. It also keeps level edges from reaching the division by b.y - a.y.
        if ((a.y > point.y) != (b.y > point.y) &&
            point.x < (b.x - a.x) * (point.y - a.y) / (b.y - a.y) + a.x) {
            inside = !inside;
        }
    }
    return inside;
}

std::vector<int> triangulatePolygon(const std::vector<Vec2>& polygon) {
    std::vector<int> order;
    for (int i = 0; i < static_cast<int>(polygon.size()); ++i) {
        // Repeated corners would make zero-length edges.
        if (order.empty() || polygon[i] != polygon[order.back()]) {
            order.push_back(i);
        }
    }
    // A polygon that repeats its first corner at the end is accepted, and the copy is dropped.
    while (order.size() > 1 && polygon[order.front()] == polygon[order.back()]) {
        order.pop_back();
    }
    std::vector<Vec2> cleaned;
    for (int i : order) {
        cleaned.push_back(polygon[i]);
    }
    float area = signedArea(cleaned);
    if (order.size() < 3 || std::abs(area) < 1e-12f || !isSimple(cleaned)) {
        return {};
    }
    // From here on the order is counter-clockwise, which the convexity and inTriangle() tests rely
    // on. The triangles come out counter-clockwise too, even for clockwise input.
    if (area < 0) {
        std::reverse(order.begin(), order.end());
    }
    std::vector<int> triangles;
    // Cuts off one corner per pass until three are left. Every pass removes a corner or gives up,
    // so the loop ends.
    while (order.size() > 3) {
        std::size_t m = order.size();
        bool clipped = false;
        for (std::size_t k = 0; k < m && !clipped; ++k) {
            int i0 = order[(k + m - 1) % m];
            int i1 = order[k];
            int i2 = order[(k + 1) % m];
            Vec2 a = polygon[i0];
            Vec2 b = polygon[i1];
            Vec2 c = polygon[i2];
            // An ear needs a left turn; a hollow or straight corner cannot be cut off.
            if (cross2(b - a, c - b) <= 0) {
                continue;
            }
            bool blocked = false;
            for (int j : order) {
                // Another corner inside the ear, or on its edge, would be cut across, so this ear
                // has to wait.
                if (j != i0 && j != i1 && j != i2 && inTriangle(polygon[j], a, b, c)) {
                    blocked = true;
                    break;
                }
            }
            if (!blocked) {
                triangles.insert(triangles.end(), {i0, i1, i2});
                order.erase(order.begin() + static_cast<std::ptrdiff_t>(k));
                clipped = true;
            }
        }
        if (!clipped) {
            // Only straight corners are left without an ear: dropping one loses no area.
            for (std::size_t k = 0; k < m && !clipped; ++k) {
                Vec2 a = polygon[order[(k + m - 1) % m]];
                Vec2 b = polygon[order[k]];
                Vec2 c = polygon[order[(k + 1) % m]];
                if (cross2(b - a, c - b) == 0) {
                    order.erase(order.begin() + static_cast<std::ptrdiff_t>(k));
                    clipped = true;
                }
            }
            if (!clipped) {
                return {};
            }
        }
    }
    // The last three corners may lie in a line, and that triangle would have no area.
    if (cross2(polygon[order[1]] - polygon[order[0]], polygon[order[2]] - polygon[order[1]]) > 0) {
        triangles.insert(triangles.end(), {order[0], order[1], order[2]});
    }
    return triangles;
}

std::vector<int> triangulatePlanarPolygon(const std::vector<Vec3>& polygon) {
    // Newell's normal is robust for any planar polygon, convex or not.
    Vec3 normal(0);
    for (std::size_t i = 0, n = polygon.size(); i < n; ++i) {
        Vec3 a = polygon[i];
        Vec3 b = polygon[(i + 1) % n];
        normal +=
            Vec3((a.y - b.y) * (a.z + b.z), (a.z - b.z) * (a.x + b.x), (a.x - b.x) * (a.y + b.y));
    }
    normal = normalizeOrZero(normal);
    // Corners in a line, or fewer than three, enclose no area and so give no plane to work in.
    if (normal == Vec3(0)) {
        return {};
    }
    // The helper must not be parallel to the normal or the cross product would vanish; Y takes
    // over when the normal is close to X.
    Vec3 helper = std::abs(normal.x) < 0.9f ? axis::right : axis::up;
    Vec3 u = glm::normalize(glm::cross(helper, normal));
    // u, v and the normal form a frame in which the flattened corners run counter-clockwise, so
    // the triangles keep the winding of the input.
    Vec3 v = glm::cross(normal, u);
    std::vector<Vec2> flat;
    flat.reserve(polygon.size());
    for (Vec3 p : polygon) {
        flat.emplace_back(glm::dot(p, u), glm::dot(p, v));
    }
    return triangulatePolygon(flat);
}

// Clips against one side at a time, feeding each result to the next: low x, low y, high x, high y.
// Points on the border are kept.
std::vector<Vec2> clipPolygonToRect(const std::vector<Vec2>& polygon, Vec2 min, Vec2 max) {
    std::vector<Vec2> current = polygon;
    for (int edge = 0; edge < 4 && !current.empty(); ++edge) {
        int axisIndex = edge % 2;
        bool keepBelow = edge >= 2;
        float bound = keepBelow ? max[axisIndex] : min[axisIndex];
        auto inside = [&](Vec2 p) {
            return keepBelow ? p[axisIndex] <= bound : p[axisIndex] >= bound;
        };
        std::vector<Vec2> next;
        for (std::size_t i = 0, n = current.size(); i < n; ++i) {
            Vec2 a = current[i];
            Vec2 b = current[(i + 1) % n];
            bool aIn = inside(a);
            bool bIn = inside(b);
            if (aIn) {
                next.push_back(a);
            }
            if (aIn != bIn) {
                // The ends lie on different sides of the bound, so the divisor is not zero. From
                // (-1, 0) to (3, 2) with a low x of 0, t = 0.25 and the cut is (0, 0.5).
                float t = (bound - a[axisIndex]) / (b[axisIndex] - a[axisIndex]);
                Vec2 cut = a + (b - a) * t;
                // Set exactly, since rounding in the blend could leave the cut slightly off the
                // border.
                cut[axisIndex] = bound;
                next.push_back(cut);
            }
        }
        current = std::move(next);
    }
    // One or two remaining points enclose nothing, so the result is empty.
    if (current.size() < 3) {
        current.clear();
    }
    return current;
}

}  // namespace pel::physics
