#pragma once

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

// Maths conventions of the engine: left-handed, Y up, Z forward. Rotations compose as
// plain quaternion products (a * b applies b first), so rotating +90 degrees about Y
// turns forward (Z) into right (X). Euler angles are degrees, applied Z, then X, then Y.
namespace pel {

using Vec2 = glm::vec2;
using Vec3 = glm::vec3;
using Vec4 = glm::vec4;
using Quat = glm::quat;
using Mat3 = glm::mat3;
using Mat4 = glm::mat4;
using Color = glm::vec4;

inline constexpr float kPi = 3.14159265358979323846f;
inline constexpr float kDegToRad = kPi / 180.0f;
inline constexpr float kRadToDeg = 180.0f / kPi;
// Below this length a vector counts as zero.
inline constexpr float kZeroLength = 1e-5f;

namespace axis {
inline constexpr Vec3 right{1, 0, 0};
inline constexpr Vec3 up{0, 1, 0};
inline constexpr Vec3 forward{0, 0, 1};
}  // namespace axis

inline const Quat kIdentityRotation{1, 0, 0, 0};

// Unit vector, or zero for a vector shorter than kZeroLength.
Vec3 normalizeOrZero(Vec3 v);
Vec2 normalizeOrZero(Vec2 v);

// Rotation from Euler angles in degrees (Z first, then X, then Y).
Quat eulerToRotation(Vec3 degrees);
// Euler angles in degrees, each in [0, 360).
Vec3 rotationToEuler(Quat rotation);
float wrapDegrees360(float degrees);

Quat angleAxis(float degrees, Vec3 axis);
// Rotation that turns Z to `forward` and Y towards `up`. Defined when forward is parallel to up.
Quat lookRotation(Vec3 forward, Vec3 up = axis::up);
// Shortest rotation taking direction `from` to direction `to`, exact down to the smallest turns;
// identity when either is zero.
Quat fromToRotation(Vec3 from, Vec3 to);
// Angle between two rotations in degrees.
float angleBetween(Quat a, Quat b);
// Angle between two directions in degrees; zero when either is zero.
float angleBetween(Vec3 a, Vec3 b);

// Blends with t clamped to 0..1. Both quaternion blends take the short arc.
Quat slerp(Quat a, Quat b, float t);
Quat nlerp(Quat a, Quat b, float t);
Vec3 lerp(Vec3 a, Vec3 b, float t);
float lerp(float a, float b, float t);
// Spherical blend of direction and length; falls back to the linear blend when either end is zero.
Vec3 slerp(Vec3 a, Vec3 b, float t);
float clamp01(float t);
float inverseLerp(float a, float b, float value);

// Translation, rotation, scale as one matrix (scale first).
Mat4 composeTrs(Vec3 position, Quat rotation, Vec3 scale);
// Componentwise a / b, with zero wherever b is (nearly) zero.
Vec3 safeDivide(Vec3 a, Vec3 b);

struct Ray {
    Vec3 origin{0};
    Vec3 direction{0, 0, 1};  // unit length
    Vec3 pointAt(float distance) const { return origin + direction * distance; }
};

// A perspective camera's view of the world, enough to turn screen points into rays.
struct CameraView {
    Vec3 position{0};
    Quat rotation = kIdentityRotation;
    float verticalFovDegrees = 60.0f;
    float nearPlane = 0.3f;
    float farPlane = 1000.0f;
    Vec2 screenSize{1280, 720};  // pixels
    // Width over height of the projection; 0 takes it from the screen size.
    float aspect = 0;
};

// Viewport points run 0..1 from the bottom left; screen points are pixels from the bottom left.
Ray viewportPointToRay(const CameraView& camera, Vec2 viewport);
Ray screenPointToRay(const CameraView& camera, Vec2 pixel);
// x, y in pixels from the bottom left, z the distance in front of the camera along its forward
// axis.
Vec3 worldToScreenPoint(const CameraView& camera, Vec3 world);
Vec3 screenToWorldPoint(const CameraView& camera, Vec3 screen);

}  // namespace pel
