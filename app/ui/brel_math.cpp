#include "app/ui/brel_math.h"

#include <algorithm>

namespace pel::app {

pel::Vec3 BrelMath::Hermite(pel::Vec3 P1, pel::Vec3 T1, pel::Vec3 P2, pel::Vec3 T2, float t) {
    const float t2 = t * t;
    const float t3 = t2 * t;
    return (2.0f * P1 + T1 - 2.0f * P2 + T2) * t3 + (-3.0f * P1 - 2.0f * T1 + 3.0f * P2 - T2) * t2 +
           T1 * t + P1;
}

float smooth(float t) {
    return pel::lerp(0.0f, 1.0f, t * t * (3.0f - 2.0f * t));
}

float advanceParameter(float t, float deltaTime, float speed) {
    return std::min(t + deltaTime * speed, 1.0f);
}

}  // namespace pel::app
