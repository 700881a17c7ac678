/*
 * Evaluates keyframed channels at a given time and checks a clip's data. finish() refuses
 * mismatched or unordered keys and derives the clip's length and frame rate from the rest.
 * sample() leans on the same rules: rising times for its binary search, and one or three values
 * per key for its indexing.
 */
#include "engine/anim/animation_clip.h"

#include <algorithm>
#include <cmath>

namespace pel::anim {
namespace {

// Tangents are slopes per second, so dt scales them to the interval while t runs from 0 to 1.
// Halfway, p0 and p1 weigh 0.5 each, m0 weighs 0.125 * dt and m1 weighs -0.125 * dt.
Vec4 hermite(const Vec4& p0, const Vec4& m0, const Vec4& p1, const Vec4& m1, float t, float dt) {
    const float t2 = t * t;
    const float t3 = t2 * t;
    return (2 * t3 - 3 * t2 + 1) * p0 + (t3 - 2 * t2 + t) * dt * m0 + (-2 * t3 + 3 * t2) * p1 +
           (t3 - t2) * dt * m1;
}

Vec4 asVec4(const Quat& q) {
    return {q.x, q.y, q.z, q.w};
}

Quat asQuat(const Vec4& v) {
    return glm::normalize(Quat(v.w, v.x, v.y, v.z));
}

}  // namespace

Vec4 Channel::sample(float time) const {
    const bool cubic = interpolation == Interpolation::CubicSpline;
    // A cubic key's value sits between its two tangents, so key 2 is read from index 7.
    auto value = [&](std::size_t key) { return values[cubic ? key * 3 + 1 : key]; };
    if (times.empty()) {
        return Vec4{0};
    }
    if (time <= times.front()) {
        return value(0);
    }
    if (time >= times.back()) {
        return value(times.size() - 1);
    }
    // Both ends have returned above, so next lies between 1 and the last index. With times 0, 1, 2
    // and time 1.25, next is 2, key is 1 and t is 0.25; at exactly 1, t is 0.
    const auto next = static_cast<std::size_t>(std::upper_bound(times.begin(), times.end(), time) -
                                               times.begin());
    const std::size_t key = next - 1;
    const float dt = times[next] - times[key];
    const float t = dt > 0 ? (time - times[key]) / dt : 0.0f;
    switch (interpolation) {
        case Interpolation::Step:
            return value(key);
        case Interpolation::CubicSpline: {
            const Vec4 v = hermite(values[key * 3 + 1], values[key * 3 + 2], values[next * 3 + 1],
                                   values[next * 3], t, dt);
            // Blending the four components separately does not keep unit length, so a rotation is
            // normalized again.
            return property == Property::Rotation ? asVec4(asQuat(v)) : v;
        }
        case Interpolation::Linear:
            break;
    }
    if (property == Property::Rotation) {
        return asVec4(glm::slerp(asQuat(value(key)), asQuat(value(next)), t));
    }
    return glm::mix(value(key), value(next), t);
}

Result<void> AnimationClip::finish() {
    length = 0;
    float step = 0;
    for (const Channel& channel : channels) {
        const std::size_t perKey = channel.interpolation == Interpolation::CubicSpline ? 3 : 1;
        if (channel.times.empty() || channel.values.size() != channel.times.size() * perKey) {
            return Error{"channel " + channel.path +
                         " has no keys or a value count that does "
                         "not match its times"};
        }
        for (std::size_t i = 0; i < channel.times.size(); ++i) {
            const float t = channel.times[i];
            // The first key may come later than 0. Equal times are refused too, so each interval
            // is longer than zero.
            if (!std::isfinite(t) || t < 0 || (i > 0 && t <= channel.times[i - 1])) {
                return Error{"channel " + channel.path + ": key times must rise from 0"};
            }
            if (i > 0 && (step == 0 || t - channel.times[i - 1] < step)) {
                step = t - channel.times[i - 1];
            }
        }
        for (const Vec4& v : channel.values) {
            if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z) ||
                !std::isfinite(v.w)) {
                return Error{"channel " + channel.path + " has a value that is not a number"};
            }
        }
        length = std::max(length, channel.times.back());
    }
    // The keys' spacing is the frame rate; a single pose keeps the default.
    if (step > 0) {
        // The smallest gap in any channel decides: 0.04 s gives 25, while 4 s rounds to 0 and is
        // raised to 1.
        frameRate = std::round(1.0f / step);
        frameRate = frameRate >= 1 ? frameRate : 1;
    }
    return {};
}

}  // namespace pel::anim
