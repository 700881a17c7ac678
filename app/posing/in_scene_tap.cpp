/*
 * Recognises a short press and release on an in-scene button, one step per call. The caller's
 * three variables carry the press from call to call: the first branch starts it, the later ones
 * finish it, drop it or let it run on.
 */
#include "app/posing/in_scene_tap.h"

#include "app/posing/cs_ik_guide.h"
#include "app/ui/cs_ui_touch.h"
#include "engine/core/world.h"
#include "engine/input/input.h"

namespace pel::app {
namespace {

using pel::input::TouchPhase;

// The order of the names decides, not the distance: a hit on the first name wins even if a later
// name's object is nearer.
pel::Object* FirstHit(const CsCameraRaycast& ray, std::initializer_list<std::string_view> names) {
    for (std::string_view name : names) {
        if (pel::Object* hit = ray.GetAllHitObject(name)) {
            return hit;
        }
    }
    return nullptr;
}

}  // namespace

pel::Object* StepInSceneTap(pel::World& world, const CsCameraRaycast& ray,
                            const CsHoldItemQuery* controller,
                            std::initializer_list<std::string_view> buttons, int& progress,
                            float& count, pel::Ref<pel::Object>& pressed) {
    if (progress == 0) {
        if ((controller != nullptr && !controller->isProgressNeutral()) ||
            CsUITouch::IsPointerOverUIObject(world) ||
            !CsUITouch::IsFullTouchPhase(world, TouchPhase::Began) ||
            ray.GetAllHitObjectContains(CsIKGuideFind::cIKGuide) != nullptr) {
            return nullptr;
        }
        if (pel::Object* button = FirstHit(ray, buttons)) {
            pressed = pel::Ref<pel::Object>(button);
            count = cInSceneTapTime;
            progress = 1;
        }
        return nullptr;
    }
    // Tested before the countdown, so a release still counts in the frame whose deltaTime would
    // have used up the rest.
    if (CsUITouch::IsFullTouchPhase(world, TouchPhase::Ended)) {
        progress = 0;
        // Null if the button was destroyed during the press; the tap is then dropped.
        pel::Object* button = pressed.get();
        if (button == nullptr) {
            return nullptr;
        }
        // Released on the same button: the nearest of its name on the ray is the pressed one.
        for (std::string_view name : buttons) {
            if (ray.GetAllHitObject(name) == button) {
                return button;
            }
        }
        return nullptr;
    }
    count -= world.time().deltaTime;
    // With frames of 0.06 s the count goes 0.14, 0.08, 0.02, -0.04, so the fourth held frame drops
    // the press. A second finger drops it too.
    if (count < 0 || world.service<pel::input::Input>().touchCount() != 1) {
        progress = 0;
    }
    return nullptr;
}

}  // namespace pel::app
