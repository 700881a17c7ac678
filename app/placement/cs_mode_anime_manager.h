#pragma once

#include "app/placement/cs_camera_raycast.h"
#include "app/placement/cs_pelmora_box.h"
#include "engine/core/component.h"
#include "engine/core/handle.h"

namespace pel::app {

// The scene's holder of the figure being posed and its box; it only marks itself started.
class CsModeAnimeManager : public pel::Component {
public:
    void onUpdate() override;

    int progress() const { return mProgress; }

    pel::Ref<CsCameraRaycast> CameraRaycast;
    pel::Ref<CsPelmoraBox> PelmoraBox;
    pel::Ref<pel::Object> mSelectModel;
    pel::Ref<pel::Object> mSelectModelBox;

private:
    int mProgress = 0;
};

}  // namespace pel::app
