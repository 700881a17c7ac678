#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/result.h"
#include "engine/math/math.h"

namespace pel::anim {

enum class Interpolation : std::uint8_t { Linear, Step, CubicSpline };
enum class Property : std::uint8_t { Position, Rotation, Scale };

// Keys of one property of one object. Rotations are quaternions (x, y, z, w); positions and
// scales use x, y, z. Cubic splines keep three values a key: in-tangent, value, out-tangent.
struct Channel {
    std::string path;  // of the object, from the animated root ("Hips/Spine")
    Property property = Property::Position;
    Interpolation interpolation = Interpolation::Linear;
    std::vector<float> times;  // seconds, increasing
    std::vector<Vec4> values;

    // The value at `time` (held before the first key and after the last).
    Vec4 sample(float time) const;
};

// An animation: channels over the same time line.
struct AnimationClip {
    std::string name;
    float length = 0;      // seconds: the last key of any channel
    float frameRate = 30;  // of the keys
    bool loop = true;
    std::vector<Channel> channels;

    // Times increasing and finite, a value (three for cubic splines) per key, length and frame
    // rate set from the keys.
    Result<void> finish();
};

}  // namespace pel::anim
