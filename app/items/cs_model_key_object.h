#pragma once

#include <string_view>
#include <vector>

#include "app/items/figure_seams.h"
#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/core/object.h"

namespace pel::app {

class CsModelColliderManager;

// On the root of a figure template: the references to the figure's model, guides, voices and
// in-scene mode panels, and the switches of those panels. Guide managers, panels, voices and the
// stand-pose control belong to libraries above this one: each is found on its holder by the
// interface it implements (figure_seams.h) and skipped when absent.
class CsModelKeyObject : public pel::Component {
public:
    static constexpr std::string_view strUIParentPose = "UIParent";
    static constexpr std::string_view strUIParentFile = "UIParentFile";
    static constexpr std::string_view strUIParentPoseDirectory = "UIParent/";
    static constexpr std::string_view strUIParentFileDirectory = "UIParentFile/";

    // Leaves every mode: stand pose, every panel and guide off, back to NORMAL.
    void UIModeAllOFF();
    void ObjModelAnimeStand();
    void UIModeFacialOFF();
    void UIModePartsSwitchOFF();
    void UIModePoseOFF();
    void UIModePoseSaveON();
    void UIModePoseSaveOFF();
    void UIModePoseLoadON();
    void UIModePoseLoadOFF();
    void UIModePoseDeleteON();
    void UIModePoseDeleteOFF();
    void UIModePosePresetON();
    void UIModePosePresetOFF();
    void UIModePoseFileNothingON();
    void UIModePoseFileNothingOFF();
    void UIModePoseFileFullON();
    void UIModePoseFileFullOFF();
    // Fill the load or preset dialog from the figure's pose files; false when there is nothing
    // to show. The _SplayInit variants start from the first file.
    bool UpdateUIModePoseLoad();
    bool UpdateUIModePoseLoad_SplayInit();
    bool UpdateUIModePosePreset();
    bool UpdateUIModePosePreset_SplayInit();
    // The voice group is present, active and has voices the user may play.
    bool IsUsableVoice() const;
    // Whether the figure has that dialog's panel.
    bool isPoseSaveEnableFlg() const { return ObjPoseSaveParent.get() != nullptr; }
    bool isPoseLoadEnableFlg() const { return ObjPoseLoadParent.get() != nullptr; }
    bool isPosePresetEnableFlg() const { return ObjPosePresetParent.get() != nullptr; }
    // The facial and parts-switch guide managers taken at creation (null when none, or when
    // they have no groups).
    CsGuideSwitch* GetCsFacialGuideManager() const { return ComFacialGuideManager.get(); }
    CsGuideSwitch* GetCsPartsSwitchGuideManager() const { return ComPartsSwitchGuideManager.get(); }
    // The collider managers the two switches below reach: every one on an active object of
    // the key object's subtree.
    std::vector<CsModelColliderManager*> ActiveColliderManagers() const;
    void ModelColliderOff_AllHierarchy();
    void ModelColliderOn_AllHierarchy();

    void onCreate() override;

    pel::Ref<pel::Object> ObjModel;
    pel::Ref<pel::Object> ObjModelColliderManager;
    pel::Ref<pel::Object> ObjVoiceManagerGroup;
    pel::Ref<pel::Object> ObjFacialGuideManager;
    pel::Ref<pel::Object> ObjPartsSwitchGuideManager;
    pel::Ref<pel::Object> ObjEquipGuideManager;
    pel::Ref<pel::Object> ObjIKGuideManager;
    pel::Ref<pel::Object> ObjIKGuideAll;
    pel::Ref<pel::Object> ObjUIParentPose;
    pel::Ref<pel::Object> ObjUIParentFile;
    pel::Ref<pel::Object> ObjFacialChangeParent;
    pel::Ref<pel::Object> ObjPartsSwitchParent;
    pel::Ref<pel::Object> ObjIKGroupChangeParent;
    pel::Ref<pel::Object> ObjPoseSaveParent;
    pel::Ref<pel::Object> ObjPoseLoadParent;
    pel::Ref<pel::Object> ObjPoseDeleteParent;
    pel::Ref<pel::Object> ObjPosePresetParent;
    pel::Ref<pel::Object> ObjPoseFileNothingParent;
    pel::Ref<pel::Object> ObjPoseFileFullParent;
    pel::Ref<CsGuideSwitch> ComFacialGuideManager;
    pel::Ref<CsGuideSwitch> ComPartsSwitchGuideManager;

private:
    CsVoiceGroupControl* VoiceGroup() const;
    CsPoseFilePanel* FilePanel(const pel::Ref<pel::Object>& holder) const;
};

}  // namespace pel::app
