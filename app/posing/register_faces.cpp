/*
 * Describes the facial and parts-switch records as lists of members and registers the components
 * that belong to them. Each FieldTraits specialization supplies only its `members` tuple; the
 * reading and copying come from RecordFieldTraits, which walks that tuple.
 * registerFacialComponents then adds each component with its named fields and operations, and it
 * is called at the end of registerPosingComponents.
 */
#include <tuple>
#include <utility>

#include "app/posing/blend_sp_manager.h"
#include "app/posing/cs_blend_shape_update_together.h"
#include "app/posing/cs_blend_sp_manager_controller.h"
#include "app/posing/cs_facial_category_change_ui.h"
#include "app/posing/cs_facial_guide.h"
#include "app/posing/cs_faicial_blend_shape_control.h"
#include "app/posing/cs_mode_parts_switch_control.h"
#include "app/posing/cs_model_parts_switch.h"
#include "app/posing/cs_rig_pose.h"
#include "app/posing/record_fields.h"
#include "app/posing/register.h"
#include "engine/core/component_registry.h"

namespace pel {

// The traits class passes itself to its base as Derived, so the base can reach Derived::members.
// This works although the class is still incomplete at that point, because the base uses the tuple
// only inside its function bodies, which are instantiated later.
template <>
struct FieldTraits<app::FACIALGROUP>
    : app::RecordFieldTraits<app::FACIALGROUP, FieldTraits<app::FACIALGROUP>> {
    // A tuple and not an array, because each pointer to member may have a different type. Its
    // order is the order of reading: if mGuide cannot be read, mModel is already set, mTxt is not
    // read, and the error starts with "mGuide: ".
    static constexpr auto members = std::tuple{std::pair{"mModel", &app::FACIALGROUP::mModel},
                                               std::pair{"mGuide", &app::FACIALGROUP::mGuide},
                                               std::pair{"mTxt", &app::FACIALGROUP::mTxt}};
};

template <>
struct FieldTraits<app::MATERIALGROUP>
    : app::RecordFieldTraits<app::MATERIALGROUP, FieldTraits<app::MATERIALGROUP>> {
    // This list serves reading and copying alike. A member added to the record but not here is
    // neither read from content nor carried over to a clone, and nothing reports it.
    static constexpr auto members =
        std::tuple{std::pair{"m_material", &app::MATERIALGROUP::m_material},
                   std::pair{"m_renderer", &app::MATERIALGROUP::m_renderer},
                   std::pair{"m_materialNum", &app::MATERIALGROUP::m_materialNum}};
};

template <>
struct FieldTraits<app::PARTSGROUP>
    : app::RecordFieldTraits<app::PARTSGROUP, FieldTraits<app::PARTSGROUP>> {
    // The type of each member picks the FieldTraits that reads it, so a member can be listed only
    // if its type has traits of its own.
    static constexpr auto members =
        std::tuple{std::pair{"m_model", &app::PARTSGROUP::m_model},
                   std::pair{"m_material", &app::PARTSGROUP::m_material}};
};

// The record is nested in its component, so the component's full header has to be included; a
// nested type cannot be declared ahead from outside its class.
template <>
struct FieldTraits<app::CsBlendShapeUpdateTogether::Data>
    : app::RecordFieldTraits<app::CsBlendShapeUpdateTogether::Data,
                             FieldTraits<app::CsBlendShapeUpdateTogether::Data>> {
    // The strings are the keys looked up in the content and have to match it exactly. An absent
    // key is no error and leaves the member at the value it had.
    static constexpr auto members =
        std::tuple{std::pair{"use", &app::CsBlendShapeUpdateTogether::Data::use},
                   std::pair{"num", &app::CsBlendShapeUpdateTogether::Data::num}};
};

template <>
struct FieldTraits<app::BlendSPManager::Group>
    : app::RecordFieldTraits<app::BlendSPManager::Group, FieldTraits<app::BlendSPManager::Group>> {
    // lastSelected is read and copied like the other two, so content can give a starting selection
    // and a clone takes over the current one.
    static constexpr auto members =
        std::tuple{std::pair{"groupName", &app::BlendSPManager::Group::groupName},
                   std::pair{"groupSize", &app::BlendSPManager::Group::groupSize},
                   std::pair{"lastSelected", &app::BlendSPManager::Group::lastSelected}};
};

template <>
struct FieldTraits<app::BlendSPManager::blend>
    : app::RecordFieldTraits<app::BlendSPManager::blend, FieldTraits<app::BlendSPManager::blend>> {
    // Both members are copied through the traits of their own types, with the clone map passed
    // along to each.
    static constexpr auto members =
        std::tuple{std::pair{"group", &app::BlendSPManager::blend::group},
                   std::pair{"flag", &app::BlendSPManager::blend::flag}};
};

}  // namespace pel

namespace pel::app {

// Taking &Class::member needs the complete class, hence the include of each component's header
// above. Each add call is a separate chain, and the fields and operations after it belong to that
// component alone, so names such as "GuideOn" or "CameraRaycast" can occur under several
// components.
void registerFacialComponents() {
    auto& registry = pel::ComponentRegistry::global();
    registry.add<CsFaicialBlendShapeControl>("CsFaicialBlendShapeControl")
        .field("SMRendererMain", &CsFaicialBlendShapeControl::SMRendererMain)
        .field("SMRendererTarget", &CsFaicialBlendShapeControl::SMRendererTarget)
        .field("UseShape", &CsFaicialBlendShapeControl::UseShape)
        .operation("AddBlendShapeIndex", &CsFaicialBlendShapeControl::AddBlendShapeIndex)
        .operation("AddBlendShapeValue", &CsFaicialBlendShapeControl::AddBlendShapeValue)
        .operation("CopyTargetAll", &CsFaicialBlendShapeControl::CopyTargetAll);
    registry.add<CsFacialGuideRoot>("CsFacialGuideRoot")
        .field("FaicialGuideMark", &CsFacialGuideRoot::FaicialGuideMark)
        .operation("GuideOn", &CsFacialGuideRoot::GuideOn)
        .operation("GuideOff", &CsFacialGuideRoot::GuideOff);
    // mIndex is a field as well as running state: the value set from outside is the one the
    // component starts with, and the step operations are offered beside it.
    registry.add<CsFacialGuideManager>("CsFacialGuideManager")
        .field("FacialChangeParent", &CsFacialGuideManager::FacialChangeParent)
        .field("FacialGroup", &CsFacialGuideManager::FacialGroup)
        .field("mIndex", &CsFacialGuideManager::mIndex)
        .operation("GuideOn", &CsFacialGuideManager::GuideOn)
        .operation("GuideOff", &CsFacialGuideManager::GuideOff)
        .operation("GuideOffAll", &CsFacialGuideManager::GuideOffAll)
        .operation("GuideNextOn", &CsFacialGuideManager::GuideNextOn)
        .operation("GuidePrevOn", &CsFacialGuideManager::GuidePrevOn)
        .operation("NowFacialModelOn", &CsFacialGuideManager::NowFacialModelOn)
        .operation("TextUpdate", &CsFacialGuideManager::TextUpdate);
    // No fields and no operations: the component can be created by name but has nothing to set.
    registry.add<CsFacialGuideTypeSelection>("CsFacialGuideTypeSelection");
    registry.add<CsBlendSPManagerController>("CsBlendSPManagerController")
        .field("CanvasBlendShapeModelIn", &CsBlendSPManagerController::CanvasBlendShapeModelIn)
        .field("TxtBlendShapeIndexNow", &CsBlendSPManagerController::TxtBlendShapeIndexNow)
        .field("TxtBlendShapeIndexMax", &CsBlendSPManagerController::TxtBlendShapeIndexMax)
        .field("TxtBlendShapeValueNow", &CsBlendSPManagerController::TxtBlendShapeValueNow)
        .operation("useBlendShape", &CsBlendSPManagerController::useBlendShape);
    registry.add<CsFacialCategoryChangeUI>("CsFacialCategoryChangeUI")
        .field("CameraRaycast", &CsFacialCategoryChangeUI::CameraRaycast)
        .field("ItemAllPosManager", &CsFacialCategoryChangeUI::ItemAllPosManager);
    registry.add<CsBlendShapeUpdateTogether>("CsBlendShapeUpdateTogether")
        .field("m_srcSMesh", &CsBlendShapeUpdateTogether::m_srcSMesh)
        .field("m_updateShapeData", &CsBlendShapeUpdateTogether::m_updateShapeData);
    registry.add<BlendSPManager>("BlendSPManager")
        .field("group", &BlendSPManager::group)
        .field("bl", &BlendSPManager::bl)
        .field("spd", &BlendSPManager::spd)
        .operation("changeUp", &BlendSPManager::changeUp)
        .operation("changeDown", &BlendSPManager::changeDown)
        .operation("valueUp", &BlendSPManager::valueUp)
        .operation("valueDown", &BlendSPManager::valueDown)
        .operation("MaxValue", &BlendSPManager::MaxValue)
        .operation("MinValue", &BlendSPManager::MinValue);
    registry.add<GroupController>("GroupController")
        .field("BlendSPObj", &GroupController::BlendSPObj)
        .field("groupNo", &GroupController::groupNo);
    // CsBlendSPManagerController above is a different component with a similar name. Both offer
    // "useBlendShape", so the component's name decides which one is meant.
    registry.add<BlendSPManagerController>("BlendSPManagerController")
        .field("m_canvas", &BlendSPManagerController::m_canvas)
        .field("CanvasBlendShapeScreen", &BlendSPManagerController::CanvasBlendShapeScreen)
        .field("TxtLeftNow", &BlendSPManagerController::TxtLeftNow)
        .field("TxtLeftMax", &BlendSPManagerController::TxtLeftMax)
        .field("TxtRight", &BlendSPManagerController::TxtRight)
        .field("dis", &BlendSPManagerController::dis)
        .field("Insensitivity", &BlendSPManagerController::Insensitivity)
        .field("InsensitivityA", &BlendSPManagerController::InsensitivityA)
        .operation("useBlendShape", &BlendSPManagerController::useBlendShape);
    // The groups use the PARTSGROUP traits declared earlier in this source, which have to stay
    // ahead of this use.
    registry.add<CsModelPartsSwitchData>("CsModelPartsSwitchData")
        .field("m_partsGroup", &CsModelPartsSwitchData::m_partsGroup)
        .field("m_index", &CsModelPartsSwitchData::m_index)
        .operation("NextGroupChange", &CsModelPartsSwitchData::NextGroupChange);
    registry.add<CsModelPartsSwitchGuideManager>("CsModelPartsSwitchGuideManager")
        .field("m_guideGroup", &CsModelPartsSwitchGuideManager::m_guideGroup)
        .operation("GuideOn", &CsModelPartsSwitchGuideManager::GuideOn)
        .operation("GuideOff", &CsModelPartsSwitchGuideManager::GuideOff);
    // Bones and LocalRotations are two lists matched by position, so they have to be filled in the
    // same order: rotation 1 goes to bone 1. Apply is the same method that onEnable runs, so
    // calling it by name takes the pose again without switching the object off and on.
    registry.add<CsRigPose>("CsRigPose")
        .field("Bones", &CsRigPose::Bones)
        .field("LocalRotations", &CsRigPose::LocalRotations)
        .field("Keep", &CsRigPose::Keep)
        .operation("Apply", &CsRigPose::Apply);
    // This component offers only fields; the operations that step a part or show its markers are
    // registered on the two parts-switch components above.
    registry.add<CsModePartsSwitchControl>("CsModePartsSwitchControl")
        .field("CameraRaycast", &CsModePartsSwitchControl::CameraRaycast)
        .field("ItemAllPosManager", &CsModePartsSwitchControl::ItemAllPosManager);
}

}  // namespace pel::app
