#pragma once

#include <vector>

#include "app/placement/cs_camera_raycast.h"
#include "app/placement/cs_hold_item_query.h"
#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/core/object.h"
#include "engine/math/math.h"
#include "engine/render/renderers.h"
#include "engine/ui/graphic.h"

namespace pel::render {
class Camera;
}

namespace pel::app {

// The scene's pose drag, serving every figure: a handle on the centre ray follows one finger
// at its starting depth from the camera; each drag is recorded for undo, and its end saves the
// pose automatically at most once every mAutoSaveCntMax seconds.
class CsModePoseControlIK : public pel::Component {
public:
    static constexpr float mAutoSaveCntMax = 3.0f;
    static constexpr std::string_view cIKGuide = "IKGuide";
    static constexpr std::string_view cAutoSavePoseName = "AutoSaveData";
    static constexpr std::string_view cAutoSaveFileName = "ZZZ_AutoSaveData";

    void useUndo();
    void useRedo();
    void onUpdate() override;

    // Where the handle goes for screen point `pixel` at depth `depth` in front of `camera`;
    // `current` when the ray runs along the depth plane or the numbers are not finite.
    static pel::Vec3 DragPoint(const pel::render::Camera& camera, pel::Vec2 pixel, float depth,
                               pel::Vec3 current);

    pel::Ref<CsCameraRaycast> CameraRaycast;
    pel::Ref<pel::ui::Image> Reticle;
    // Nothing carried is idle.
    pel::Ref<CsHoldItemQuery> ItemAllPosManager;

    int mProgress = 0;
    pel::Ref<pel::Object> mObjGuide;
    pel::Ref<pel::Object> mRootObj;
    pel::Vec2 mPosS{0};
    float mDist = 0;
    float mAutoSaveCnt = 0;

private:
    bool CanStart() const;
    void TryStart();
    void Drag();
    void End();
    // Hides the figure's other shown handles while one is dragged; the end shows exactly those
    // again, so handles hidden before (other groups, switched-off renderers) stay hidden.
    void HideOthers();
    void ShowHidden();
    void MoveReticle(pel::Vec2 pixel);
    pel::Vec2 ScreenCentre() const;

    std::vector<pel::Ref<pel::render::MeshRenderer>> mHidden;
};

}  // namespace pel::app
