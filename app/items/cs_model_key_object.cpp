/*
 * Switches a figure's in-scene panels, guides, voices and touch colliders through references held
 * on the figure's root. Creation fills the panel references by path and keeps two guide managers;
 * the mode switches then work on those, looking up each panel's interface at the time of the call,
 * so a figure that lacks a part runs through the same code. The load and preset dialogs are filled
 * from two sides: the figure's file list gives the count and names, while the panel remembers
 * which number is shown.
 */
#include "app/items/cs_model_key_object.h"

#include <string>
#include <utility>
#include <vector>

#include "app/items/cs_model_collider_manager.h"
#include "app/items/cs_pelmora_mode.h"

namespace pel::app {

namespace {

// The holder's component of that interface; null when the holder or the component is absent.
template <class Interface>
Interface* on(const pel::Ref<pel::Object>& holder) {
    pel::Object* object = holder.get();
    return object != nullptr ? object->getComponent<Interface>() : nullptr;
}

// Taken at creation only from a holder that is active itself, and only with groups to switch.
pel::Ref<CsGuideSwitch> guidesWithGroups(const pel::Ref<pel::Object>& holder) {
    if (!holder || !holder->activeSelf()) {
        return nullptr;
    }
    CsGuideSwitch* guides = on<CsGuideSwitch>(holder);
    // No groups counts the same as no manager, so one null test later covers an absent, inactive
    // or empty one.
    if (guides == nullptr || guides->GuideGroupCount() == 0) {
        return nullptr;
    }
    return pel::Ref<CsGuideSwitch>(guides);
}

void markOn(const pel::Ref<pel::Object>& panel) {
    if (auto* mark = on<CsModeMarkPanel>(panel)) {
        mark->ModeMarkON();
    }
}

void markOff(const pel::Ref<pel::Object>& panel) {
    if (auto* mark = on<CsModeMarkPanel>(panel)) {
        mark->ModeMarkOFF();
    }
}

void guideOff(CsGuideSwitch* guides) {
    if (guides != nullptr) {
        guides->GuideOff();
    }
}

std::string fileNumberText(int number, int count) {
    // The lists count from 0 and the dialogs from 1: number 2 of 7 reads "3/7".
    return std::to_string(number + 1) + "/" + std::to_string(count);
}

}  // namespace

void CsModelKeyObject::onCreate() {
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
        // A path that finds nothing leaves its field untouched, so a reference set beforehand
        // survives.
        if (pel::Object* found = object().find(path)) {
            *field = pel::Ref<pel::Object>(found);
        }
    }
    // Looked up once, here: a holder that is inactive now is not tried again when it becomes
    // active later.
    ComFacialGuideManager = guidesWithGroups(ObjFacialGuideManager);
    ComPartsSwitchGuideManager = guidesWithGroups(ObjPartsSwitchGuideManager);
}

// Does not ask which mode is on: every panel is switched off in turn, and steps for absent parts
// do nothing, so it can be called from any mode.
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
    if (IsUsableVoice()) {
        // The check above has already shown that VoiceGroup() is not null, which this call relies
        // on.
        VoiceGroup()->SetEndAll();
    }
    if (auto* mode = object().getComponent<CsPelmoraMode>()) {
        mode->SetModeNORMAL();
    }
}

void CsModelKeyObject::ObjModelAnimeStand() {
    // The result is dropped on purpose of order: a model with no stand state must not keep
    // UIModeAllOFF from switching the rest off.
    if (auto* stand = on<CsStandPose>(ObjModel)) {
        stand->AnimeStand();
    }
}

void CsModelKeyObject::UIModeFacialOFF() {
    guideOff(ComFacialGuideManager.get());
    markOff(ObjFacialChangeParent);
}

void CsModelKeyObject::UIModePartsSwitchOFF() {
    guideOff(ComPartsSwitchGuideManager.get());
    markOff(ObjPartsSwitchParent);
}

void CsModelKeyObject::UIModePoseOFF() {
    // Unlike the facial and parts-switch guides, this manager is looked up at each call, so its
    // holder's state at creation does not matter.
    guideOff(on<CsGuideSwitch>(ObjIKGuideManager));
    markOff(ObjIKGroupChangeParent);
}

// Shows this dialog and leaves the others as they are, like the ON switches below; a caller that
// wants it alone has to switch the rest off first.
void CsModelKeyObject::UIModePoseSaveON() {
    markOn(ObjPoseSaveParent);
}
void CsModelKeyObject::UIModePoseSaveOFF() {
    markOff(ObjPoseSaveParent);
}
void CsModelKeyObject::UIModePoseLoadON() {
    markOn(ObjPoseLoadParent);
}
void CsModelKeyObject::UIModePoseLoadOFF() {
    markOff(ObjPoseLoadParent);
}
void CsModelKeyObject::UIModePoseDeleteON() {
    markOn(ObjPoseDeleteParent);
}
void CsModelKeyObject::UIModePoseDeleteOFF() {
    markOff(ObjPoseDeleteParent);
}
void CsModelKeyObject::UIModePosePresetON() {
    markOn(ObjPosePresetParent);
}
void CsModelKeyObject::UIModePosePresetOFF() {
    markOff(ObjPosePresetParent);
}
void CsModelKeyObject::UIModePoseFileNothingON() {
    markOn(ObjPoseFileNothingParent);
}
void CsModelKeyObject::UIModePoseFileNothingOFF() {
    markOff(ObjPoseFileNothingParent);
}
void CsModelKeyObject::UIModePoseFileFullON() {
    markOn(ObjPoseFileFullParent);
}
void CsModelKeyObject::UIModePoseFileFullOFF() {
    markOff(ObjPoseFileFullParent);
}

CsPoseFilePanel* CsModelKeyObject::FilePanel(const pel::Ref<pel::Object>& holder) const {
    return on<CsPoseFilePanel>(holder);
}

bool CsModelKeyObject::UpdateUIModePoseLoad() {
    auto* files = object().getComponent<CsPoseFileList>();
    CsPoseFilePanel* panel = FilePanel(ObjPoseLoadParent);
    // The list is rebuilt only when there is a panel to fill, and before the count is read,
    // because files may have come or gone since the last call.
    if (files == nullptr || panel == nullptr || !files->UpdateFileList()) {
        return false;
    }
    const int count = files->GetFIleListCount();
    if (count <= 0) {
        return false;
    }
    // After a deletion the remembered number can lie past the end: number 4 with 3 files left
    // becomes 2, shown as "3/3". The new number is stored in the panel, so browsing goes on from
    // there.
    if (panel->LoadFileNum() >= count) {
        panel->SetLoadFileNum(count - 1);
    }
    const int shown = panel->LoadFileNum();
    panel->ShowFile(fileNumberText(shown, count), files->FilePoseName(shown),
                    files->FileTimeStamp(shown));
    return true;
}

bool CsModelKeyObject::UpdateUIModePoseLoad_SplayInit() {
    // The number lives in the panel, so it has to be rewound before the update reads it. It stays
    // at 0 even when the update then returns false.
    if (CsPoseFilePanel* panel = FilePanel(ObjPoseLoadParent)) {
        panel->SetLoadFileNum(0);
    }
    return UpdateUIModePoseLoad();
}

bool CsModelKeyObject::UpdateUIModePosePreset() {
    auto* files = object().getComponent<CsPoseFileList>();
    CsPoseFilePanel* panel = FilePanel(ObjPosePresetParent);
    if (files == nullptr || panel == nullptr) {
        return false;
    }
    // Presets have no rebuild step, and the panel's number is only read here, not corrected as in
    // the load dialog.
    const int count = files->GetPresetCount();
    if (count <= 0) {
        return false;
    }
    // The preset dialog keeps the number in range; a stale one shows no name rather than
    // reading past the list.
    const int shown = panel->LoadFileNum();
    const bool inRange = shown >= 0 && shown < count;
    panel->ShowFile(fileNumberText(shown, count), inRange ? files->PresetPoseName(shown) : "", "");
    return true;
}

bool CsModelKeyObject::UpdateUIModePosePreset_SplayInit() {
    if (CsPoseFilePanel* panel = FilePanel(ObjPosePresetParent)) {
        panel->SetLoadFileNum(0);
    }
    return UpdateUIModePosePreset();
}

CsVoiceGroupControl* CsModelKeyObject::VoiceGroup() const {
    // An inactive group counts as absent, so IsUsableVoice is false for it and UIModeAllOFF does
    // not try to stop its voices.
    if (!ObjVoiceManagerGroup || !ObjVoiceManagerGroup->activeSelf()) {
        return nullptr;
    }
    return on<CsVoiceGroupControl>(ObjVoiceManagerGroup);
}

bool CsModelKeyObject::IsUsableVoice() const {
    CsVoiceGroupControl* voices = VoiceGroup();
    return voices != nullptr && voices->IsUsableVoice();
}

std::vector<CsModelColliderManager*> CsModelKeyObject::ActiveColliderManagers() const {
    return object().getComponentsInChildren<CsModelColliderManager>();
}

void CsModelKeyObject::ModelColliderOff_AllHierarchy() {
    // The managers are gathered afresh on each call, so one whose object is inactive at that
    // moment is passed over, here and when switching on again.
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
