#include "app/placement/cs_item_all_control_pos_manager.h"

#include <algorithm>
#include <initializer_list>

#include "app/items/cs_model_collider_manager.h"
#include "app/placement/cs_mode_figure_control.h"
#include "app/placement/item_assembly.h"
#include "app/ui/cs_ui_touch.h"
#include "engine/core/layers.h"
#include "engine/core/log.h"
#include "engine/core/world.h"

namespace pel::app {
namespace {

using Kind = CsItemInfo::eMODEL_TYPE;
using TouchPhase = pel::input::TouchPhase;

bool isOneOf(Kind kind, std::initializer_list<Kind> kinds) {
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// Carried kinds that are never put down by the marker: they are fitted, hung or handled.
bool isMarkerless(Kind kind) {
    return isOneOf(kind, {CsItemInfo::EQUIPMENT, CsItemInfo::SPLAY, CsItemInfo::BINDER,
                          CsItemInfo::CAMERA_SS, CsItemInfo::FIGURE_BOX});
}

template <class T>
pel::Ref<T> refOn(pel::Object& object) {
    T* component = object.getComponent<T>();
    return component != nullptr ? component->template selfRef<T>() : pel::Ref<T>();
}

}  // namespace

std::vector<CsItemAllControlPosManager::eRELEASE> CsItemAllControlPosManager::ReleaseOrder(
    Kind kind, const ReleaseView& view) {
    std::vector<eRELEASE> order;
    if (view.equipCollider && isOneOf(kind, {CsItemInfo::FIGURE, CsItemInfo::ORNAMENT,
                                             CsItemInfo::EQUIPMENT, CsItemInfo::SEAL})) {
        order.push_back(RELEASE_EQUIP);
    }
    if (view.ownBox && kind == CsItemInfo::FIGURE) {
        order.push_back(RELEASE_RETURN_BOX);
    }
    if (view.wireNet && kind == CsItemInfo::FIGURE_BOX) {
        order.push_back(RELEASE_WIRENET);
    }
    if (view.destroyBox && isOneOf(kind, {CsItemInfo::ORNAMENT, CsItemInfo::EQUIPMENT,
                                          CsItemInfo::SEAL, CsItemInfo::FIGURE_BOX})) {
        order.push_back(RELEASE_DESTROY);
    }
    if (view.ornamentPlane) {
        if (isOneOf(kind, {CsItemInfo::FIGURE, CsItemInfo::ORNAMENT, CsItemInfo::SEAL})) {
            order.push_back(RELEASE_ORNAMENT_PLANE);
        } else if (isOneOf(kind, {CsItemInfo::WIRENET, CsItemInfo::ITEM_BOX})) {
            // The net and the item box never stand on a plate.
            order.push_back(RELEASE_REVERSE);
            return order;
        }
    }
    if (view.arPlane && isOneOf(kind, {CsItemInfo::FIGURE, CsItemInfo::ORNAMENT, CsItemInfo::SEAL,
                                       CsItemInfo::WIRENET, CsItemInfo::ITEM_BOX})) {
        order.push_back(RELEASE_ARKIT_PLANE);
    }
    order.push_back(RELEASE_REVERSE);
    return order;
}

Kind CsItemAllControlPosManager::GetHoldItemType() const {
    return mProgress == CARRYING && mCSItemInfo ? mCSItemInfo->ModelType : CsItemInfo::DUMMY;
}

pel::Object* CsItemAllControlPosManager::GetHoldItemRoot() const {
    // From the start of the flight: the item in the air must not stand in the ray's way.
    return mProgress >= CATCHING ? mSelectRootModel.get() : nullptr;
}

bool CsItemAllControlPosManager::isHoldItemTypeEquipment() const {
    return isOneOf(GetHoldItemType(), {CsItemInfo::FIGURE, CsItemInfo::ORNAMENT,
                                       CsItemInfo::EQUIPMENT, CsItemInfo::SEAL});
}

CsItemEquipPartsFlg* CsItemAllControlPosManager::GetCsItemEquipPartsFlg() const {
    return mProgress == CARRYING ? mCsItemEquipPartsFlg.get() : nullptr;
}

void CsItemAllControlPosManager::SetupItem(pel::Object& item) {
    pel::Object* taker = ScreenShot.get();
    AssembleCatchableItem(
        item, ItemCreator::PlacedInWorld,
        {.cameraRaycast = CameraRaycast.get(),
         .itemAllCtlPosManager = this,
         .rootPelmoraWorld = RootPelmoraWorld.get(),
         .psCatch = PSCatch.get(),
         .putMarkerParent = PutMarkerParent.get(),
         .seManager = SEManagerSys.get(),
         .screenShot = taker != nullptr ? taker->getComponent<TakeScreenShot>() : nullptr});
}

void CsItemAllControlPosManager::onUpdate() {
    switch (mProgress) {
        case IDLE:
            StepIdle();
            break;
        case PRESSING:
            StepPressing();
            break;
        case CATCHING:
            StepCatching();
            break;
        case CARRYING:
            StepCarrying();
            break;
        case _KIND:
            break;
    }
}

void CsItemAllControlPosManager::StepIdle() {
    pel::World& w = world();
    if (!CameraRaycast || !CsUITouch::IsFullTouchPhase(w, TouchPhase::Began)) {
        return;
    }
    pel::Object* nearest = CameraRaycast->GetNearHitObject();
    if (nearest != nullptr && pel::layers::name(nearest->layer()) == "UI") {
        return;
    }
    if (CameraRaycast->GetAllHitObjectContains("IKGuide") != nullptr) {
        return;
    }
    pel::Object* item = CameraRaycast->GetHitObjectItemModel();
    if (item == nullptr) {
        return;
    }
    mSelectRootModel = item->selfRef();
    if (auto* appear = item->getComponent<CsModeFigureControlAppear>()) {
        if (!appear->isProgressAPPEAR()) {
            return;
        }
    }
    if (CsModeFigureControlScaSize::IsScalingItem(*item)) {
        return;
    }
    auto* mode = item->getComponent<CsPelmoraMode>();
    if (mode == nullptr || !mode->isNORMAL()) {
        return;
    }
    mCSPelmoraMode = mode->selfRef<CsPelmoraMode>();
    mCnt = cPressTime;
    mProgress = PRESSING;
}

void CsItemAllControlPosManager::TakeComponents() {
    pel::Object& item = *mSelectRootModel;
    mCSItemInfo = refOn<CsItemInfo>(item);
    mCsModelKeyObj = refOn<CsModelKeyObject>(item);
    mCsItemEquipPartsFlg = refOn<CsItemEquipPartsFlg>(item);
    mCSPosCatch = refOn<CsItemAllControlPosCatch>(item);
    mCSPosARKitPlane = refOn<CsItemAllControlPosARKitPlane>(item);
    mCSPosOrnamentPlane = refOn<CsItemAllControlPosOrnamentPlane>(item);
    mCSPosDestroy = refOn<CsItemAllPosDestroy>(item);
    mCSFigureReturnBox = refOn<CsItemFigureControlReturnBox>(item);
    mCSEquipPutFigure = refOn<CsItemEquipControlPosFigure>(item);
    mCSFBoxPutWireNet = refOn<CsItemFigureBoxControlPosWireNet>(item);
    mCSOrnamentPosAppear = refOn<CsItemOrnamentPosAppear>(item);
}

bool CsItemAllControlPosManager::AnyBusy() const {
    const CsItemPutMover* movers[] = {mCSPosARKitPlane.get(),  mCSPosOrnamentPlane.get(),
                                      mCSPosDestroy.get(),     mCSFigureReturnBox.get(),
                                      mCSEquipPutFigure.get(), mCSFBoxPutWireNet.get()};
    for (const CsItemPutMover* mover : movers) {
        if (mover != nullptr && !mover->isProgressNEUTRAL()) {
            return true;
        }
    }
    return (mCSPosCatch && !mCSPosCatch->isProgressNEUTRAL()) ||
           (mCSOrnamentPosAppear && !mCSOrnamentPosAppear->isProgressNEUTRAL());
}

void CsItemAllControlPosManager::StepPressing() {
    pel::World& w = world();
    if (!CsUITouch::IsFullTouchPhase(w, TouchPhase::Moved) &&
        !CsUITouch::IsFullTouchPhase(w, TouchPhase::Stationary)) {
        mProgress = IDLE;
        return;
    }
    mCnt -= w.time().deltaTime;
    if (mCnt > 0) {
        return;
    }
    if (!mSelectRootModel || CameraRaycast->GetHitObjectItemModel() != mSelectRootModel.get()) {
        mProgress = IDLE;
        return;
    }
    TakeComponents();
    if (!mCSItemInfo) {
        return;
    }
    if (mCSItemInfo->ModelType == CsItemInfo::WIRENET &&
        (CameraRaycast->GetAllHitObjectContains("M_Box") != nullptr ||
         CameraRaycast->GetAllHitObjectContains("M_spray_fix") != nullptr)) {
        return;
    }
    if (AnyBusy()) {
        return;
    }
    if (mCSPosCatch) {
        mCSPosCatch->useCatch();
    }
    mProgress = CATCHING;
}

void CsItemAllControlPosManager::StepCatching() {
    if (!mCSPosCatch || mCSPosCatch->isProgressNEUTRAL() || mCSPosCatch->isProgressCatchReverse()) {
        ResetProgress();
        return;
    }
    if (!mCSPosCatch->isProgressCatchHold()) {
        return;
    }
    ColliderOff();
    if (!isMarkerless(mCSItemInfo->ModelType)) {
        if (PointCloudSwitch) {
            PointCloudSwitch->PointCloudOn();
        }
        SetPutMarker(true);
    }
    mProgress = CARRYING;
}

void CsItemAllControlPosManager::StepCarrying() {
    if (!mCSPosCatch || mCSPosCatch->isProgressNEUTRAL() || !mCSItemInfo) {
        ColliderRestore();
        ResetProgress();
        return;
    }
    const Kind kind = mCSItemInfo->ModelType;
    if (isMarkerless(kind)) {
        SetPutMarker(false);
    } else if (isOneOf(kind, {CsItemInfo::FIGURE, CsItemInfo::ORNAMENT, CsItemInfo::SEAL})) {
        SetPutMarker(CameraRaycast->GetAllHitObject(CsItemEquipControlPosFigure::cEquipCollider) ==
                     nullptr);
    }
    if (!mCSPosCatch->isProgressCatchFree()) {
        return;
    }
    // Decide on the ray cast while the figure's own colliders were still off.
    const ReleaseTargets targets = FindReleaseTargets();
    for (eRELEASE target : ReleaseOrder(kind, targets.View())) {
        if (TryRelease(target, targets)) {
            break;
        }
    }
    ColliderRestore();
    ResetProgress();
}

CsItemAllControlPosManager::ReleaseView CsItemAllControlPosManager::ReleaseTargets::View() const {
    return {.equipCollider = equipCollider != nullptr,
            .ownBox = ownBox != nullptr,
            .wireNet = wireNet.collider.get() != nullptr,
            .destroyBox = destroyBox != nullptr,
            .ornamentPlane = ornamentPlane != nullptr,
            .arPlane = arPlane != nullptr};
}

CsItemAllControlPosManager::ReleaseTargets CsItemAllControlPosManager::FindReleaseTargets() const {
    ReleaseTargets view;
    const CsCameraRaycast& ray = *CameraRaycast;
    view.equipCollider = ray.GetAllHitObject(CsItemEquipControlPosFigure::cEquipCollider);
    pel::Object* box = mCSItemInfo->ModelBoxObject();
    view.ownBox = box != nullptr && ray.GetHitObjectItemModel() == box ? box : nullptr;
    view.wireNet = ray.GetNearHitInfoWireNetPutCollider();
    view.destroyBox = ray.GetAllHitObject(CsItemAllPosDestroy::cItemDestroyBox);
    view.ornamentPlane = ray.GetAllHitObjectOrnamentPlane();
    view.arPlane = ray.GetAllHitObjectARKitPlane();
    return view;
}

bool CsItemAllControlPosManager::TryRelease(eRELEASE target, const ReleaseTargets& view) {
    switch (target) {
        case RELEASE_EQUIP:
            return mCSEquipPutFigure && mCSEquipPutFigure->useEquipMove(view.equipCollider);
        case RELEASE_RETURN_BOX:
            return mCSFigureReturnBox && mCSFigureReturnBox->useMyBoxFrontMove(view.ownBox);
        case RELEASE_WIRENET:
            return mCSFBoxPutWireNet && mCSFBoxPutWireNet->usePutMove(view.wireNet);
        case RELEASE_DESTROY:
            return mCSPosDestroy && mCSPosDestroy->usePutMove(view.destroyBox);
        case RELEASE_ORNAMENT_PLANE:
            return mCSPosOrnamentPlane && mCSPosOrnamentPlane->usePutMove(view.ornamentPlane);
        case RELEASE_ARKIT_PLANE:
            return mCSPosARKitPlane && mCSPosARKitPlane->usePutMove(view.arPlane);
        case RELEASE_REVERSE:
        case _KIND_RELEASE:
            break;
    }
    mCSPosCatch->useReverse();
    return true;
}

void CsItemAllControlPosManager::ResetProgress() {
    if (PointCloudSwitch) {
        PointCloudSwitch->PointCloudOff();
    }
    SetPutMarker(false);
    mProgress = IDLE;
}

void CsItemAllControlPosManager::SetPutMarker(bool active) {
    if (PutMarkerParent) {
        PutMarkerParent->setActive(active);
    }
}

void CsItemAllControlPosManager::ColliderOff() {
    if (!mCsModelKeyObj || !mSelectRootModel) {
        return;
    }
    mColliderStates.clear();
    for (pel::physics::Collider* c :
         mSelectRootModel->getComponentsInChildren<pel::physics::Collider>(true)) {
        mColliderStates.push_back({c->selfRef<pel::physics::Collider>(), c->enabled()});
    }
    // Switching a group on activates all of its objects, also those that were off before.
    mHolderStates.clear();
    for (CsModelColliderManager* group : mCsModelKeyObj->ActiveColliderManagers()) {
        for (const pel::Ref<pel::Object>& holder : group->Colliders()) {
            if (holder) {
                mHolderStates.push_back({holder, holder->activeSelf()});
            }
        }
    }
    mCsModelKeyObj->ModelColliderOff_AllHierarchy();
    mCollidersOff = true;
}

void CsItemAllControlPosManager::ColliderRestore() {
    if (!mCollidersOff) {
        return;
    }
    mCollidersOff = false;
    if (mCsModelKeyObj) {
        mCsModelKeyObj->ModelColliderOn_AllHierarchy();
    }
    for (const HolderState& state : mHolderStates) {
        if (state.holder) {
            state.holder->setActive(state.active);
        }
    }
    for (const ColliderState& state : mColliderStates) {
        if (state.collider) {
            state.collider->setEnabled(state.enabled);
        }
    }
    mHolderStates.clear();
    mColliderStates.clear();
}

}  // namespace pel::app
