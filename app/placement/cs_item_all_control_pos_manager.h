#pragma once

#include <vector>

#include "app/items/cs_item_info.h"
#include "app/items/cs_item_parts.h"
#include "app/items/cs_model_key_object.h"
#include "app/items/cs_pelmora_mode.h"
#include "app/placement/cs_ar_setup.h"
#include "app/placement/cs_camera_raycast.h"
#include "app/placement/cs_hold_item_query.h"
#include "app/placement/cs_item_all_control_pos_catch.h"
#include "app/placement/cs_item_put_movers.h"
#include "engine/core/handle.h"
#include "engine/physics/collider.h"

namespace pel::app {

// One per main scene: turns a 0.2 s press on an item into a catch, watches the carried item
// and, when it is let go, starts the mover of the target the reticle points at (or sends the
// item back). Answers what is carried for the reticle, the guides and the item box.
class CsItemAllControlPosManager : public CsHoldItemQuery {
public:
    // Before every catch controller and mover, in every frame: the release lasts one of their
    // steps.
    static constexpr int kExecutionOrder = 10;
    static constexpr float cPressTime = 0.2f;

    enum ePROGRESS : int {
        IDLE = 0,
        PRESSING,
        CATCHING,
        CARRYING,
        _KIND,
    };

    enum eRELEASE : int {
        RELEASE_EQUIP = 0,
        RELEASE_RETURN_BOX,
        RELEASE_WIRENET,
        RELEASE_DESTROY,
        RELEASE_ORNAMENT_PLANE,
        RELEASE_ARKIT_PLANE,
        RELEASE_REVERSE,
        _KIND_RELEASE,
    };
    // What the centre ray offers at the release, as the decision reads it.
    struct ReleaseView {
        bool equipCollider = false;
        bool ownBox = false;
        bool wireNet = false;
        bool destroyBox = false;
        bool ornamentPlane = false;
        bool arPlane = false;
    };
    // The ray asked once at the release: each mover's target, null when the ray does not show
    // it. The decision reads which are there; the mover that wins is handed its target.
    struct ReleaseTargets {
        pel::Object* equipCollider = nullptr;
        pel::Object* ownBox = nullptr;
        CsCameraRaycast::RaycastHit wireNet;
        pel::Object* destroyBox = nullptr;
        pel::Object* ornamentPlane = nullptr;
        pel::Object* arPlane = nullptr;

        ReleaseView View() const;
    };
    // The targets a released item of `kind` tries, in order; the first mover that accepts
    // wins, RELEASE_REVERSE when none does.
    static std::vector<eRELEASE> ReleaseOrder(CsItemInfo::eMODEL_TYPE kind,
                                              const ReleaseView& view);
    // What the centre ray offers now to the carried item; only while one is carried.
    ReleaseTargets FindReleaseTargets() const;

    bool isProgressNeutral() const override { return mProgress == IDLE; }
    CsItemInfo::eMODEL_TYPE GetHoldItemType() const override;
    pel::Object* GetHoldItemRoot() const override;
    bool isHoldItemTypeEquipment() const;
    CsItemEquipPartsFlg* GetCsItemEquipPartsFlg() const;

    // Makes `item`, which stands in the world already, catchable with this scene's
    // references.
    void SetupItem(pel::Object& item);

    void onUpdate() override;

    // ---- scene references ----
    pel::Ref<CsCameraRaycast> CameraRaycast;
    pel::Ref<CsARPointCloudSwitch> PointCloudSwitch;
    pel::Ref<pel::Object> PutMarkerParent;
    // Read only by SetupItem, for the items it wires.
    pel::Ref<pel::Object> RootPelmoraWorld;
    pel::Ref<pel::Object> PSCatch;
    pel::Ref<CsSEManager_System> SEManagerSys;
    pel::Ref<pel::Object> ScreenShot;

    // ---- state ----
    pel::Ref<pel::Object> mSelectRootModel;
    pel::Ref<CsPelmoraMode> mCSPelmoraMode;
    pel::Ref<CsItemInfo> mCSItemInfo;
    pel::Ref<CsItemEquipPartsFlg> mCsItemEquipPartsFlg;
    pel::Ref<CsModelKeyObject> mCsModelKeyObj;
    pel::Ref<CsItemAllControlPosCatch> mCSPosCatch;
    pel::Ref<CsItemAllControlPosARKitPlane> mCSPosARKitPlane;
    pel::Ref<CsItemAllControlPosOrnamentPlane> mCSPosOrnamentPlane;
    pel::Ref<CsItemAllPosDestroy> mCSPosDestroy;
    pel::Ref<CsItemFigureControlReturnBox> mCSFigureReturnBox;
    pel::Ref<CsItemEquipControlPosFigure> mCSEquipPutFigure;
    pel::Ref<CsItemFigureBoxControlPosWireNet> mCSFBoxPutWireNet;
    pel::Ref<CsItemOrnamentPosAppear> mCSOrnamentPosAppear;
    ePROGRESS mProgress = IDLE;
    float mCnt = 0;

private:
    void StepIdle();
    void StepPressing();
    void StepCatching();
    void StepCarrying();
    // Feature points off, put marker off, idle.
    void ResetProgress();
    void TakeComponents();
    bool AnyBusy() const;
    // Starts the mover of `target` on what the ray showed; false when it refuses.
    bool TryRelease(eRELEASE target, const ReleaseTargets& targets);
    void SetPutMarker(bool active);
    void ColliderOff();
    // The figure's touch colliders back on, each collider and each object of a collider
    // group as it was before the catch.
    void ColliderRestore();

    struct ColliderState {
        pel::Ref<pel::physics::Collider> collider;
        bool enabled;
    };
    struct HolderState {
        pel::Ref<pel::Object> holder;
        bool active;
    };
    std::vector<ColliderState> mColliderStates;
    std::vector<HolderState> mHolderStates;
    bool mCollidersOff = false;
};

}  // namespace pel::app
