#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/math/math.h"

namespace pel::figures {

// A signed distance: negative inside, positive outside, roughly metres.
using Field = std::function<float(Vec3)>;

// Distance primitives.
float sdSphere(Vec3 p, Vec3 centre, float radius);
float sdEllipsoid(Vec3 p, Vec3 centre, Vec3 radii);
// A capsule whose radius goes from ra at a to rb at b.
float sdRoundCone(Vec3 p, Vec3 a, Vec3 b, float ra, float rb);
float sdRoundBox(Vec3 p, Vec3 centre, Vec3 halfSize, float rounding);
// A ring around the y axis through `centre`.
float sdTorus(Vec3 p, Vec3 centre, float major, float minor);
// A capped cylinder along y with rounded edges.
float sdCylinder(Vec3 p, Vec3 centre, float radius, float halfHeight, float rounding);

// Smooth union and subtraction; k is the blend width.
float smoothUnion(float a, float b, float k);
float smoothSubtract(float from, float cut, float k);

// The field's gradient, normalised (central differences).
Vec3 fieldNormal(const Field& field, Vec3 p, float step);

struct Surface {
    std::vector<Vec3> positions;
    std::vector<Vec3> normals;
    std::vector<std::uint32_t> indices;  // counter-clockwise seen from outside
};

// Polygonises the zero set inside [lo, hi] on a grid of `spacing` (surface nets: one vertex
// per crossed cell, moved onto the surface, one quad per crossed edge).
Surface polygonise(const Field& field, Vec3 lo, Vec3 hi, float spacing);

}  // namespace pel::figures
