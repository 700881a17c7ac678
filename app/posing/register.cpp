#include "app/posing/register.h"

#include <nlohmann/json.hpp>

#include "app/posing/cs_awake_set_parent.h"
#include "app/posing/cs_equip_guide_manager.h"
#include "app/posing/cs_ik_guide.h"
#include "app/posing/cs_ik_guide_category_change_ui.h"
#include "app/posing/cs_mode_pose_control_ik.h"
#include "app/posing/cs_pose_file_query.h"
#include "engine/core/component_registry.h"

namespace pel {

// A guide entry is written as {"mObj": {"ref": ID}, "mCategory": N}; mNum is computed.
template <>
struct FieldTraits<app::sGUIDEGROUP> {
    static Result<void> read(app::sGUIDEGROUP& out, const nlohmann::json& v, LoadContext& context) {
        if (!v.is_object()) {
            return Error{"expected a guide entry {\"mObj\", \"mCategory\"}"};
        }
        if (auto it = v.find("mObj"); it != v.end()) {
            if (auto r = FieldTraits<Ref<Object>>::read(out.mObj, *it, context); !r) {
                return Error{"mObj: " + r.error().message};
            }
        }
        if (auto it = v.find("mCategory"); it != v.end()) {
            if (auto r = FieldTraits<int>::read(out.mCategory, *it, context); !r) {
                return Error{"mCategory: " + r.error().message};
            }
        }
        return {};
    }
    static void copy(const app::sGUIDEGROUP& from, app::sGUIDEGROUP& to, const CloneMap& map) {
        FieldTraits<Ref<Object>>::copy(from.mObj, to.mObj, map);
        to.mCategory = from.mCategory;
        to.mNum = from.mNum;
    }
};

}  // namespace pel

namespace pel::app {

void registerPosingComponents() {
    auto& registry = pel::ComponentRegistry::global();
    registry.add<CsIKGuideFind>("CsIKGuideFind")
        .operation("GuideON", &CsIKGuideFind::GuideON)
        .operation("GuideOFF", &CsIKGuideFind::GuideOFF);
    registry.add<CsIKGuideGroup>("CsIKGuideGroup")
        .field("ObjIKGuide", &CsIKGuideGroup::ObjIKGuide)
        .operation("On", &CsIKGuideGroup::On)
        .operation("Off", &CsIKGuideGroup::Off);
    registry.add<CsIKGuideLookAtCamera>("CsIKGuideLookAtCamera");
    registry.add<CsFIKGuideManager>("CsFIKGuideManager")
        .operation("FIKGuideON", &CsFIKGuideManager::FIKGuideON)
        .operation("FIKGuideOFF", &CsFIKGuideManager::FIKGuideOFF);
    registry.add<CsIKGuideParentControlManager>("CsIKGuideParentControlManager")
        .field("GuideGroupHead", &CsIKGuideParentControlManager::GuideGroupHead)
        .field("GuideLine", &CsIKGuideParentControlManager::GuideLine)
        .field("mCCDIK", &CsIKGuideParentControlManager::mCCDIK)
        .operation("On", &CsIKGuideParentControlManager::On)
        .operation("Off", &CsIKGuideParentControlManager::Off)
        .operation("GuideOn", &CsIKGuideParentControlManager::GuideOn)
        .operation("GuideOff", &CsIKGuideParentControlManager::GuideOff)
        .operation("CCDIKEnableOn", &CsIKGuideParentControlManager::CCDIKEnableOn)
        .operation("CCDIKEnableOff", &CsIKGuideParentControlManager::CCDIKEnableOff);
    registry.add<CsModelUIManager>("CsModelUIManager")
        .field("PanelTemplate", &CsModelUIManager::PanelTemplate)
        .field("GuideLine", &CsModelUIManager::GuideLine)
        .operation("ModeMarkON", &CsModelUIManager::ModeMarkON)
        .operation("ModeMarkOFF", &CsModelUIManager::ModeMarkOFF);
    registry.add<CsIKGuideControlManager>("CsIKGuideControlManager")
        .field("IKGroupChangeParent", &CsIKGuideControlManager::IKGroupChangeParent)
        .field("GuideGroup", &CsIKGuideControlManager::GuideGroup)
        .operation("GuideOn", &CsIKGuideControlManager::GuideOn)
        .operation("GuideOff", &CsIKGuideControlManager::GuideOff)
        .operation("GuideNextOn", &CsIKGuideControlManager::GuideNextOn)
        .operation("GuidePrevOn", &CsIKGuideControlManager::GuidePrevOn)
        .operation("TextUpdate", &CsIKGuideControlManager::TextUpdate);
    registry.add<CsIKGuideCategoryChangeUI>("CsIKGuideCategoryChangeUI")
        .field("CameraRaycast", &CsIKGuideCategoryChangeUI::CameraRaycast)
        .field("ItemAllPosManager", &CsIKGuideCategoryChangeUI::ItemAllPosManager);
    registry.add<CsEquipGuideManager>("CsEquipGuideManager")
        .field("GuideGroup", &CsEquipGuideManager::GuideGroup)
        .field("mItemAllCtlPosManager", &CsEquipGuideManager::mItemAllCtlPosManager)
        .operation("GuideOn", &CsEquipGuideManager::GuideOn)
        .operation("GuideOff", &CsEquipGuideManager::GuideOff);
    registry.add<CsAwakeSetParent>("CsAwakeSetParent")
        .field("ParentBoneObj", &CsAwakeSetParent::ParentBoneObj);
    registry.add<CsPoseFileQuery>("CsPoseFileQuery");
    registry.add<CsIKGuideBone>("CsIKGuideBone")
        .field("Bone", &CsIKGuideBone::Bone)
        .field("Offset", &CsIKGuideBone::Offset);
    registry.add<CsModePoseControlIK>("CsModePoseControlIK")
        .field("CameraRaycast", &CsModePoseControlIK::CameraRaycast)
        .field("Reticle", &CsModePoseControlIK::Reticle)
        .field("ItemAllPosManager", &CsModePoseControlIK::ItemAllPosManager)
        .operation("useUndo", &CsModePoseControlIK::useUndo)
        .operation("useRedo", &CsModePoseControlIK::useRedo);
    registerFacialComponents();
}

}  // namespace pel::app
