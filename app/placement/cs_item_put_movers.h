#pragma once

#include <string_view>

#include "app/items/cs_item_info.h"
#include "app/placement/cs_camera_raycast.h"
#include "app/voice/cs_se_manager_system.h"
#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/core/object.h"
#include "engine/math/math.h"

namespace pel::app {

// The arc every flight of an item follows: a cubic Hermite curve from start to end whose start
// tangent is the direction from `aimEnd` to start with its height replaced by `riseY`, turned
// 90° about the vertical, and whose end tangent is (0, endY, 0). Flights into the hand rise
// (2, 1); puts come down onto their target from above (−1, −1).
pel::Vec3 ItemArcPosition(pel::Vec3 start, pel::Vec3 end, pel::Vec3 aimEnd, float h, float riseY,
                          float endY);

// The scale an item takes when it is put down: its current collector scale once it has been
// put before, else its first-put scale (which makes its default scale the current one).
pel::Vec3 ItemPutScale(CsItemInfo& info);

// The shared shape of every put mover: a starting operation that finds its target on the
// centre ray, detaches the item and records start and end poses; a per-frame step that runs
// the drop arc in 1 / mMoveSpeed seconds and lands the item exactly on its end pose and
// parent. A target that vanishes mid-move sends the item back to where it was caught.
class CsItemPutMover : public pel::Component {
public:
    // Same order as the catch controllers: after the catch-and-put controller.
    static constexpr int kExecutionOrder = 20;
    static constexpr std::string_view cPutTargetObjE = "PutTargetObjE";

    void SetCameraRaycast(CsCameraRaycast* cameraRaycast);
    void SetSEManager_System(CsSEManager_System* se);
    // Back to NEUTRAL; the target and the end anchor are let go.
    void Reset();
    bool isProgressNEUTRAL() const { return mProgress == 0; }

    void onUpdate() final;
    void onDestroy() override;

    pel::Ref<CsCameraRaycast> mCameraRaycast;
    pel::Ref<CsSEManager_System> mSEsys;
    int mProgress = 0;
    float mT = 0;
    pel::Vec3 mPosS{0};
    pel::Vec3 mPosE{0};
    pel::Vec3 mScaS{1};
    pel::Vec3 mScaE{1};
    pel::Quat mRotS = pel::kIdentityRotation;
    pel::Quat mRotE = pel::kIdentityRotation;
    // The target found by the starting operation; cleared when the move ends or is cancelled.
    pel::Ref<pel::Object> mHitObj;
    // Where the item lands when the end anchor follows a moving target; may stay empty.
    pel::Ref<pel::Object> mPutTargetObjE;
    float mMoveSpeed = 1.2f;

protected:
    // Detaches the item (a scene root for the move, keeping its world pose) and records its
    // pose as the start.
    void BeginMove(int progress);
    // One frame of the move's parameter; returns the eased value, `ended` once it reached 1.
    float Advance(bool& ended);
    // Drop arc to the end pose at h; rotation and scale blended too unless `rotate` is off.
    void ApplyDrop(float h, bool rotate = true);
    // The same arc with the start tangent fixed from `tangentEnd`.
    void ApplyDrop(float h, pel::Vec3 tangentEnd, bool rotate);
    // Exactly the end pose, then under `parent` (the world root when null), target let go.
    void Land(pel::Object* parent, bool rotate = true);
    // The end anchor's pose now, when it is still there.
    void ReadEndAnchor(bool rotation);
    pel::Object* MakeEndAnchor(pel::Object* parent);
    void DestroyEndAnchor();
    // The target is set but destroyed or switched off.
    bool TargetLost() const;
    // The target vanished: back to where the item was caught, move over.
    void ReturnToStart();
    void Play(CsSEManager_System::eSESYS id);
    // The world root the item's catch controller knows; null without one.
    pel::Object* WorldRoot() const;
    CsItemInfo* Info() const { return object().getComponent<CsItemInfo>(); }

    virtual void Step() = 0;
};

// Onto a detected plane at the put marker; lands under the world root.
class CsItemAllControlPosARKitPlane : public CsItemPutMover {
public:
    enum ePROGRESS : int { NEUTRAL = 0, PUT_MOVE, _KIND };

    void SetTransformPutMarker(pel::Transform* trans);
    void SetTransRootPelmoraWorld(pel::Transform* trans);
    // Asks the centre ray for its target; the form with a target takes the one the caller
    // found (the catch-and-put controller asks the ray once for every mover).
    bool usePutMove();
    bool usePutMove(pel::Object* plane);
    bool isProgressPutMove() const { return mProgress == PUT_MOVE; }

    pel::Ref<pel::Object> mTransPutMarker;
    pel::Ref<pel::Object> mTransRootPelmoraWorld;

protected:
    void Step() override;
};

// Onto an ornament plate; lands under the bone the plate hangs on.
class CsItemAllControlPosOrnamentPlane : public CsItemPutMover {
public:
    enum ePROGRESS : int { NEUTRAL = 0, PUT_MOVE, _KIND };

    void SetTransformPutMarker(pel::Transform* trans);
    bool usePutMove();
    bool usePutMove(pel::Object* plate);
    bool isProgressPutMove() const { return mProgress == PUT_MOVE; }
    // The bone the plate hangs on; null when there is none.
    static pel::Object* GetPlaneParent(pel::Object* plate);

    pel::Ref<pel::Object> mTransPutMarker;

protected:
    void Step() override;
};

// A figure box onto the display net; lands under the net holder's parent.
class CsItemFigureBoxControlPosWireNet : public CsItemPutMover {
public:
    enum ePROGRESS : int { NEUTRAL = 0, PUT_MOVE, _KIND };
    static constexpr std::string_view cWireNetHoldPos = "WireNetHoldPos";

    void SetTransformWireNetHold(pel::Transform* trans);
    bool usePutMove();
    bool usePutMove(const CsCameraRaycast::RaycastHit& hit);
    bool isProgressPutMove() const { return mProgress == PUT_MOVE; }
    // The box faces away from the net's forward axis.
    static float TurnedYaw(float yaw) { return yaw <= 180 ? yaw + 180 : yaw - 180; }

    pel::Ref<pel::Object> mTransWireNetHold;

protected:
    void Step() override;

private:
    pel::Vec3 mTangentEnd{0};
};

// Onto a fitting point of a figure; lands under the fitting point's bone.
class CsItemEquipControlPosFigure : public CsItemPutMover {
public:
    enum ePROGRESS : int { NEUTRAL = 0, EQUIP_MOVE, EQUIP, _KIND };
    static constexpr std::string_view cEquipCollider = "EquipCollider";

    bool useEquipMove();
    bool useEquipMove(pel::Object* point);
    bool isProgressEquipMove() const { return mProgress == EQUIP_MOVE; }
    bool isProgressEquip() const { return mProgress == EQUIP; }
    // The bone a fitting point follows; null when there is none.
    static pel::Object* GetEquipParentTransform(pel::Object* point);

    pel::Ref<pel::Object> mHitObjParent;

protected:
    void Step() override;

private:
    bool FittingPointLost() const;
};

// A figure back into its own box: to the box's front point, then a straight slide inside,
// then the figure is removed.
class CsItemFigureControlReturnBox : public CsItemPutMover {
public:
    enum ePROGRESS : int {
        NEUTRAL = 0,
        MY_BOX_FRONT_MOVE,
        MY_BOX_FRONT,
        RETURN_BOX_MOVE,
        RETURN_BOX,
        _KIND,
    };

    void SetScaleMyBox(float x, float y, float z) { mScaleMyBox = {x, y, z}; }
    bool useMyBoxFrontMove();
    bool useMyBoxFrontMove(pel::Object* hit);
    bool isProgressMyBoxFrontMove() const { return mProgress == MY_BOX_FRONT_MOVE; }
    bool isProgressMyBoxFront() const { return mProgress == MY_BOX_FRONT; }
    bool isProgressReturnBoxMove() const { return mProgress == RETURN_BOX_MOVE; }
    bool isProgressReturnBox() const { return mProgress == RETURN_BOX; }

    pel::Ref<CsItemInfo> mMyItemInfo;

protected:
    void Step() override;

private:
    pel::Vec3 mScaleMyBox{0.1f};
};

// Into the destroy box: the item shrinks away and its copies go back to the item box.
class CsItemAllPosDestroy : public CsItemPutMover {
public:
    enum ePROGRESS : int { NEUTRAL = 0, PUT_MOVE, _KIND };
    static constexpr std::string_view cItemDestroyBox = "ItemDestroyBox";

    bool usePutMove();
    bool usePutMove(pel::Object* box);
    bool isProgressPutMove() const { return mProgress == PUT_MOVE; }

protected:
    void Step() override;
};

// An item rising 5 cm out of its item-box slot while tilting up from lying on its back.
class CsItemOrnamentPosAppear : public pel::Component {
public:
    static constexpr int kExecutionOrder = 20;
    enum ePROGRESS : int { NEUTRAL = 0, APPEAR, _KIND };

    bool useAppear();
    void Reset() { mProgress = NEUTRAL; }
    bool isProgressNEUTRAL() const { return mProgress == NEUTRAL; }
    bool isProgressAppear() const { return mProgress == APPEAR; }

    void onStart() override { useAppear(); }
    void onUpdate() override;

    ePROGRESS mProgress = NEUTRAL;
    float mT = 0;
    pel::Vec3 mPosS{0};
    pel::Vec3 mPosE{0};
    pel::Vec3 mScaS{0};
    pel::Vec3 mScaE{1};
    pel::Vec3 mRotS{0};
    pel::Vec3 mRotE{0};
    float mMoveSpeed = 1.2f;
};

}  // namespace pel::app
