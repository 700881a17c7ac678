/*
 * Chooses each frame what the reticle shows, from the nearest object on the centre ray and the
 * kind of item carried. onUpdate first puts all images back to the plain reticle and then changes
 * them for the case at hand, so nothing has to be remembered from the frame before. The decision
 * itself lies in static functions that work on their arguments alone: IsReactive judges by the
 * held kind and passes the empty-handed case on to IsEmptyHandTarget.
 */
#include "app/placement/cs_reticle_obj_hit.h"

#include <algorithm>
#include <iterator>

#include "engine/core/object.h"

namespace pel::app {
namespace {

constexpr std::string_view kEmptyHandTags[] = {"PelmoraBox", "Pelmora", "UISplay"};

// Compared as whole names, so an object renamed in the content no longer lights the reticle until
// its entry here is changed too.
constexpr std::string_view kEmptyHandNames[] = {
    "WireNetPutCollider",
    "OrnamentPlane",
    "ButtonBase",
    "ItemBoxPageButtonNext",
    "ItemBoxPageButtonPrev",
    "SealCollider",
    "BtnDoneMark",
    "BtnIKGroupChangeMarkNext",
    "BtnIKGroupChangeMarkPrev",
    "BtnFacialGroupChangeMarkNext",
    "BtnFacialGroupChangeMarkPrev",
    "BtnPoseSaveYesMark",
    "BtnPoseSaveNoMark",
    "InputFieldPoseSaveFileName",
    "BtnPoseLoadYesMark",
    "BtnPoseLoadNoMark",
    "BtnPoseLoadDeleteMark",
    "BtnPoseLoadNumMarkNext",
    "BtnPoseLoadNumMarkPrev",
    "BtnPoseDeleteYesMark",
    "BtnPoseDeleteNoMark",
    "BtnPosePresetYesMark",
    "BtnPosePresetNoMark",
    "BtnPosePresetNumMarkNext",
    "BtnPosePresetNumMarkPrev",
    "BlendSPCollider",
};

// Looked for anywhere in the name, unlike the list above: "IKGuideArm" would match as well as
// "IKGuide".
constexpr std::string_view kIKGuide = "IKGuide";

void show(const pel::Ref<pel::ui::Image>& image, bool visible) {
    if (image) {
        image->object().setActive(visible);
    }
}

}  // namespace

bool CsReticleObjHit::IsEmptyHandTarget(const pel::Object& nearest) {
    return std::any_of(std::begin(kEmptyHandTags), std::end(kEmptyHandTags),
                       [&](std::string_view tag) { return nearest.compareTag(tag); }) ||
           std::any_of(std::begin(kEmptyHandNames), std::end(kEmptyHandNames),
                       [&](std::string_view name) { return nearest.name() == name; }) ||
           nearest.name().find(kIKGuide) != std::string::npos;
}

bool CsReticleObjHit::IsReactive(CsItemInfo::eMODEL_TYPE held, const pel::Object& nearest,
                                 bool destroyBoxOnRay) {
    switch (held) {
        case CsItemInfo::DUMMY:
            return IsEmptyHandTarget(nearest);
        case CsItemInfo::FIGURE:
            return nearest.compareTag("PelmoraBox");
        case CsItemInfo::ORNAMENT:
        case CsItemInfo::EQUIPMENT:
        case CsItemInfo::SEAL:
            // The destroy box counts at any depth along the ray, while the collider has to be the
            // nearest hit.
            return destroyBoxOnRay || nearest.name() == cEquipCollider;
        case CsItemInfo::FIGURE_BOX:
            return destroyBoxOnRay || nearest.name() == CsCameraRaycast::cWireNetPutCollider;
        default:
            // Kinds without a case do not react; CAMERA_SS is dealt with in onUpdate before this
            // function is called.
            return false;
    }
}

void CsReticleObjHit::onUpdate() {
    // Without both sources nothing is touched, and the images stay as they are.
    if (!CameraRaycast || !ItemAllPosManager) {
        return;
    }
    show(ImgReticleNormal, true);
    show(ImgReticleHit, false);
    for (const auto* image :
         {&ImgBoxInEnabled, &ImgBoxInDisabled, &ImgBoxOutEnabled, &ImgBoxOutDisabled}) {
        show(*image, false);
    }
    if (ObjViewfinder) {
        ObjViewfinder->setActive(false);
    }
    const pel::Object* nearest = CameraRaycast->GetNearHitInfo().object();
    if (nearest == nullptr) {
        return;
    }
    const CsItemInfo::eMODEL_TYPE held = ItemAllPosManager->GetHoldItemType();
    if (held == CsItemInfo::CAMERA_SS) {
        if (ObjViewfinder) {
            ObjViewfinder->setActive(true);
        }
        show(ImgReticleNormal, false);
        return;
    }
    const bool destroyBoxOnRay = CameraRaycast->GetAllHitObject(cItemDestroyBox) != nullptr;
    show(ImgReticleHit, IsReactive(held, *nearest, destroyBoxOnRay));
}

}  // namespace pel::app
