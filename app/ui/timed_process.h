#pragma once

#include <functional>

#include "engine/core/handle.h"
#include "engine/core/object.h"
#include "engine/core/routine.h"
#include "engine/math/math.h"

namespace pel::app {

// The timed process every UI animation uses: an action called each frame with (elapsed,
// duration) while elapsed < duration, then once with (duration, duration).
namespace anim {

using TimedAction = std::function<void(float elapsed, float duration)>;

pel::Routine TimedProcess(pel::World& world, float duration, TimedAction action);

// How a value moves each frame: from where it is now toward the target by elapsed / duration,
// so the motion starts fast and the last call lands exactly on the target.
enum class Blend {
    Spherical,  // direction turns along the short arc, length changes linearly
    Linear,
};

pel::Vec3 Toward(pel::Vec3 current, pel::Vec3 target, float elapsed, float duration, Blend blend);

// The timed process on an object's local scale or local position. An object destroyed on the
// way ends the animation.
pel::Routine ScaleTo(pel::Ref<pel::Object> object, pel::Vec3 target, float duration,
                     Blend blend = Blend::Spherical);
pel::Routine MoveTo(pel::Ref<pel::Object> object, pel::Vec3 target, float duration,
                    Blend blend = Blend::Spherical);

}  // namespace anim

}  // namespace pel::app
