#pragma once

#include <functional>
#include <vector>

#include "app/items/cs_item_info.h"
#include "app/placement/cs_camera_raycast.h"
#include "app/voice/cs_se_manager_system.h"
#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/core/object.h"
#include "engine/math/math.h"

namespace pel::app {

// On every catchable item: flies the item into the hand, keeps its hold point under the finger
// 0.1 m in front of the camera, detects taps and the release, and flies it back when the catch
// is undone.
//
// Tap event. While the item is held, lifting the finger and touching again within 0.3 s fires
// the tap event once. Whoever loads an item that reacts to taps (the still camera's photo, a
// sticker's paste, a figure box) subscribes with
//     catch.SetTapEventAddListener(*this, [this] { TakePhoto(); });
// The owner form drops the call once the owner is destroyed, so listeners never outlive the
// component that registered them; the returned id removes a listener early.
class CsItemAllControlPosCatch : public pel::Component {
public:
    // After the catch-and-put controller, which must see CATCH_FREE for the one step it lasts.
    static constexpr int kExecutionOrder = 20;
    static constexpr float cTouchOffTimeMax = 0.3f;
    // Metres in front of the camera where the hold point sits.
    static constexpr float cHoldDistance = 0.1f;
    static constexpr std::string_view cPutTargetObjS = "PutTargetObjS";

    enum ePROGRESS : int {
        NEUTRAL = 0,
        SELECT,
        CATCH_MOVE,
        CATCH_HOLD,
        CATCH_FREE,
        CATCH_REVERSE,
        _KIND,
    };

    using TapListenerId = int;

    CsItemAllControlPosCatch();

    void SetCameraRaycast(CsCameraRaycast* cameraRaycast);
    void SetTransformPlayerHold(pel::Transform* trans);
    void SetTransRootPelmoraWorld(pel::Transform* trans);
    void SetParticleSystemCatch(pel::Object* ps);
    void SetSEManager_System(CsSEManager_System* se);

    // Adds a call to the tap event; it runs on every tap while held.
    TapListenerId SetTapEventAddListener(std::function<void()> call);
    // The same, skipped and dropped once `owner` is destroyed.
    TapListenerId SetTapEventAddListener(pel::Component& owner, std::function<void()> call);
    void RemoveTapEventListener(TapListenerId id);
    int TapEventListenerCount() const { return static_cast<int>(mTapEvent.size()); }

    // The item's "PlayerHoldPos" child. Without one the item is held at its root, with a
    // warning, unless its look (which brings the point) is still being loaded: null then.
    static pel::Object* FindPlayerHold(pel::Object& item);

    // Refused while the item's collector scale is changing: the flight and the scale
    // animation would both write the item's scale.
    bool useCatch();
    void useReverse();
    void Reset() { mProgress = NEUTRAL; }
    // Flies the item back to where it was caught from its current pose (a put whose target
    // vanished mid-move); false when the start anchor is gone too.
    bool useReturnToStart();
    // A mover has landed the item: the start anchor is no longer needed.
    void PutDone() { DestroyStartAnchor(); }

    bool isProgressNEUTRAL() const { return mProgress == NEUTRAL; }
    bool isProgressSelect() const { return mProgress == SELECT; }
    bool isProgressCatchMove() const { return mProgress == CATCH_MOVE; }
    bool isProgressCatchHold() const { return mProgress == CATCH_HOLD; }
    bool isProgressCatchFree() const { return mProgress == CATCH_FREE; }
    bool isProgressCatchReverse() const { return mProgress == CATCH_REVERSE; }

    void onCreate() override;
    void onUpdate() override;
    void onDestroy() override;

    pel::Ref<CsCameraRaycast> mCameraRaycast;
    pel::Ref<pel::Object> mTransPlayerHold;
    pel::Ref<pel::Object> mTransRootPelmoraWorld;
    pel::Ref<pel::Object> mPSCatch;
    pel::Ref<CsSEManager_System> mSEsys;
    ePROGRESS mProgress = NEUTRAL;
    float mT = 0;
    pel::Vec3 mPosS{0};
    pel::Vec3 mPosE{0};
    pel::Vec3 mScaS{1};
    pel::Vec3 mScaE{1};
    pel::Quat mRotS = pel::kIdentityRotation;
    pel::Quat mRotE = pel::kIdentityRotation;
    pel::Ref<pel::Object> mOldParent;
    pel::Ref<pel::Object> mHoldTargetObjS;
    float mTouchTime = 0;
    float mMoveSpeed;
    float mTouchOffTime = 0;
    int mTouchProgress = 0;
    CsItemInfo::eMODEL_TYPE mModelType = CsItemInfo::DUMMY;

private:
    struct TapListener {
        TapListenerId id;
        bool owned;
        pel::Ref<pel::Component> owner;
        std::function<void()> call;
    };

    void StepSelect();
    void StepCatchMove();
    void StepCatchHold();
    void StepCatchFree();
    void StepCatchReverse();
    void InvokeTapEvent();
    // Where the item's root goes so that its hold point is under the first touch.
    bool HeldPosition(pel::Vec3& itemPosition, pel::Vec3& touchPoint) const;
    // The start anchor's pose now, or the stored one when the anchor is gone.
    void StartPose(pel::Vec3& pos, pel::Vec3& sca, pel::Quat& rot) const;
    // The flight between the start pose and the stored end pose at eased parameter h.
    void ApplyFlight(float h);
    void SetPlayerCatch(bool flg);
    void Play(CsSEManager_System::eSESYS id);
    void DestroyStartAnchor();
    // Back under the old parent (the world root when that is gone), exactly at the anchor.
    void ReturnToOldParent();

    std::vector<TapListener> mTapEvent;
    TapListenerId mNextTapId = 1;
};

}  // namespace pel::app
