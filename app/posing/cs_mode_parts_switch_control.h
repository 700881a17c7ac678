#pragma once

#include <string_view>

#include "app/placement/cs_camera_raycast.h"
#include "app/placement/cs_hold_item_query.h"
#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/core/object.h"

namespace pel::app {

// The scene's parts switch: a touch held while the centre ray is on a spot's marker switches
// that spot to its next alternative, once per touch however long it is held.
class CsModePartsSwitchControl : public pel::Component {
public:
    static constexpr std::string_view cPartsSwitchGuide = "PartsSwitchGuide";

    void onUpdate() override;

    pel::Ref<CsCameraRaycast> CameraRaycast;
    // Nothing carried is idle.
    pel::Ref<CsHoldItemQuery> ItemAllPosManager;
    int mProgress = 0;
    pel::Ref<pel::Object> mObjGuide;
};

}  // namespace pel::app
