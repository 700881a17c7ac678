#pragma once

#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/core/world.h"

namespace pel::app {

// A wall of a diorama: `CullingObj` shows only while the main camera is on the side the wall's
// forward axis points to (its front face; edge-on counts as in front), so a wall between the
// camera and what stands behind it gets out of the way. The check runs from a frame hook, not a
// step, so it goes on when `CullingObj` is the wall's own object (or holds it) and hiding it
// has made the wall inactive.
class CsWallCulling : public pel::Component {
public:
    pel::Ref<pel::Object> CullingObj;

    void onCreate() override;
    void onDestroy() override;

    // Shows or hides `CullingObj` for the camera's place now.
    void Cull();

private:
    // Enabled, and its object active but for what this wall itself hid.
    bool IsRunning() const;

    pel::World::HookId mHook = 0;
};

}  // namespace pel::app
