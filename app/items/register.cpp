#include "app/items/register.h"

#include "app/items/cs_all_item_csv.h"
#include "app/items/cs_asset_bundle_dl_manager_item.h"
#include "app/items/cs_auto_destroy_materials.h"
#include "app/items/cs_item_data_manager.h"
#include "app/items/cs_item_info.h"
#include "app/items/cs_item_parts.h"
#include "app/items/cs_item_unuse_list.h"
#include "app/items/cs_model_key_object.h"
#include "app/items/cs_pelmora_mode.h"
#include "engine/core/component_registry.h"

namespace pel::app {

void registerItemComponents() {
    auto& registry = pel::ComponentRegistry::global();
    registry.add<CsAllItemCsv::Instance>("CsAllItemCsv");
    registry.add<CsItemUnuseList::Instance>("CsItemUnuseList");
    registry.add<CsAssetBundleDLManager_Item::Instance>("CsAssetBundleDLManager_Item");

    registry.add<CsItemInfo>("CsItemInfo")
        .field("ModelType", &CsItemInfo::ModelType)
        .field("DefaultSizeType", &CsItemInfo::DefaultSizeType)
        .field("SizeBase", &CsItemInfo::SizeBase)
        .field("SizeMyBox", &CsItemInfo::SizeMyBox)
        .field("SizePlayerHold", &CsItemInfo::SizePlayerHold);
    registry.add<CsItemDataManager>("CsItemDataManager");
    registry.add<CsItemEquipPartsFlg>("CsItemEquipPartsFlg")
        .field("mFlg", &CsItemEquipPartsFlg::mFlg)
        .field("mMoto", &CsItemEquipPartsFlg::mMoto)
        .field("mEnable", &CsItemEquipPartsFlg::mEnable);
    registry.add<CsUI3DModelInfo>("CsUI3DModelInfo")
        .field("ModelName", &CsUI3DModelInfo::ModelName)
        .field("ModelPath", &CsUI3DModelInfo::ModelPath)
        .field("PlayerHoldPos", &CsUI3DModelInfo::PlayerHoldPos);
    registry.add<CsAutoDestroyMaterials>("CsAutoDestroyMaterials")
        .field("IsRoot", &CsAutoDestroyMaterials::IsRoot);
    registry.add<CsPelmoraMode>("CsPelmoraMode");
    registry.add<CsModelKeyObject>("CsModelKeyObject")
        .field("ObjModel", &CsModelKeyObject::ObjModel)
        .field("ObjModelColliderManager", &CsModelKeyObject::ObjModelColliderManager)
        .field("ObjVoiceManagerGroup", &CsModelKeyObject::ObjVoiceManagerGroup)
        .field("ObjFacialGuideManager", &CsModelKeyObject::ObjFacialGuideManager)
        .field("ObjPartsSwitchGuideManager", &CsModelKeyObject::ObjPartsSwitchGuideManager)
        .field("ObjEquipGuideManager", &CsModelKeyObject::ObjEquipGuideManager)
        .field("ObjIKGuideManager", &CsModelKeyObject::ObjIKGuideManager)
        .field("ObjIKGuideAll", &CsModelKeyObject::ObjIKGuideAll)
        .field("ObjUIParentPose", &CsModelKeyObject::ObjUIParentPose)
        .field("ObjUIParentFile", &CsModelKeyObject::ObjUIParentFile)
        .field("ObjFacialChangeParent", &CsModelKeyObject::ObjFacialChangeParent)
        .field("ObjPartsSwitchParent", &CsModelKeyObject::ObjPartsSwitchParent)
        .field("ObjIKGroupChangeParent", &CsModelKeyObject::ObjIKGroupChangeParent)
        .field("ObjPoseSaveParent", &CsModelKeyObject::ObjPoseSaveParent)
        .field("ObjPoseLoadParent", &CsModelKeyObject::ObjPoseLoadParent)
        .field("ObjPoseDeleteParent", &CsModelKeyObject::ObjPoseDeleteParent)
        .field("ObjPosePresetParent", &CsModelKeyObject::ObjPosePresetParent)
        .field("ObjPoseFileNothingParent", &CsModelKeyObject::ObjPoseFileNothingParent)
        .field("ObjPoseFileFullParent", &CsModelKeyObject::ObjPoseFileFullParent)
        .operation("UIModeAllOFF", &CsModelKeyObject::UIModeAllOFF);
}

}  // namespace pel::app
