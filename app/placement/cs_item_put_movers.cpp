#include "app/placement/cs_item_put_movers.h"

#include "app/placement/cs_bone_holder.h"
#include "app/placement/cs_item_all_control_pos_catch.h"
#include "app/ui/brel_math.h"
#include "engine/core/log.h"
#include "engine/core/world.h"

namespace pel::app {
namespace {

bool alive(const pel::Ref<pel::Object>& object) {
    return object && object->activeInHierarchy();
}

// The bone a rig component hung `holder` on; null when it carries none.
pel::Object* boneOf(pel::Object* holder) {
    auto* bone = holder != nullptr ? holder->getComponent<CsBoneHolder>() : nullptr;
    return bone != nullptr ? bone->ParentBone() : nullptr;
}

}  // namespace

pel::Vec3 ItemArcPosition(pel::Vec3 start, pel::Vec3 end, pel::Vec3 aimEnd, float h, float riseY,
                          float endY) {
    pel::Vec3 d = pel::normalizeOrZero(start - aimEnd);
    d.y = riseY;
    const pel::Vec3 tangentS = pel::angleAxis(90, pel::axis::up) * d;
    return BrelMath::Hermite(start, tangentS, end, {0, endY, 0}, h);
}

pel::Vec3 ItemPutScale(CsItemInfo& info) {
    if (info.FirstPut()) {
        return info.GetModelSizeTypeNowScale();
    }
    info.SetFirstPut(true);
    return info.gSizeFirstPut();
}

// ---- shared shape ----

void CsItemPutMover::SetCameraRaycast(CsCameraRaycast* cameraRaycast) {
    mCameraRaycast = pel::Ref<CsCameraRaycast>(cameraRaycast);
}

void CsItemPutMover::SetSEManager_System(CsSEManager_System* se) {
    mSEsys = pel::Ref<CsSEManager_System>(se);
}

void CsItemPutMover::Reset() {
    mProgress = 0;
    mHitObj = {};
    DestroyEndAnchor();
}

void CsItemPutMover::onUpdate() {
    if (mProgress != 0) {
        Step();
    }
}

void CsItemPutMover::onDestroy() {
    DestroyEndAnchor();
}

void CsItemPutMover::BeginMove(int progress) {
    object().setParent(nullptr, true);
    mPosS = transform().position();
    mScaS = transform().lossyScale();
    mRotS = transform().rotation();
    mT = 0;
    mProgress = progress;
}

float CsItemPutMover::Advance(bool& ended) {
    mT = advanceParameter(mT, world().time().deltaTime, mMoveSpeed);
    ended = mT >= 1;
    return smooth(mT);
}

void CsItemPutMover::ApplyDrop(float h, bool rotate) {
    ApplyDrop(h, mPosE, rotate);
}

void CsItemPutMover::ApplyDrop(float h, pel::Vec3 tangentEnd, bool rotate) {
    transform().setPosition(ItemArcPosition(mPosS, mPosE, tangentEnd, h, -1, -1));
    transform().setLocalScale(pel::lerp(mScaS, mScaE, h));
    if (rotate) {
        transform().setRotation(pel::nlerp(mRotS, mRotE, h));
    }
}

void CsItemPutMover::Land(pel::Object* parent, bool rotate) {
    if (rotate) {
        transform().setPositionAndRotation(mPosE, mRotE);
    } else {
        transform().setPosition(mPosE);
    }
    transform().setLocalScale(mScaE);
    // A put never leaves the item outside the world by accident.
    pel::Object* to = parent != nullptr ? parent : WorldRoot();
    object().setParent(to, true);
    mHitObj = {};
    if (auto* caught = object().getComponent<CsItemAllControlPosCatch>()) {
        caught->PutDone();
    }
}

void CsItemPutMover::ReadEndAnchor(bool rotation) {
    if (!mPutTargetObjE) {
        return;
    }
    mPosE = mPutTargetObjE->transform().position();
    mScaE = mPutTargetObjE->transform().lossyScale();
    if (rotation) {
        mRotE = mPutTargetObjE->transform().rotation();
    }
}

pel::Object* CsItemPutMover::MakeEndAnchor(pel::Object* parent) {
    DestroyEndAnchor();
    pel::Object* anchor = world().createObject(std::string(cPutTargetObjE), parent);
    mPutTargetObjE = anchor->selfRef();
    return anchor;
}

void CsItemPutMover::DestroyEndAnchor() {
    if (mPutTargetObjE) {
        mPutTargetObjE->destroy();
    }
    mPutTargetObjE = {};
}

bool CsItemPutMover::TargetLost() const {
    // Set by every starting operation; a target that is gone or switched off cannot hold it.
    return !alive(mHitObj);
}

void CsItemPutMover::ReturnToStart() {
    pel::log::info("{}: put target vanished; back to where it was caught", object().name());
    Reset();
    auto* caught = object().getComponent<CsItemAllControlPosCatch>();
    if (caught == nullptr || !caught->useReturnToStart()) {
        object().setParent(WorldRoot(), true);
    }
}

void CsItemPutMover::Play(CsSEManager_System::eSESYS id) {
    if (mSEsys) {
        mSEsys->Play(id);
    }
}

pel::Object* CsItemPutMover::WorldRoot() const {
    auto* caught = object().getComponent<CsItemAllControlPosCatch>();
    return caught != nullptr ? caught->mTransRootPelmoraWorld.get() : nullptr;
}

// ---- detected plane ----

void CsItemAllControlPosARKitPlane::SetTransformPutMarker(pel::Transform* trans) {
    mTransPutMarker = trans != nullptr ? trans->object().selfRef() : pel::Ref<pel::Object>();
}

void CsItemAllControlPosARKitPlane::SetTransRootPelmoraWorld(pel::Transform* trans) {
    mTransRootPelmoraWorld = trans != nullptr ? trans->object().selfRef() : pel::Ref<pel::Object>();
}

bool CsItemAllControlPosARKitPlane::usePutMove() {
    return mCameraRaycast && usePutMove(mCameraRaycast->GetAllHitObjectARKitPlane());
}

bool CsItemAllControlPosARKitPlane::usePutMove(pel::Object* plane) {
    if (mProgress != NEUTRAL || !mTransPutMarker) {
        return false;
    }
    CsItemInfo* info = Info();
    if (plane == nullptr || info == nullptr) {
        return false;
    }
    mHitObj = plane->selfRef();
    BeginMove(PUT_MOVE);
    mPosE = mTransPutMarker->transform().position();
    mRotE = pel::eulerToRotation({0, transform().eulerAngles().y, 0});
    mScaE = ItemPutScale(*info);
    Play(CsSEManager_System::eSESYS::FIGUREFLYNEAR00);
    return true;
}

void CsItemAllControlPosARKitPlane::Step() {
    // Planes come and go with detection: only the world root must stay.
    bool ended = false;
    const float h = Advance(ended);
    ApplyDrop(h);
    if (ended) {
        Land(mTransRootPelmoraWorld.get());
        Play(CsSEManager_System::eSESYS::PUTFIGURE00);
        mProgress = NEUTRAL;
    }
}

// ---- ornament plate ----

void CsItemAllControlPosOrnamentPlane::SetTransformPutMarker(pel::Transform* trans) {
    mTransPutMarker = trans != nullptr ? trans->object().selfRef() : pel::Ref<pel::Object>();
}

pel::Object* CsItemAllControlPosOrnamentPlane::GetPlaneParent(pel::Object* plate) {
    for (pel::Object* o = plate; o != nullptr; o = o->parent()) {
        if (pel::Object* bone = boneOf(o)) {
            return bone;
        }
    }
    return nullptr;
}

bool CsItemAllControlPosOrnamentPlane::usePutMove() {
    return mCameraRaycast && usePutMove(mCameraRaycast->GetAllHitObjectOrnamentPlane());
}

bool CsItemAllControlPosOrnamentPlane::usePutMove(pel::Object* plate) {
    if (mProgress != NEUTRAL || !mTransPutMarker) {
        return false;
    }
    CsItemInfo* info = Info();
    if (plate == nullptr || info == nullptr) {
        return false;
    }
    mHitObj = plate->selfRef();
    pel::Object* anchor = MakeEndAnchor(object().parent());
    anchor->transform().setPosition(mTransPutMarker->transform().position());
    anchor->transform().setLocalScale(ItemPutScale(*info));
    anchor->setParent(plate->parent(), true);
    BeginMove(PUT_MOVE);
    ReadEndAnchor(false);
    mRotE = pel::eulerToRotation({0, transform().eulerAngles().y, 0});
    Play(CsSEManager_System::eSESYS::FIGUREFLYNEAR00);
    return true;
}

void CsItemAllControlPosOrnamentPlane::Step() {
    if (TargetLost()) {
        ReturnToStart();
        return;
    }
    bool ended = false;
    const float h = Advance(ended);
    ReadEndAnchor(false);
    ApplyDrop(h);
    if (ended) {
        Land(GetPlaneParent(mHitObj.get()));
        DestroyEndAnchor();
        Play(CsSEManager_System::eSESYS::PUTFIGURE00);
        mProgress = NEUTRAL;
    }
}

// ---- display net ----

void CsItemFigureBoxControlPosWireNet::SetTransformWireNetHold(pel::Transform* trans) {
    mTransWireNetHold = trans != nullptr ? trans->object().selfRef() : pel::Ref<pel::Object>();
}

bool CsItemFigureBoxControlPosWireNet::usePutMove() {
    return mCameraRaycast && usePutMove(mCameraRaycast->GetNearHitInfoWireNetPutCollider());
}

bool CsItemFigureBoxControlPosWireNet::usePutMove(const CsCameraRaycast::RaycastHit& hit) {
    if (mProgress != NEUTRAL) {
        return false;
    }
    CsItemInfo* info = Info();
    if (hit.collider == nullptr || info == nullptr) {
        return false;
    }
    pel::Object* net = hit.collider->object().parent();
    if (net == nullptr) {
        net = &hit.collider->object();
    }
    mHitObj = net->selfRef();
    const pel::Vec3 hold =
        mTransWireNetHold ? mTransWireNetHold->transform().localPosition() : pel::Vec3(0);
    pel::Object* anchor = MakeEndAnchor(net);
    const pel::Vec3 euler = net->transform().eulerAngles();
    anchor->transform().setPositionAndRotation(
        hit.point + net->transform().rotation() * hold,
        pel::eulerToRotation({euler.x, TurnedYaw(euler.y), euler.z}));
    anchor->transform().setLocalScale(ItemPutScale(*info));
    BeginMove(PUT_MOVE);
    ReadEndAnchor(true);
    mTangentEnd = mPosE;
    Play(CsSEManager_System::eSESYS::FIGUREFLYNEAR00);
    return true;
}

void CsItemFigureBoxControlPosWireNet::Step() {
    if (TargetLost()) {
        ReturnToStart();
        return;
    }
    bool ended = false;
    const float h = Advance(ended);
    ReadEndAnchor(true);
    ApplyDrop(h, mTangentEnd, true);
    if (ended) {
        Land(mHitObj->parent());
        DestroyEndAnchor();
        Play(CsSEManager_System::eSESYS::PUTFIGURE00);
        mProgress = NEUTRAL;
    }
}

// ---- fitting onto a figure ----

pel::Object* CsItemEquipControlPosFigure::GetEquipParentTransform(pel::Object* point) {
    pel::Object* o = point;
    while (o != nullptr && o->parent() != nullptr) {
        if (pel::Object* bone = boneOf(o->parent())) {
            return bone;
        }
        o = o->parent();
    }
    return o != nullptr ? boneOf(o) : nullptr;
}

bool CsItemEquipControlPosFigure::useEquipMove() {
    return mCameraRaycast && useEquipMove(mCameraRaycast->GetAllHitObject(cEquipCollider));
}

bool CsItemEquipControlPosFigure::useEquipMove(pel::Object* point) {
    if (mProgress != NEUTRAL) {
        return false;
    }
    CsItemInfo* info = Info();
    if (point == nullptr || point->parent() == nullptr || info == nullptr) {
        return false;
    }
    mHitObj = point->selfRef();
    mHitObjParent = point->parent()->selfRef();
    BeginMove(EQUIP_MOVE);
    CsItemInfo::eMODELSIZETYPE size = info->GetModelSizeTypeNow();
    if (pel::Object* figure = ItemRootUtility::GetMyRoot(point)) {
        if (auto* figureInfo = figure->getComponent<CsItemInfo>()) {
            size = figureInfo->GetModelSizeTypeNow();
        }
    }
    info->SetModelSizeTypeNow(size);
    info->SetFirstPut(true);
    mScaE = info->GetModelSizeTypeScale(size);
    mPosE = mHitObjParent->transform().position();
    mRotE = mHitObjParent->transform().rotation();
    Play(CsSEManager_System::eSESYS::FIGUREFLYFAR00);
    return true;
}

bool CsItemEquipControlPosFigure::FittingPointLost() const {
    // The figure's guides hide the fitting point as soon as the item leaves the hand, so only a
    // point that is gone, or whose figure is switched off, is lost.
    if (!mHitObj || !mHitObjParent) {
        return true;
    }
    const pel::Object* figure = ItemRootUtility::GetMyRoot(mHitObjParent.get());
    return figure == nullptr || !figure->activeInHierarchy();
}

void CsItemEquipControlPosFigure::Step() {
    if (mProgress == EQUIP) {
        mProgress = NEUTRAL;
        return;
    }
    if (FittingPointLost()) {
        mHitObjParent = {};
        ReturnToStart();
        return;
    }
    bool ended = false;
    const float h = Advance(ended);
    ApplyDrop(h);
    if (ended) {
        Land(GetEquipParentTransform(mHitObj.get()));
        mHitObjParent = {};
        Play(CsSEManager_System::eSESYS::EQUIPITEM00);
        mProgress = EQUIP;
    }
}

// ---- back into the figure's own box ----

bool CsItemFigureControlReturnBox::useMyBoxFrontMove() {
    return mCameraRaycast && useMyBoxFrontMove(mCameraRaycast->GetHitObjectItemModel());
}

bool CsItemFigureControlReturnBox::useMyBoxFrontMove(pel::Object* hit) {
    CsItemInfo* info = Info();
    if (info == nullptr) {
        return false;
    }
    pel::Object* box = info->ModelBoxObject();
    if (hit == nullptr || hit != box) {
        return false;
    }
    // The box's points were handed to the figure when it was built out of the box.
    if (info->AppearTransOut() == nullptr || info->AppearTransIn() == nullptr) {
        pel::log::warning("{}: no appear points of its box {}", object().name(), box->name());
        return false;
    }
    mMyItemInfo = info->selfRef<CsItemInfo>();
    mHitObj = box->selfRef();
    BeginMove(MY_BOX_FRONT_MOVE);
    mPosE = info->AppearTransOut()->transform().position();
    mRotE = info->AppearTransOut()->transform().rotation();
    mScaE = mScaleMyBox;
    Play(CsSEManager_System::eSESYS::FIGUREFLYFAR00);
    return true;
}

void CsItemFigureControlReturnBox::Step() {
    if (mProgress == RETURN_BOX) {
        mProgress = NEUTRAL;
        return;
    }
    if (TargetLost()) {
        ReturnToStart();
        return;
    }
    CsItemInfo* info = mMyItemInfo.get();
    pel::Object* out = info != nullptr ? info->AppearTransOut() : nullptr;
    pel::Object* in = info != nullptr ? info->AppearTransIn() : nullptr;
    if (mProgress == MY_BOX_FRONT) {
        mPosS = transform().position();
        mRotS = transform().rotation();
        if (in != nullptr) {
            mPosE = in->transform().position();
            mRotE = in->transform().rotation();
        }
        mT = 0;
        mProgress = RETURN_BOX_MOVE;
        return;
    }
    bool ended = false;
    const float h = Advance(ended);
    if (mProgress == MY_BOX_FRONT_MOVE) {
        if (out != nullptr) {
            mPosE = out->transform().position();
            mRotE = out->transform().rotation();
        }
        ApplyDrop(h);
        if (ended) {
            transform().setPositionAndRotation(mPosE, mRotE);
            transform().setLocalScale(mScaE);
            mProgress = MY_BOX_FRONT;
        }
        return;
    }
    // RETURN_BOX_MOVE: a straight slide from the front point inside.
    if (out != nullptr && in != nullptr) {
        mPosS = out->transform().position();
        mPosE = in->transform().position();
        mRotE = in->transform().rotation();
    }
    transform().setPosition(pel::lerp(mPosS, mPosE, h));
    transform().setRotation(pel::nlerp(mRotS, mRotE, h));
    if (ended) {
        mHitObj = {};
        mProgress = RETURN_BOX;
        if (mMyItemInfo) {
            mMyItemInfo->DestroyHierarchy();
        }
    }
}

// ---- destroy box ----

bool CsItemAllPosDestroy::usePutMove() {
    return mCameraRaycast && usePutMove(mCameraRaycast->GetAllHitObject(cItemDestroyBox));
}

bool CsItemAllPosDestroy::usePutMove(pel::Object* box) {
    if (mProgress != NEUTRAL || box == nullptr) {
        return false;
    }
    mHitObj = box->selfRef();
    BeginMove(PUT_MOVE);
    mPosE = box->transform().position();
    mScaE = pel::Vec3(0);
    return true;
}

void CsItemAllPosDestroy::Step() {
    if (TargetLost()) {
        ReturnToStart();
        return;
    }
    bool ended = false;
    const float h = Advance(ended);
    ApplyDrop(h, false);
    if (ended) {
        mHitObj = {};
        mProgress = NEUTRAL;
        if (CsItemInfo* info = Info()) {
            info->DestroyHierarchy();
        } else {
            object().destroy();
        }
    }
}

// ---- rise out of an item-box slot ----

bool CsItemOrnamentPosAppear::useAppear() {
    if (mProgress != NEUTRAL) {
        return false;
    }
    const pel::Vec3 p = transform().localPosition();
    mPosS = {p.x, p.y, p.z - 0.03f};
    mPosE = {p.x, p.y + 0.05f, p.z};
    mRotS = {-90, 180, 0};
    mRotE = {0, 180, 0};
    mScaS = pel::Vec3(0);
    mScaE = pel::Vec3(1);
    transform().setLocalPosition(mPosS);
    transform().setLocalEulerAngles(mRotS);
    mT = 0;
    mProgress = APPEAR;
    return true;
}

void CsItemOrnamentPosAppear::onUpdate() {
    if (mProgress != APPEAR) {
        return;
    }
    mT = advanceParameter(mT, world().time().deltaTime, mMoveSpeed);
    const float h = smooth(mT);
    transform().setLocalPosition(pel::lerp(mPosS, mPosE, h));
    transform().setLocalEulerAngles(pel::lerp(mRotS, mRotE, h));
    if (mT >= 1) {
        mProgress = NEUTRAL;
    }
}

}  // namespace pel::app
