#include "app/posing/cs_mode_pose_control_ik.h"

#include <algorithm>
#include <cmath>

#include "app/items/cs_item_info.h"
#include "app/placement/cs_item_all_transform_undo_redo.h"
#include "app/posing/cs_pose_file_query.h"
#include "app/ui/cs_ui_touch.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/render/camera.h"
#include "engine/render/renderers.h"

namespace pel::app {
namespace {

using pel::input::TouchPhase;

bool IsFinite(pel::Vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

CsItemAllTransformUndoRedo* UndoOf(const pel::Ref<pel::Object>& root) {
    const pel::Object* live = root.get();
    return live != nullptr ? live->getComponent<CsItemAllTransformUndoRedo>() : nullptr;
}

}  // namespace

pel::Vec3 CsModePoseControlIK::DragPoint(const pel::render::Camera& camera, pel::Vec2 pixel,
                                         float depth, pel::Vec3 current) {
    const pel::Ray ray = camera.screenPointToRay(pixel);
    const pel::Transform& eye = camera.object().transform();
    const pel::Vec3 forward = eye.forward();
    const float along = glm::dot(ray.direction, forward);
    if (!(std::fabs(along) > 1e-6f) || !(depth > 1e-6f)) {
        return current;
    }
    const float t = (depth - glm::dot(ray.origin - eye.position(), forward)) / along;
    const pel::Vec3 point = ray.pointAt(t);
    return std::isfinite(t) && IsFinite(point) ? point : current;
}

void CsModePoseControlIK::useUndo() {
    if (auto* undo = UndoOf(mRootObj)) {
        undo->useUndo();
    }
}

void CsModePoseControlIK::useRedo() {
    if (auto* undo = UndoOf(mRootObj)) {
        undo->useRedo();
    }
}

void CsModePoseControlIK::onUpdate() {
    mAutoSaveCnt = std::min(mAutoSaveCnt + world().time().deltaTime, mAutoSaveCntMax);
    if (mProgress == 0) {
        TryStart();
    } else {
        Drag();
    }
}

bool CsModePoseControlIK::CanStart() const {
    const CsHoldItemQuery* controller = ItemAllPosManager.get();
    if (controller != nullptr && controller->GetHoldItemType() != CsItemInfo::DUMMY) {
        return false;
    }
    pel::World& w = world();
    return w.service<pel::input::Input>().touchCount() == 1 &&
           !CsUITouch::IsPointerOverUIObject(w) &&
           (CsUITouch::IsFullTouchPhase(w, TouchPhase::Moved) ||
            CsUITouch::IsFullTouchPhase(w, TouchPhase::Stationary));
}

void CsModePoseControlIK::TryStart() {
    const CsCameraRaycast* ray = CameraRaycast.get();
    const pel::render::Camera* camera = pel::render::Camera::main(world());
    if (ray == nullptr || camera == nullptr || !CanStart()) {
        return;
    }
    pel::Object* guide = ray->GetAllHitObjectContains(cIKGuide);
    pel::Object* root = guide != nullptr ? ItemRootUtility::GetMyRoot(guide) : nullptr;
    if (root == nullptr) {
        return;
    }
    mObjGuide = pel::Ref<pel::Object>(guide);
    mRootObj = pel::Ref<pel::Object>(root);
    if (auto* undo = root->getComponent<CsItemAllTransformUndoRedo>()) {
        undo->ListAddS(*guide);
    }
    HideOthers();
    mDist = glm::length(guide->transform().position() - camera->object().transform().position());
    mPosS = world().service<pel::input::Input>().touches().front().position;
    mProgress = 1;
}

void CsModePoseControlIK::Drag() {
    pel::World& w = world();
    const auto& input = w.service<pel::input::Input>();
    pel::Object* guide = mObjGuide.get();
    if (guide == nullptr || input.touchCount() != 1 || CsUITouch::IsPointerOverUIObject(w) ||
        CsUITouch::IsFullTouchPhase(w, TouchPhase::Ended)) {
        End();
        return;
    }
    const pel::Vec2 point = input.touches().front().position - mPosS + ScreenCentre();
    if (const pel::render::Camera* camera = pel::render::Camera::main(w)) {
        pel::Transform& handle = guide->transform();
        handle.setPosition(DragPoint(*camera, point, mDist, handle.position()));
    }
    MoveReticle(point);
}

void CsModePoseControlIK::End() {
    mProgress = 0;
    pel::Object* root = mRootObj.get();
    pel::Object* guide = mObjGuide.get();
    if (root != nullptr) {
        if (auto* undo = root->getComponent<CsItemAllTransformUndoRedo>(); undo && guide) {
            undo->ListAddE(*guide);
        }
        if (auto* poses = root->getComponent<CsPoseFileQuery>()) {
            ShowHidden();
            if (mAutoSaveCnt >= mAutoSaveCntMax) {
                poses->Save_UserFile_Pose(cAutoSavePoseName, cAutoSaveFileName);
                mAutoSaveCnt = 0;
            }
        }
    }
    MoveReticle(ScreenCentre());
}

void CsModePoseControlIK::HideOthers() {
    mHidden.clear();
    const pel::Object* root = mRootObj.get();
    const auto* poses = root != nullptr ? root->getComponent<CsPoseFileQuery>() : nullptr;
    if (poses == nullptr) {
        return;
    }
    for (const auto& handle : poses->GetIKGuideHead()) {
        pel::Object* live = handle.get();
        if (live == nullptr || live == mObjGuide.get() || !live->activeSelf()) {
            continue;
        }
        auto* renderer = live->getComponent<pel::render::MeshRenderer>();
        if (renderer != nullptr && renderer->enabled()) {
            renderer->setEnabled(false);
            mHidden.push_back(pel::Ref<pel::render::MeshRenderer>(renderer));
        }
    }
}

void CsModePoseControlIK::ShowHidden() {
    for (const auto& renderer : mHidden) {
        if (pel::render::MeshRenderer* live = renderer.get()) {
            live->setEnabled(true);
        }
    }
    mHidden.clear();
}

void CsModePoseControlIK::MoveReticle(pel::Vec2 pixel) {
    if (pel::ui::Image* reticle = Reticle.get()) {
        pel::Transform& t = reticle->object().transform();
        t.setPosition({pixel.x, pixel.y, t.position().z});
    }
}

pel::Vec2 CsModePoseControlIK::ScreenCentre() const {
    return world().service<pel::input::Input>().screenSize() * 0.5f;
}

}  // namespace pel::app
