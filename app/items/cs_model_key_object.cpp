/*
 * Connects a figure's root to its panels and guides, and switches them by type name and operation
 * name. onCreate runs first: it resolves the panel holders by path and takes the two guide
 * managers, and the switches then use those references. Each mode's OFF can run whether or not
 * that mode was on, which lets UIModeAllOFF simply call them one after another. Both collider
 * switches walk the managers found below this object at the time of the call.
 */
#include "app/items/cs_model_key_object.h"

#include <utility>
#include <vector>

#include "app/items/cs_model_collider_manager.h"
#include "app/items/cs_pelmora_mode.h"
#include "app/items/late_bound.h"
#include "engine/core/component_registry.h"

namespace pel::app {

namespace {

// These names must match the registered type and operation names letter for letter; a type name
// that matches nothing makes the call do nothing, without a warning.
constexpr std::string_view kPanel = "CsModelUIManager";
constexpr std::string_view kLoadPanel = "CsModelUILoadManager";
constexpr std::string_view kPresetPanel = "CsModelUIPresetManager";
constexpr std::string_view kMarkOn = "ModeMarkON";
constexpr std::string_view kMarkOff = "ModeMarkOFF";
constexpr std::string_view kGuideOff = "GuideOff";

// The holder's component of that type, when the holder is present and active itself.
pel::Ref<pel::Component> takeFrom(const pel::Ref<pel::Object>& holder, std::string_view type) {
    pel::Object* object = holder.get();
    // Only the holder's own switch counts here. callNamed makes no such test, so panels are
    // reached even when their holder is inactive.
    if (object == nullptr || !object->activeSelf()) {
        return nullptr;
    }
    return pel::Ref<pel::Component>(findComponentNamed(object, type));
}

void callOn(const pel::Ref<pel::Component>& component, std::string_view operation) {
    if (pel::Component* live = component.get()) {
        pel::ComponentRegistry::global().invoke(*live, operation);
    }
}

}  // namespace

void CsModelKeyObject::onCreate() {
    // Paths are relative to this object, so a panel renamed or moved in the figure template is no
    // longer found here.
    const std::pair<std::string_view, pel::Ref<pel::Object>*> panels[] = {
        {"UIParent", &ObjUIParentPose},
        {"UIParentFile", &ObjUIParentFile},
        {"UIParent/FacialChangeParent", &ObjFacialChangeParent},
        {"UIParent/PartsSwitchParent", &ObjPartsSwitchParent},
        {"UIParent/IKGroupChangeParent", &ObjIKGroupChangeParent},
        {"UIParentFile/PoseSaveParent", &ObjPoseSaveParent},
        {"UIParentFile/PoseLoadParent", &ObjPoseLoadParent},
        {"UIParentFile/PoseDeleteParent", &ObjPoseDeleteParent},
        {"UIParentFile/PosePresetParent", &ObjPosePresetParent},
        {"UIParentFile/PoseFileNothingParent", &ObjPoseFileNothingParent},
        {"UIParentFile/PoseFileFullParent", &ObjPoseFileFullParent},
    };
    for (const auto& [path, field] : panels) {
        // A path that finds nothing leaves the field as content set it; a path that does replaces
        // that value.
        if (pel::Object* found = object().find(path)) {
            *field = pel::Ref<pel::Object>(found);
        }
    }
    // Taken once: a holder that is inactive at this moment leaves the reference null, and later
    // GuideOff calls skip that manager even if the holder is switched on afterwards.
    ComFacialGuideManager = takeFrom(ObjFacialGuideManager, "CsFacialGuideManager");
    ComPartsSwitchGuideManager =
        takeFrom(ObjPartsSwitchGuideManager, "CsModelPartsSwitchGuideManager");
}

void CsModelKeyObject::UIModeAllOFF() {
    ObjModelAnimeStand();
    UIModeFacialOFF();
    UIModePartsSwitchOFF();
    UIModePoseOFF();
    UIModePoseSaveOFF();
    UIModePoseLoadOFF();
    UIModePoseDeleteOFF();
    UIModePosePresetOFF();
    UIModePoseFileNothingOFF();
    UIModePoseFileFullOFF();
    // Looked up at the time of the call, unlike the guide managers, so the voice group's current
    // active state decides.
    callOn(takeFrom(ObjVoiceManagerGroup, "CsVoiceManagerGroup"), "SetEndAll");
    // The mode component is expected on this same object; without one, the panels still go off and
    // no mode is changed.
    if (auto* mode = object().getComponent<CsPelmoraMode>()) {
        mode->SetModeNORMAL();
    }
}

void CsModelKeyObject::ObjModelAnimeStand() {
    callNamed(ObjModel.get(), "CsModeAnimeControl", "AnimeStand");
}

void CsModelKeyObject::UIModeFacialOFF() {
    callOn(ComFacialGuideManager, kGuideOff);
    callNamed(ObjFacialChangeParent.get(), kPanel, kMarkOff);
}

void CsModelKeyObject::UIModePartsSwitchOFF() {
    callOn(ComPartsSwitchGuideManager, kGuideOff);
    callNamed(ObjPartsSwitchParent.get(), kPanel, kMarkOff);
}

void CsModelKeyObject::UIModePoseOFF() {
    callNamed(ObjIKGuideManager.get(), "CsIKGuideControlManager", kGuideOff);
    callNamed(ObjIKGroupChangeParent.get(), kPanel, kMarkOff);
}

void CsModelKeyObject::UIModePoseSaveON() {
    callNamed(ObjPoseSaveParent.get(), kPanel, kMarkOn);
}
void CsModelKeyObject::UIModePoseSaveOFF() {
    callNamed(ObjPoseSaveParent.get(), kPanel, kMarkOff);
}
// Load has its own panel type, as preset does; ON and OFF must name the same type, or the mark
// would stay lit.
void CsModelKeyObject::UIModePoseLoadON() {
    callNamed(ObjPoseLoadParent.get(), kLoadPanel, kMarkOn);
}
void CsModelKeyObject::UIModePoseLoadOFF() {
    callNamed(ObjPoseLoadParent.get(), kLoadPanel, kMarkOff);
}
void CsModelKeyObject::UIModePoseDeleteON() {
    callNamed(ObjPoseDeleteParent.get(), kPanel, kMarkOn);
}
void CsModelKeyObject::UIModePoseDeleteOFF() {
    callNamed(ObjPoseDeleteParent.get(), kPanel, kMarkOff);
}
void CsModelKeyObject::UIModePosePresetON() {
    callNamed(ObjPosePresetParent.get(), kPresetPanel, kMarkOn);
}
void CsModelKeyObject::UIModePosePresetOFF() {
    callNamed(ObjPosePresetParent.get(), kPresetPanel, kMarkOff);
}
void CsModelKeyObject::UIModePoseFileNothingON() {
    callNamed(ObjPoseFileNothingParent.get(), kPanel, kMarkOn);
}
void CsModelKeyObject::UIModePoseFileNothingOFF() {
    callNamed(ObjPoseFileNothingParent.get(), kPanel, kMarkOff);
}
void CsModelKeyObject::UIModePoseFileFullON() {
    callNamed(ObjPoseFileFullParent.get(), kPanel, kMarkOn);
}
void CsModelKeyObject::UIModePoseFileFullOFF() {
    callNamed(ObjPoseFileFullParent.get(), kPanel, kMarkOff);
}

// Searched afresh on each call, so figure parts added or removed since the last call are accounted
// for.
std::vector<CsModelColliderManager*> CsModelKeyObject::ActiveColliderManagers() const {
    return object().getComponentsInChildren<CsModelColliderManager>();
}

// A manager must not sit on or below an object it switches off, because the search for the ON call
// covers active objects only and would miss it.
void CsModelKeyObject::ModelColliderOff_AllHierarchy() {
    for (CsModelColliderManager* manager : ActiveColliderManagers()) {
        manager->ColliderOff();
    }
}

void CsModelKeyObject::ModelColliderOn_AllHierarchy() {
    for (CsModelColliderManager* manager : ActiveColliderManagers()) {
        manager->ColliderOn();
    }
}

}  // namespace pel::app
