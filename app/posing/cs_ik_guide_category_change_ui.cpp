#include "app/posing/cs_ik_guide_category_change_ui.h"

#include "app/items/cs_item_info.h"
#include "app/items/cs_model_key_object.h"
#include "app/posing/cs_ik_guide.h"
#include "app/posing/in_scene_tap.h"

namespace pel::app {

void CsIKGuideCategoryChangeUI::onUpdate() {
    const CsCameraRaycast* ray = CameraRaycast.get();
    if (ray == nullptr) {
        return;
    }
    pel::Object* tapped = StepInSceneTap(world(), *ray, ItemAllPosManager.get(),
                                         {cBtnNext, cBtnPrev}, mProgress, mCnt, mHitObj);
    if (tapped == nullptr) {
        return;
    }
    const pel::Object* root = ItemRootUtility::GetMyRoot(tapped);
    const auto* key = root != nullptr ? root->getComponent<CsModelKeyObject>() : nullptr;
    const pel::Object* holder = key != nullptr ? key->ObjIKGuideManager.get() : nullptr;
    auto* guides = holder != nullptr ? holder->getComponent<CsIKGuideControlManager>() : nullptr;
    if (guides == nullptr) {
        return;
    }
    if (tapped->name() == cBtnNext) {
        guides->GuideNextOn();
    } else {
        guides->GuidePrevOn();
    }
}

}  // namespace pel::app
