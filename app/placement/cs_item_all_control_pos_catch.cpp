/*
 * Lets the player pick up an item with a held finger, carry it before the camera, and let it go or
 * send it back. onUpdate runs one step per frame according to mProgress: useCatch arms SELECT,
 * CATCH_MOVE flies the item to the hand while mT rises to 1, CATCH_HOLD follows the finger, and a
 * release passes through CATCH_FREE to NEUTRAL. CATCH_REVERSE plays the flight backwards until mT
 * is 0. A separate anchor object marks the starting pose; it survives a release, which is what
 * allows useReturnToStart later.
 */
#include "app/placement/cs_item_all_control_pos_catch.h"

#include <algorithm>

#include "app/placement/cs_item_put_movers.h"
#include "app/placement/cs_mode_figure_control.h"
#include "app/placement/cs_system_item_model.h"
#include "app/ui/brel_math.h"
#include "app/ui/cs_ui_touch.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/render/camera.h"

namespace pel::app {
namespace {

using TouchPhase = pel::input::TouchPhase;

bool anyTouch(pel::World& world, TouchPhase phase) {
    return CsUITouch::IsFullTouchPhase(world, phase);
}

// A touch that has only just begun counts as neither held nor ended, so a press takes effect once
// it rests or moves.
bool fingerHeld(pel::World& world) {
    return anyTouch(world, TouchPhase::Stationary) || anyTouch(world, TouchPhase::Moved);
}

// A touch the platform cancelled ends the press as a lifted finger would.
bool fingerEnded(pel::World& world) {
    return anyTouch(world, TouchPhase::Ended) || anyTouch(world, TouchPhase::Canceled);
}

pel::Ref<pel::Object> refOf(pel::Transform* trans) {
    return trans != nullptr ? trans->object().selfRef() : pel::Ref<pel::Object>();
}

}  // namespace

CsItemAllControlPosCatch::CsItemAllControlPosCatch() : mMoveSpeed(1.2f) {}

void CsItemAllControlPosCatch::SetCameraRaycast(CsCameraRaycast* cameraRaycast) {
    mCameraRaycast = pel::Ref<CsCameraRaycast>(cameraRaycast);
}
void CsItemAllControlPosCatch::SetTransformPlayerHold(pel::Transform* trans) {
    mTransPlayerHold = refOf(trans);
}
void CsItemAllControlPosCatch::SetTransRootPelmoraWorld(pel::Transform* trans) {
    mTransRootPelmoraWorld = refOf(trans);
}
void CsItemAllControlPosCatch::SetParticleSystemCatch(pel::Object* ps) {
    mPSCatch = ps != nullptr ? ps->selfRef() : pel::Ref<pel::Object>();
}
void CsItemAllControlPosCatch::SetSEManager_System(CsSEManager_System* se) {
    mSEsys = pel::Ref<CsSEManager_System>(se);
}

CsItemAllControlPosCatch::TapListenerId CsItemAllControlPosCatch::SetTapEventAddListener(
    std::function<void()> call) {
    // Without an owner the entry stays until it is removed by its id.
    mTapEvent.push_back({mNextTapId, false, {}, std::move(call)});
    return mNextTapId++;
}

CsItemAllControlPosCatch::TapListenerId CsItemAllControlPosCatch::SetTapEventAddListener(
    pel::Component& owner, std::function<void()> call) {
    // The owner's reference ends the listener's life: once the owner is gone, the next
    // InvokeTapEvent drops the entry.
    mTapEvent.push_back({mNextTapId, true, owner.selfRef<pel::Component>(), std::move(call)});
    return mNextTapId++;
}

void CsItemAllControlPosCatch::RemoveTapEventListener(TapListenerId id) {
    std::erase_if(mTapEvent, [id](const TapListener& l) { return l.id == id; });
}

void CsItemAllControlPosCatch::InvokeTapEvent() {
    std::erase_if(mTapEvent, [](const TapListener& l) { return l.owned && !l.owner; });
    // A listener may add or remove listeners: call the ones present now.
    const std::vector<TapListener> listeners = mTapEvent;
    for (const TapListener& listener : listeners) {
        // Tested again because an earlier listener in this round may have destroyed the owner. A
        // listener removed during the round is still called, since the loop runs over the copy.
        if (!listener.owned || listener.owner) {
            listener.call();
        }
    }
}

pel::Object* CsItemAllControlPosCatch::FindPlayerHold(pel::Object& item) {
    if (pel::Object* point = item.findChild(CsItemInfo::cPlayerHoldPos)) {
        return point;
    }
    // While the model is pending there is no hold point to give. HeldPosition then uses the item's
    // own position until one is set.
    if (auto* model = item.getComponent<CsSystemItemModel>(); model && model->isModelPending()) {
        return nullptr;
    }
    auto* info = item.getComponent<CsItemInfo>();
    return info != nullptr ? info->PlayerHoldPos() : nullptr;
}

bool CsItemAllControlPosCatch::useCatch() {
    // Refused during any other step and while this item is being scaled. Success only arms the
    // catch; StepSelect starts it when it sees a held finger.
    if (mProgress != NEUTRAL || CsModeFigureControlScaSize::IsScalingItem(object())) {
        return false;
    }
    mTouchTime = 0;
    mProgress = SELECT;
    return true;
}

void CsItemAllControlPosCatch::useReverse() {
    // mT and the end pose are kept, so a flight interrupted at 0.4 goes back from 0.4.
    mProgress = CATCH_REVERSE;
}

bool CsItemAllControlPosCatch::useReturnToStart() {
    // Needs the anchor left by an earlier catch; after a completed return it is gone and this
    // gives false.
    if (mProgress != NEUTRAL || !mHoldTargetObjS) {
        return false;
    }
    // The present pose becomes the far end of the flight, and mT = 1 starts the return from there.
    mPosE = transform().position();
    mScaE = transform().localScale();
    mRotE = transform().rotation();
    mT = 1;
    mProgress = CATCH_REVERSE;
    return true;
}

void CsItemAllControlPosCatch::onCreate() {
    // A hold point set before creation is kept.
    if (!mTransPlayerHold) {
        mTransPlayerHold = pel::Ref<pel::Object>(FindPlayerHold(object()));
    }
}

void CsItemAllControlPosCatch::onDestroy() {
    // The anchor is a sibling of the item, not a child, so it would otherwise outlive it.
    DestroyStartAnchor();
}

void CsItemAllControlPosCatch::onUpdate() {
    switch (mProgress) {
        case SELECT:
            StepSelect();
            break;
        case CATCH_MOVE:
            StepCatchMove();
            break;
        case CATCH_HOLD:
            StepCatchHold();
            break;
        case CATCH_FREE:
            StepCatchFree();
            break;
        case CATCH_REVERSE:
            StepCatchReverse();
            break;
        default:
            break;
    }
}

void CsItemAllControlPosCatch::StepSelect() {
    pel::World& w = world();
    if (fingerHeld(w)) {
        mTouchTime += w.time().deltaTime;
        // An anchor from an earlier catch may still exist, because a plain release keeps it.
        DestroyStartAnchor();
        // Created under the item's own parent with the same local pose. If that parent moves
        // during the carry, the anchor moves along and the item returns to the right spot.
        pel::Object* anchor = w.createObject(std::string(cPutTargetObjS), object().parent());
        anchor->transform().setLocalPose(transform().localPosition(), transform().localRotation(),
                                         transform().localScale());
        mHoldTargetObjS = anchor->selfRef();
        // The end starts out equal to the start, so a flight without a usable touch position has a
        // defined target.
        mPosS = mPosE = anchor->transform().position();
        mScaS = anchor->transform().lossyScale();
        CsItemInfo* info = object().getComponent<CsItemInfo>();
        // Read without making the hand-held scale the item's current one: a put-back item
        // keeps its collector scale.
        mScaE = info != nullptr ? info->GetModelSizeTypeScale(CsItemInfo::SIZEPLAYERHOLD)
                                : transform().localScale();
        mRotS = mRotE = anchor->transform().rotation();
        mModelType = info != nullptr ? info->ModelType : CsItemInfo::DUMMY;
        // The parent has to be noted before the item moves under the world root in the next step.
        mOldParent =
            object().parent() != nullptr ? object().parent()->selfRef() : pel::Ref<pel::Object>();
        object().setParent(mTransRootPelmoraWorld.get(), true);
        Play(CsSEManager_System::eSESYS::FIGUREFLYNEAR00);
        mT = 0;
        mProgress = CATCH_MOVE;
    } else if (fingerEnded(w)) {
        mTouchTime = 0;
        mProgress = NEUTRAL;
    }
}

void CsItemAllControlPosCatch::StartPose(pel::Vec3& pos, pel::Vec3& sca, pel::Quat& rot) const {
    // The anchor's present pose is preferred over the stored one, since its parent may have moved.
    // The stored values serve if the anchor was destroyed, for example together with its parent.
    if (mHoldTargetObjS) {
        pos = mHoldTargetObjS->transform().position();
        sca = mHoldTargetObjS->transform().lossyScale();
        rot = mHoldTargetObjS->transform().rotation();
    } else {
        pos = mPosS;
        sca = mScaS;
        rot = mRotS;
    }
}

bool CsItemAllControlPosCatch::HeldPosition(pel::Vec3& itemPosition, pel::Vec3& touchPoint) const {
    pel::World& w = world();
    const auto& touches = w.service<pel::input::Input>().touches();
    pel::render::Camera* camera = pel::render::Camera::main(w);
    // Both outputs stay untouched on failure, so callers keep their last values.
    if (touches.empty() || camera == nullptr) {
        return false;
    }
    const pel::Vec2 at = touches.front().position;
    touchPoint = pel::screenToWorldPoint(camera->view(), {at.x, at.y, cHoldDistance});
    const pel::Vec3 hold =
        mTransPlayerHold ? mTransPlayerHold->transform().position() : transform().position();
    // Shifts the item so that its hold point, not its origin, lies at the touch. With the item at
    // height 0, the hold point at 0.1 and the touch at 1, the item goes to 0.9.
    itemPosition = touchPoint - (hold - transform().position());
    return true;
}

// Places the item on its path for both directions: h = 0 is the start pose, h = 1 the pose in the
// hand.
void CsItemAllControlPosCatch::ApplyFlight(float h) {
    pel::Vec3 pos;
    pel::Vec3 sca;
    pel::Quat rot;
    StartPose(pos, sca, rot);
    transform().setPosition(ItemArcPosition(pos, mPosE, mPosE, h, 2, 1));
    transform().setLocalScale(pel::lerp(sca, mScaE, h));
    transform().setRotation(pel::nlerp(rot, mRotE, h));
}

void CsItemAllControlPosCatch::StepCatchMove() {
    pel::World& w = world();
    // Lifting the finger early turns the flight round from the current mT.
    if (fingerEnded(w)) {
        mProgress = CATCH_REVERSE;
        return;
    }
    mT = advanceParameter(mT, w.time().deltaTime, mMoveSpeed);
    pel::Vec3 touchPoint{0};
    // Read anew each frame, so the end of the flight follows a moving finger.
    HeldPosition(mPosE, touchPoint);
    pel::render::Camera* camera = pel::render::Camera::main(w);
    if (camera != nullptr) {
        // The item's forward axis is turned against the camera's, so it points back at the viewer.
        mRotE = pel::lookRotation(-camera->transform().forward());
    }
    ApplyFlight(smooth(mT));
    if (mT < 1) {
        return;
    }
    if (camera != nullptr) {
        // As the camera's child the item moves and turns with it while it is held; its world pose
        // is kept at the change.
        object().setParent(&camera->object(), true);
    }
    SetPlayerCatch(true);
    if (mPSCatch) {
        // Switching the effect on again restarts it at the hand.
        mPSCatch->transform().setPosition(touchPoint);
        mPSCatch->setActive(false);
        mPSCatch->setActive(true);
    }
    Play(CsSEManager_System::eSESYS::FIGURECHATCH00);
    mTouchOffTime = 0;
    mTouchProgress = 0;
    mProgress = CATCH_HOLD;
}

void CsItemAllControlPosCatch::StepCatchHold() {
    pel::World& w = world();
    const bool cancelled = anyTouch(w, TouchPhase::Canceled);
    if (fingerHeld(w)) {
        mTouchOffTime = 0;
        // A tap is a short lift followed by a new touch. The first frame without a finger sets 1,
        // its return sets 2 and fires the event, and 2 prevents a repeat while the finger stays
        // down.
        if (mTouchProgress == 1) {
            mTouchProgress = 2;
            InvokeTapEvent();
        }
    } else {
        // After a tap the first frame without a finger goes from 2 to 0 and the second to 1, so
        // the next tap needs two such frames.
        mTouchProgress = mTouchProgress == 2 ? 0 : 1;
        mTouchOffTime += w.time().deltaTime;
        // A touch the platform cancelled lets the item go at once: no finger will come back.
        if (mTouchOffTime > cTouchOffTimeMax || cancelled) {
            mTouchOffTime = 0;
            mTouchProgress = 0;
            mPosE = transform().position();
            mScaE = transform().localScale();
            mRotE = transform().rotation();
            mProgress = CATCH_FREE;
            return;
        }
    }
    pel::Vec3 itemPosition;
    pel::Vec3 touchPoint;
    if (HeldPosition(itemPosition, touchPoint)) {
        transform().setPosition(itemPosition);
        transform().setLocalScale(mScaE);
        // The item turns with the camera, so its rotation is recorded each frame for a later
        // reverse flight to begin from.
        mRotE = transform().rotation();
    }
}

void CsItemAllControlPosCatch::StepCatchFree() {
    SetPlayerCatch(false);
    mProgress = NEUTRAL;
}

void CsItemAllControlPosCatch::StepCatchReverse() {
    // At the speed of 1.2 set in the constructor, a full return takes 1/1.2, or about 0.83
    // seconds. The floor of 0 lets the last frame apply the start pose exactly.
    mT = std::max(mT - world().time().deltaTime * mMoveSpeed, 0.0f);
    ApplyFlight(smooth(mT));
    if (mT > 0) {
        return;
    }
    // Must run before the anchor is destroyed, because it copies the anchor's local pose.
    ReturnToOldParent();
    DestroyStartAnchor();
    // Every path that ends a catch clears the carried flag.
    SetPlayerCatch(false);
    mProgress = NEUTRAL;
}

void CsItemAllControlPosCatch::ReturnToOldParent() {
    // If the old parent has been destroyed meanwhile, the item goes to the world root.
    pel::Object* parent = mOldParent ? mOldParent.get() : mTransRootPelmoraWorld.get();
    if (mHoldTargetObjS && mHoldTargetObjS->parent() == parent) {
        // Exactly where it was, in its parent's own terms.
        object().setParent(parent, false);
        const pel::Transform& at = mHoldTargetObjS->transform();
        transform().setLocalPose(at.localPosition(), at.localRotation(), at.localScale());
    } else {
        // With no anchor under that parent, the item keeps the world pose in which the flight
        // ended.
        object().setParent(parent, true);
    }
    mOldParent = {};
}

void CsItemAllControlPosCatch::SetPlayerCatch(bool flg) {
    // Reaches the items fitted onto this one as well, so the whole group shares the carried state.
    for (CsItemInfo* info : object().getComponentsInChildren<CsItemInfo>()) {
        info->SetPlayerCatch(flg);
    }
}

void CsItemAllControlPosCatch::Play(CsSEManager_System::eSESYS id) {
    if (mSEsys) {
        mSEsys->Play(id);
    }
}

void CsItemAllControlPosCatch::DestroyStartAnchor() {
    if (mHoldTargetObjS) {
        mHoldTargetObjS->destroy();
    }
    // With the reference cleared, StartPose falls back to the stored pose and useReturnToStart
    // refuses.
    mHoldTargetObjS = {};
}

}  // namespace pel::app
