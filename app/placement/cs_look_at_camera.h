#pragma once

#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/core/object.h"

namespace pel::app {

// Turns its object each frame so that its forward axis points at the main camera.
class CsLookAtMainCamera : public pel::Component {
public:
    void onLateUpdate() override;

    // Turns `object` to face the main camera; false when there is none.
    static bool FaceMainCamera(pel::Object& object);
};

// Each frame moves its object onto `UITransform` (when set), then faces the main camera.
class CsUILookAtCamera : public pel::Component {
public:
    pel::Ref<pel::Object> UITransform;
    void onLateUpdate() override;
};

// Takes `UITransform`'s local position once, on its first frame, then faces the main camera
// every frame.
class CsUILookAtCamera_FileManager : public pel::Component {
public:
    pel::Ref<pel::Object> UITransform;
    void onStart() override;
    void onLateUpdate() override;
};

}  // namespace pel::app
