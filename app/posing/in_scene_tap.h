#pragma once

#include <initializer_list>
#include <string_view>

#include "app/placement/cs_camera_raycast.h"
#include "app/placement/cs_hold_item_query.h"
#include "engine/core/handle.h"
#include "engine/core/object.h"

namespace pel {
class World;
}

namespace pel::app {

// The tap of the in-scene buttons of the posing modes: a touch begins while the centre ray is
// on one of `buttons` (tried in order; a guide handle on the ray takes precedence) and ends
// within cInSceneTapTime on that same button. `progress` (0 idle, 1 pressed), `count` (seconds
// left) and `pressed` are the caller's state. Returns the tapped button in the frame of the
// release, else null. Idle only while nothing is being caught or carried and the touch is not
// over the screen's UI.
inline constexpr float cInSceneTapTime = 0.2f;
pel::Object* StepInSceneTap(pel::World& world, const CsCameraRaycast& ray,
                            const CsHoldItemQuery* controller,
                            std::initializer_list<std::string_view> buttons, int& progress,
                            float& count, pel::Ref<pel::Object>& pressed);

}  // namespace pel::app
