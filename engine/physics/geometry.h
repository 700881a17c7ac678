#pragma once

#include <optional>
#include <vector>

#include "engine/math/math.h"

// Exact geometric tests behind the collision queries, on world-space shapes.
namespace pel::physics {

struct Aabb {
    Vec3 min{0};
    Vec3 max{0};
    bool overlaps(const Aabb& other) const {
        return min.x <= other.max.x && other.min.x <= max.x && min.y <= other.max.y &&
               other.min.y <= max.y && min.z <= other.max.z && other.min.z <= max.z;
    }
};

// Where a ray meets a surface: the distance along the ray, the point and the unit normal
// facing the ray's origin.
struct SurfaceHit {
    float distance = 0;
    Vec3 point{0};
    Vec3 normal{0};
};

// Hits between 0 and maxDistance along the ray. A ray that starts inside a solid (sphere,
// capsule, box) does not hit it; one that starts on its surface and goes in hits at distance 0.
std::optional<SurfaceHit> raySphere(const Ray& ray, Vec3 center, float radius, float maxDistance);
std::optional<SurfaceHit> rayCapsule(const Ray& ray, Vec3 a, Vec3 b, float radius,
                                     float maxDistance);
// A box of half size `half` around `center` in the local space of `localToWorld`, which may
// rotate, scale non-uniformly and shear. Nothing is hit when the matrix is singular.
std::optional<SurfaceHit> rayBox(const Ray& ray, const Mat4& localToWorld, Vec3 center, Vec3 half,
                                 float maxDistance);
// Either face of the triangle; the distance, or nothing.
std::optional<float> rayTriangle(const Ray& ray, Vec3 a, Vec3 b, Vec3 c, float maxDistance);
// Where the ray's first maxDistance units leave the box (maxDistance if they stay in it, from
// inside too), or nothing when they miss it.
std::optional<float> rayAabbExit(const Ray& ray, const Aabb& box, float maxDistance);

// A solid as the overlap tests see it: a sphere or capsule is a core segment (p0 == p1 for a
// sphere) swept by a radius; a box is an oriented box.
struct Solid {
    enum class Kind { Swept, Box };
    Kind kind = Kind::Swept;
    Vec3 p0{0};
    Vec3 p1{0};
    float radius = 0;
    Vec3 center{0};
    Mat3 axes{1};  // unit columns
    Vec3 half{0};

    static Solid sphere(Vec3 center, float radius) {
        return {Kind::Swept, center, center, radius, {}, Mat3(1), {}};
    }
    static Solid capsule(Vec3 a, Vec3 b, float radius) {
        return {Kind::Swept, a, b, radius, {}, Mat3(1), {}};
    }
    static Solid box(Vec3 center, Mat3 axes, Vec3 half) {
        return {Kind::Box, {}, {}, 0, center, axes, half};
    }
};

// Touching counts as overlapping.
bool overlap(const Solid& a, const Solid& b);
Aabb bounds(const Solid& solid);

// Squared distances used by the overlap tests.
float segmentSegmentDistanceSquared(Vec3 p0, Vec3 p1, Vec3 q0, Vec3 q1);
// From a segment to a box given in its own frame: axis-aligned, centred at the origin.
float segmentBoxDistanceSquared(Vec3 p0, Vec3 p1, Vec3 half);

// ---- polygons ----
float signedArea(const std::vector<Vec2>& polygon);
bool pointInPolygon(Vec2 point, const std::vector<Vec2>& polygon);
// Ear clipping of a simple polygon in either winding; index triples, counter-clockwise.
// Empty when the polygon has fewer than three corners, no area or crosses itself.
std::vector<int> triangulatePolygon(const std::vector<Vec2>& polygon);
// The same for a planar polygon in space, projected onto its own plane.
std::vector<int> triangulatePlanarPolygon(const std::vector<Vec3>& polygon);
// The part of a polygon inside an axis-aligned rectangle (Sutherland–Hodgman); exact for a
// convex polygon, and for a concave one it may keep zero-width seams along the rectangle.
std::vector<Vec2> clipPolygonToRect(const std::vector<Vec2>& polygon, Vec2 min, Vec2 max);

}  // namespace pel::physics
