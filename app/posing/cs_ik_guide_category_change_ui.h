#pragma once

#include <string_view>

#include "app/placement/cs_camera_raycast.h"
#include "app/placement/cs_hold_item_query.h"
#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/core/object.h"

namespace pel::app {

// The scene's next and previous guide-group buttons on the figures: a tap (press and release
// on the same button within cInSceneTapTime) cycles the figure's guide groups.
class CsIKGuideCategoryChangeUI : public pel::Component {
public:
    static constexpr std::string_view cBtnNext = "BtnIKGroupChangeMarkNext";
    static constexpr std::string_view cBtnPrev = "BtnIKGroupChangeMarkPrev";

    void onUpdate() override;

    pel::Ref<CsCameraRaycast> CameraRaycast;
    // Nothing carried is idle.
    pel::Ref<CsHoldItemQuery> ItemAllPosManager;
    int mProgress = 0;
    float mCnt = 0;
    pel::Ref<pel::Object> mHitObj;
};

}  // namespace pel::app
