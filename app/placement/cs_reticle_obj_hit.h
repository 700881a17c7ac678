#pragma once

#include <string_view>

#include "app/items/cs_item_info.h"
#include "app/placement/cs_camera_raycast.h"
#include "app/placement/cs_hold_item_query.h"
#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/ui/graphic.h"

namespace pel::app {

// Tells the user, through the reticle's image, whether a touch now would act on what the
// centre ray meets, given what the player carries.
class CsReticleObjHit : public pel::Component {
public:
    static constexpr std::string_view cItemDestroyBox = "ItemDestroyBox";
    static constexpr std::string_view cEquipCollider = "EquipCollider";

    // Whether the hit image is shown for `nearest` (the nearest hit's object) while `held` is
    // carried; `destroyBoxOnRay` is whether any hit is the destroy box.
    static bool IsReactive(CsItemInfo::eMODEL_TYPE held, const pel::Object& nearest,
                           bool destroyBoxOnRay);
    // Names and tags that something acts on when nothing is carried.
    static bool IsEmptyHandTarget(const pel::Object& nearest);

    void onUpdate() override;

    pel::Ref<CsCameraRaycast> CameraRaycast;
    pel::Ref<CsHoldItemQuery> ItemAllPosManager;
    pel::Ref<pel::ui::Image> ImgReticleNormal;
    pel::Ref<pel::ui::Image> ImgReticleHit;
    pel::Ref<pel::ui::Image> ImgBoxInEnabled;
    pel::Ref<pel::ui::Image> ImgBoxInDisabled;
    pel::Ref<pel::ui::Image> ImgBoxOutEnabled;
    pel::Ref<pel::ui::Image> ImgBoxOutDisabled;
    pel::Ref<pel::Object> ObjViewfinder;
};

}  // namespace pel::app
