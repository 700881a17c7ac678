/*
 * Enters the item and figure components into the global registry under fixed names. Each entry
 * ties a name to a C++ type, and its fields tie content keys to members, so content can fill them.
 * The same names serve the late-bound helpers, which compare them with a component's type name or
 * look them up to create one. Registration therefore has to come before content that uses these
 * types is loaded, and before addComponentNamed is asked for one of them.
 */
#include "app/items/register.h"

#include "app/items/cs_all_item_csv.h"
#include "app/items/cs_asset_bundle_dl_manager_item.h"
#include "app/items/cs_auto_destroy_materials.h"
#include "app/items/cs_item_data_manager.h"
#include "app/items/cs_item_info.h"
#include "app/items/cs_item_parts.h"
#include "app/items/cs_item_unuse_list.h"
#include "app/items/cs_model_collider_manager.h"
#include "app/items/cs_model_key_object.h"
#include "app/items/cs_pelmora_mode.h"
#include "app/items/cs_pelmoras_bone_set_up.h"
#include "engine/core/component_registry.h"

namespace pel::app {

// The strings are the contract with content, and the member pointers are checked by the compiler.
// Renaming a C++ member is harmless as long as its string stays the same; changing a string breaks
// content and name lookups without a compile error.
void registerItemComponents() {
    auto& registry = pel::ComponentRegistry::global();
    // For these three services the registered type is their Instance, the component that sits on
    // the kept object, and not the service class itself. The service is reached through the world,
    // as CsItemUnuseList::of does, so there are no fields for content to fill.
    registry.add<CsAllItemCsv::Instance>("CsAllItemCsv");
    // The same name is passed to mInstance.make in CsItemUnuseList::Initialize; keep the two in
    // step.
    registry.add<CsItemUnuseList::Instance>("CsItemUnuseList");
    registry.add<CsAssetBundleDLManager_Item::Instance>("CsAssetBundleDLManager_Item");

    // Each key here is spelled exactly like its member, which makes a missing or crossed binding
    // easy to spot. Keep to that when adding one: two keys bound to the same member would still
    // compile if the types agree.
    registry.add<CsItemInfo>("CsItemInfo")
        .field("ModelType", &CsItemInfo::ModelType)
        .field("DefaultSizeType", &CsItemInfo::DefaultSizeType)
        .field("SizeBase", &CsItemInfo::SizeBase)
        .field("SizeMyBox", &CsItemInfo::SizeMyBox)
        .field("SizePlayerHold", &CsItemInfo::SizePlayerHold);
    // Registered by name alone, with no members open to content.
    registry.add<CsItemDataManager>("CsItemDataManager");
    // mFlg is read by the FieldTraits specialisation in cs_item_parts.h, which must be visible
    // here. It accepts a list of up to 17 booleans in the order of mStrParts: [true, false, true]
    // enables Head and Ear and leaves the other parts false, while a list of 18 is an error.
    registry.add<CsItemEquipPartsFlg>("CsItemEquipPartsFlg")
        .field("mFlg", &CsItemEquipPartsFlg::mFlg)
        .field("mMoto", &CsItemEquipPartsFlg::mMoto)
        .field("mEnable", &CsItemEquipPartsFlg::mEnable);
    // Only the names and the hold position come from content. The model object, box object, appear
    // point and Marvek flag are private and are set at run time through their setters.
    registry.add<CsUI3DModelInfo>("CsUI3DModelInfo")
        .field("ModelName", &CsUI3DModelInfo::ModelName)
        .field("ModelPath", &CsUI3DModelInfo::ModelPath)
        .field("PlayerHoldPos", &CsUI3DModelInfo::PlayerHoldPos);
    // IsRoot is the one member content can set on this type.
    registry.add<CsAutoDestroyMaterials>("CsAutoDestroyMaterials")
        .field("IsRoot", &CsAutoDestroyMaterials::IsRoot);
    // The mode is not bound, so a figure starts in NORMAL whatever its content says, and changes
    // only through the setters. The name must stay registered for figures to carry the component
    // that UIModeAllOFF looks for.
    registry.add<CsPelmoraMode>("CsPelmoraMode");
    // The list holds references to whole objects, which are switched by activity, so an object
    // listed here also takes its other components and its children with it when it goes off.
    registry.add<CsModelColliderManager>("CsModelColliderManager")
        .field("ParentCollider", &CsModelColliderManager::ParentCollider);
    // The panel references can be given by content, but onCreate replaces each one whose fixed
    // path exists in the figure. The guide managers, voice group and model have no such path and
    // depend on these fields alone. ComFacialGuideManager and ComPartsSwitchGuideManager are left
    // out because onCreate derives them from their holders. UIModeAllOFF is the only operation
    // bound, so it is the only switch that can be invoked by name; the others need the C++ type.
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
    // Content records of a figure, read by nobody yet.
    registry.add<CsPelmorasBoneSetUp>("CsPelmorasBoneSetUp")
        .field("ModelRoot", &CsPelmorasBoneSetUp::ModelRoot)
        .field("BoneRoot", &CsPelmorasBoneSetUp::BoneRoot)
        .field("Pelvis", &CsPelmorasBoneSetUp::Pelvis)
        .field("LeftThigh", &CsPelmorasBoneSetUp::LeftThigh)
        .field("LeftCalf", &CsPelmorasBoneSetUp::LeftCalf)
        .field("LeftFoot", &CsPelmorasBoneSetUp::LeftFoot)
        .field("LeftToe", &CsPelmorasBoneSetUp::LeftToe)
        .field("RightThigh", &CsPelmorasBoneSetUp::RightThigh)
        .field("RightCalf", &CsPelmorasBoneSetUp::RightCalf)
        .field("RightFoot", &CsPelmorasBoneSetUp::RightFoot)
        .field("RightToe", &CsPelmorasBoneSetUp::RightToe)
        .field("LeftShoulder", &CsPelmorasBoneSetUp::LeftShoulder)
        .field("LeftUpperArm", &CsPelmorasBoneSetUp::LeftUpperArm)
        .field("LeftForearm", &CsPelmorasBoneSetUp::LeftForearm)
        .field("LeftForearmSupport", &CsPelmorasBoneSetUp::LeftForearmSupport)
        .field("LeftHand", &CsPelmorasBoneSetUp::LeftHand)
        .field("LeftHandEnd", &CsPelmorasBoneSetUp::LeftHandEnd)
        .field("RightShoulder", &CsPelmorasBoneSetUp::RightShoulder)
        .field("RightUpperArm", &CsPelmorasBoneSetUp::RightUpperArm)
        .field("RightForearm", &CsPelmorasBoneSetUp::RightForearm)
        .field("RightForearmSupport", &CsPelmorasBoneSetUp::RightForearmSupport)
        .field("RightHand", &CsPelmorasBoneSetUp::RightHand)
        .field("RightHandEnd", &CsPelmorasBoneSetUp::RightHandEnd)
        .field("Neck", &CsPelmorasBoneSetUp::Neck)
        .field("NeckSupport", &CsPelmorasBoneSetUp::NeckSupport)
        .field("Head", &CsPelmorasBoneSetUp::Head)
        .field("LeftEye", &CsPelmorasBoneSetUp::LeftEye)
        .field("RightEye", &CsPelmorasBoneSetUp::RightEye)
        .field("Spine", &CsPelmorasBoneSetUp::Spine)
        .field("FIK_RootNodeSpine", &CsPelmorasBoneSetUp::FIK_RootNodeSpine)
        .field("LeftHandFingerThumb", &CsPelmorasBoneSetUp::LeftHandFingerThumb)
        .field("LeftHandFingerIndex", &CsPelmorasBoneSetUp::LeftHandFingerIndex)
        .field("LeftHandFingerMiddle", &CsPelmorasBoneSetUp::LeftHandFingerMiddle)
        .field("LeftHandFingerRing", &CsPelmorasBoneSetUp::LeftHandFingerRing)
        .field("LeftHandFingerLittle", &CsPelmorasBoneSetUp::LeftHandFingerLittle)
        .field("RightHandFingerThumb", &CsPelmorasBoneSetUp::RightHandFingerThumb)
        .field("RightHandFingerIndex", &CsPelmorasBoneSetUp::RightHandFingerIndex)
        .field("RightHandFingerMiddle", &CsPelmorasBoneSetUp::RightHandFingerMiddle)
        .field("RightHandFingerRing", &CsPelmorasBoneSetUp::RightHandFingerRing)
        .field("RightHandFingerLittle", &CsPelmorasBoneSetUp::RightHandFingerLittle)
        .field("EquipGuideAll", &CsPelmorasBoneSetUp::EquipGuideAll)
        .field("ModelColliderAll", &CsPelmorasBoneSetUp::ModelColliderAll)
        .field("FacialGuideRoot", &CsPelmorasBoneSetUp::FacialGuideRoot)
        .field("FBBIK", &CsPelmorasBoneSetUp::FBBIK)
        .field("BodyIK_FootL", &CsPelmorasBoneSetUp::BodyIK_FootL)
        .field("BodyIK_FootR", &CsPelmorasBoneSetUp::BodyIK_FootR)
        .field("BodyIK_HandL", &CsPelmorasBoneSetUp::BodyIK_HandL)
        .field("BodyIK_HandR", &CsPelmorasBoneSetUp::BodyIK_HandR)
        .field("BodyIK_HandSubL", &CsPelmorasBoneSetUp::BodyIK_HandSubL)
        .field("BodyIK_HandSubR", &CsPelmorasBoneSetUp::BodyIK_HandSubR)
        .field("BodyIK_ShoulderRotL", &CsPelmorasBoneSetUp::BodyIK_ShoulderRotL)
        .field("BodyIK_ShoulderRotR", &CsPelmorasBoneSetUp::BodyIK_ShoulderRotR)
        .field("BodyIK_Neck", &CsPelmorasBoneSetUp::BodyIK_Neck)
        .field("BodyIK_Head", &CsPelmorasBoneSetUp::BodyIK_Head)
        .field("BodyIK_Eye", &CsPelmorasBoneSetUp::BodyIK_Eye)
        .field("FingerIK_FingerL", &CsPelmorasBoneSetUp::FingerIK_FingerL)
        .field("FingerIK_FingerR", &CsPelmorasBoneSetUp::FingerIK_FingerR)
        .field("mMoto", &CsPelmorasBoneSetUp::mMoto);
    // Registered so that figure content naming this type can be matched to a component, although
    // the component does nothing itself. Its mMoto is bound separately from those of
    // CsItemEquipPartsFlg and CsPelmorasBoneSetUp; the shared key causes no clash because keys
    // belong to their own type.
    registry
        .add<CsAutoSetSkinnedMeshUpdateWhenOffscreenOn>("CsAutoSetSkinnedMeshUpdateWhenOffscreenOn")
        .field("mMoto", &CsAutoSetSkinnedMeshUpdateWhenOffscreenOn::mMoto);
}

}  // namespace pel::app
