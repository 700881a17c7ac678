#include "app/posing/cs_ik_guide_category_change_ui.h"

#include "app/items/cs_item_info.h"
#include "app/items/cs_model_key_object.h"
#include "app/posing/cs_ik_guide.h"
#include "app/ui/cs_ui_touch.h"
#include "engine/core/world.h"
#include "engine/input/input.h"

namespace pel::app {
namespace {
using pel::input::TouchPhase;
}

void CsIKGuideCategoryChangeUI::onUpdate() {
    const CsCameraRaycast* ray = CameraRaycast.get();
    if (ray == nullptr) {
        return;
    }
    if (mProgress == 0) {
        Press(*ray);
        return;
    }
    if (CsUITouch::IsFullTouchPhase(world(), TouchPhase::Ended)) {
        Release(*ray);
        return;
    }
    mCnt -= world().time().deltaTime;
    if (mCnt < 0 || world().service<pel::input::Input>().touchCount() != 1) {
        mProgress = 0;
    }
}

void CsIKGuideCategoryChangeUI::Press(const CsCameraRaycast& ray) {
    const CsHoldItemQuery* controller = ItemAllPosManager.get();
    if ((controller != nullptr && controller->GetHoldItemType() != CsItemInfo::DUMMY) ||
        CsUITouch::IsPointerOverUIObject(world()) ||
        !CsUITouch::IsFullTouchPhase(world(), TouchPhase::Began) ||
        ray.GetAllHitObjectContains(CsIKGuideFind::cIKGuide) != nullptr) {
        return;
    }
    pel::Object* button = ray.GetAllHitObject(cBtnNext);
    if (button == nullptr) {
        button = ray.GetAllHitObject(cBtnPrev);
    }
    if (button == nullptr) {
        return;
    }
    mHitObj = pel::Ref<pel::Object>(button);
    mCnt = cTapTime;
    mProgress = 1;
}

void CsIKGuideCategoryChangeUI::Release(const CsCameraRaycast& ray) {
    mProgress = 0;
    pel::Object* pressed = mHitObj.get();
    if (pressed == nullptr) {
        return;
    }
    pel::Object* still = ray.GetAllHitObject(cBtnNext);
    if (still != pressed) {
        still = ray.GetAllHitObject(cBtnPrev);
    }
    if (still != pressed) {
        return;
    }
    const pel::Object* root = ItemRootUtility::GetMyRoot(pressed);
    const auto* key = root != nullptr ? root->getComponent<CsModelKeyObject>() : nullptr;
    const pel::Object* holder = key != nullptr ? key->ObjIKGuideManager.get() : nullptr;
    auto* guides = holder != nullptr ? holder->getComponent<CsIKGuideControlManager>() : nullptr;
    if (guides == nullptr) {
        return;
    }
    if (pressed->name() == cBtnNext) {
        guides->GuideNextOn();
    } else {
        guides->GuidePrevOn();
    }
}

}  // namespace pel::app
