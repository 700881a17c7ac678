#include "engine/math/math.h"

#include <algorithm>
#include <cmath>

namespace pel {

Vec3 normalizeOrZero(Vec3 v) {
    float length = glm::length(v);
    return length < kZeroLength ? Vec3(0) : v / length;
}

Vec2 normalizeOrZero(Vec2 v) {
    float length = glm::length(v);
    return length < kZeroLength ? Vec2(0) : v / length;
}

Quat angleAxis(float degrees, Vec3 axis) {
    Vec3 unit = normalizeOrZero(axis);
    if (unit == Vec3(0)) {
        return kIdentityRotation;
    }
    return glm::angleAxis(degrees * kDegToRad, unit);
}

Quat eulerToRotation(Vec3 degrees) {
    return angleAxis(degrees.y, axis::up) * angleAxis(degrees.x, axis::right) *
           angleAxis(degrees.z, axis::forward);
}

float wrapDegrees360(float degrees) {
    float wrapped = std::fmod(degrees, 360.0f);
    if (wrapped < 0) {
        wrapped += 360.0f;
    }
    // fmod of a value just below zero can round back up to 360.
    return wrapped >= 360.0f ? 0.0f : wrapped;
}

Vec3 rotationToEuler(Quat rotation) {
    // For M = Ry * Rx * Rz: M[2][1] (column 2, row 1) = -sin(x).
    Mat3 m = glm::mat3_cast(glm::normalize(rotation));
    float sinX = std::clamp(-m[2][1], -1.0f, 1.0f);
    float x = std::asin(sinX);
    float y;
    float z;
    if (std::abs(sinX) < 0.99999f) {
        y = std::atan2(m[2][0], m[2][2]);
        z = std::atan2(m[0][1], m[1][1]);
    } else {
        // Looking straight up or down: Y and Z turn about the same axis; put it all in Y.
        y = std::atan2(-m[0][2], m[0][0]);
        z = 0;
    }
    return {wrapDegrees360(x * kRadToDeg), wrapDegrees360(y * kRadToDeg),
            wrapDegrees360(z * kRadToDeg)};
}

Quat lookRotation(Vec3 forward, Vec3 up) {
    Vec3 f = normalizeOrZero(forward);
    if (f == Vec3(0)) {
        return kIdentityRotation;
    }
    Vec3 right = normalizeOrZero(glm::cross(up, f));
    if (right == Vec3(0)) {
        // Forward is parallel to up: turn from Z onto forward by the shortest arc.
        return fromToRotation(axis::forward, f);
    }
    Vec3 realUp = glm::cross(f, right);
    return glm::normalize(glm::quat_cast(Mat3(right, realUp, f)));
}

Quat fromToRotation(Vec3 from, Vec3 to) {
    Vec3 a = normalizeOrZero(from);
    Vec3 b = normalizeOrZero(to);
    if (a == Vec3(0) || b == Vec3(0)) {
        return kIdentityRotation;
    }
    float d = glm::dot(a, b);
    // No dead band near d = 1: the half-angle form stays exact for the smallest turns, which
    // iterative solvers need to close in on their targets.
    if (d < -0.999999f) {
        Vec3 ortho = glm::cross(axis::right, a);
        if (glm::length(ortho) < kZeroLength) {
            ortho = glm::cross(axis::up, a);
        }
        return glm::angleAxis(kPi, glm::normalize(ortho));
    }
    Vec3 c = glm::cross(a, b);
    return glm::normalize(Quat(1 + d, c.x, c.y, c.z));
}

float angleBetween(Quat a, Quat b) {
    float d = std::min(std::abs(glm::dot(glm::normalize(a), glm::normalize(b))), 1.0f);
    return 2.0f * std::acos(d) * kRadToDeg;
}

float angleBetween(Vec3 a, Vec3 b) {
    Vec3 ua = normalizeOrZero(a);
    Vec3 ub = normalizeOrZero(b);
    if (ua == Vec3(0) || ub == Vec3(0)) {
        return 0;
    }
    return std::acos(std::clamp(glm::dot(ua, ub), -1.0f, 1.0f)) * kRadToDeg;
}

float clamp01(float t) {
    return std::clamp(t, 0.0f, 1.0f);
}

float lerp(float a, float b, float t) {
    return a + (b - a) * clamp01(t);
}

Vec3 lerp(Vec3 a, Vec3 b, float t) {
    return a + (b - a) * clamp01(t);
}

float inverseLerp(float a, float b, float value) {
    return a == b ? 0.0f : clamp01((value - a) / (b - a));
}

Quat slerp(Quat a, Quat b, float t) {
    t = clamp01(t);
    if (glm::dot(a, b) < 0) {
        b = -b;
    }
    float d = glm::dot(a, b);
    if (d > 0.9995f) {
        return glm::normalize(a + (b - a) * t);
    }
    float theta = std::acos(std::min(d, 1.0f));
    float s = std::sin(theta);
    return glm::normalize(a * (std::sin((1 - t) * theta) / s) + b * (std::sin(t * theta) / s));
}

Quat nlerp(Quat a, Quat b, float t) {
    t = clamp01(t);
    if (glm::dot(a, b) < 0) {
        b = -b;
    }
    return glm::normalize(a + (b - a) * t);
}

Vec3 slerp(Vec3 a, Vec3 b, float t) {
    t = clamp01(t);
    float lengthA = glm::length(a);
    float lengthB = glm::length(b);
    if (lengthA < kZeroLength || lengthB < kZeroLength) {
        return lerp(a, b, t);
    }
    Vec3 ua = a / lengthA;
    Vec3 ub = b / lengthB;
    float d = std::clamp(glm::dot(ua, ub), -1.0f, 1.0f);
    float theta = std::acos(d);
    float length = lengthA + (lengthB - lengthA) * t;
    if (theta < 1e-5f) {
        return lerp(a, b, t);
    }
    Vec3 direction;
    if (d < -0.99999f) {
        // Opposite directions: turn about any axis perpendicular to a.
        Vec3 ortho = normalizeOrZero(glm::cross(ua, axis::up));
        if (ortho == Vec3(0)) {
            ortho = normalizeOrZero(glm::cross(ua, axis::right));
        }
        direction = glm::angleAxis(theta * t, ortho) * ua;
    } else {
        Vec3 ortho = glm::normalize(ub - ua * d);
        direction = ua * std::cos(theta * t) + ortho * std::sin(theta * t);
    }
    return direction * length;
}

Mat4 composeTrs(Vec3 position, Quat rotation, Vec3 scale) {
    Mat3 r = glm::mat3_cast(rotation);
    Mat4 m(1.0f);
    m[0] = Vec4(r[0] * scale.x, 0);
    m[1] = Vec4(r[1] * scale.y, 0);
    m[2] = Vec4(r[2] * scale.z, 0);
    m[3] = Vec4(position, 1);
    return m;
}

Vec3 safeDivide(Vec3 a, Vec3 b) {
    Vec3 out;
    for (int i = 0; i < 3; ++i) {
        out[i] = std::abs(b[i]) < 1e-12f ? 0.0f : a[i] / b[i];
    }
    return out;
}

namespace {

float tanHalfFov(const CameraView& camera) {
    return std::tan(camera.verticalFovDegrees * 0.5f * kDegToRad);
}

float aspect(const CameraView& camera) {
    if (camera.aspect > 0) {
        return camera.aspect;
    }
    return camera.screenSize.y > 0 ? camera.screenSize.x / camera.screenSize.y : 1.0f;
}

}  // namespace

Ray viewportPointToRay(const CameraView& camera, Vec2 viewport) {
    float t = tanHalfFov(camera);
    Vec3 local{(viewport.x * 2 - 1) * t * aspect(camera), (viewport.y * 2 - 1) * t, 1.0f};
    Vec3 direction = glm::normalize(camera.rotation * local);
    // Rays start on the near plane, as a camera's picking rays do.
    Vec3 origin = camera.position + camera.rotation * (local * camera.nearPlane);
    return {origin, direction};
}

Ray screenPointToRay(const CameraView& camera, Vec2 pixel) {
    return viewportPointToRay(camera, pixel / glm::max(camera.screenSize, Vec2(1)));
}

Vec3 worldToScreenPoint(const CameraView& camera, Vec3 world) {
    Vec3 local = glm::conjugate(camera.rotation) * (world - camera.position);
    float t = tanHalfFov(camera);
    if (std::abs(local.z) < 1e-9f) {
        return {0, 0, 0};
    }
    float vx = local.x / (local.z * t * aspect(camera)) * 0.5f + 0.5f;
    float vy = local.y / (local.z * t) * 0.5f + 0.5f;
    return {vx * camera.screenSize.x, vy * camera.screenSize.y, local.z};
}

Vec3 screenToWorldPoint(const CameraView& camera, Vec3 screen) {
    float t = tanHalfFov(camera);
    Vec2 viewport = Vec2(screen) / glm::max(camera.screenSize, Vec2(1));
    Vec3 local{(viewport.x * 2 - 1) * t * aspect(camera) * screen.z,
               (viewport.y * 2 - 1) * t * screen.z, screen.z};
    return camera.position + camera.rotation * local;
}

}  // namespace pel
