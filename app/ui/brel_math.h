#pragma once

#include "engine/math/math.h"

namespace pel::app {

// The easing and the curve every movement of the app follows.
class BrelMath {
public:
    // Cubic Hermite curve from P1 (t = 0, tangent T1) to P2 (t = 1, tangent T2), per component.
    // t is not clamped; the tangents are in the units of the points.
    static pel::Vec3 Hermite(pel::Vec3 P1, pel::Vec3 T1, pel::Vec3 P2, pel::Vec3 T2, float t);
};

// Eased parameter: t² (3 − 2t), the blend factor clamped to 0..1. Not monotone outside 0..1
// (smooth(2) is 0), so callers keep t in 0..1.
float smooth(float t);

// A movement's linear parameter after one frame: t + deltaTime × speed, held at 1.
float advanceParameter(float t, float deltaTime, float speed);

}  // namespace pel::app
