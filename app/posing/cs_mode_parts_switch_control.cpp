/*
 * Switches a spot's parts from a held touch, using mProgress as a latch: 0 looks for a marker
 * under the ray, 1 waits for the touch to finish.
 */
#include "app/posing/cs_mode_parts_switch_control.h"

#include "app/posing/cs_model_parts_switch.h"
#include "app/ui/cs_ui_touch.h"
#include "engine/core/world.h"
#include "engine/input/input.h"

namespace pel::app {
namespace {
using pel::input::TouchPhase;
}

void CsModePartsSwitchControl::onUpdate() {
    pel::World& w = world();
    const int touches = w.service<pel::input::Input>().touchCount();
    // While latched, no marker is looked up, so a finger resting on one does not cycle it on every
    // frame.
    if (mProgress == 1) {
        if (touches != 1 || CsUITouch::IsPointerOverUIObject(w) ||
            CsUITouch::IsFullTouchPhase(w, TouchPhase::Ended)) {
            mProgress = 0;
        }
        return;
    }
    const CsCameraRaycast* ray = CameraRaycast.get();
    const CsHoldItemQuery* controller = ItemAllPosManager.get();
    if (ray == nullptr || (controller != nullptr && !controller->isProgressNeutral()) ||
        touches != 1 || CsUITouch::IsPointerOverUIObject(w) ||
        !(CsUITouch::IsFullTouchPhase(w, TouchPhase::Moved) ||
          CsUITouch::IsFullTouchPhase(w, TouchPhase::Stationary))) {
        return;
    }
    pel::Object* marker = ray->GetAllHitObjectContains(cPartsSwitchGuide);
    if (marker == nullptr) {
        return;
    }
    mObjGuide = pel::Ref<pel::Object>(marker);
    if (auto* data = marker->getComponent<CsModelPartsSwitchData>()) {
        data->NextGroupChange();
    }
    // The latch closes even when the marker carries no switch data, so that touch does not go on
    // searching.
    mProgress = 1;
}

}  // namespace pel::app
