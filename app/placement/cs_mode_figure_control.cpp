#include "app/placement/cs_mode_figure_control.h"

#include "app/ui/brel_math.h"
#include "engine/core/log.h"
#include "engine/core/object.h"
#include "engine/core/world.h"

namespace pel::app {

// ---- collector scales ----

void CsModeFigureControlScaSize::useSize(eMODELSIZETYPE type) {
    if (mSizeType == type) {
        return;
    }
    if (CsSEManager_System* se = mSEsys.get()) {
        const bool up = type <= CsItemInfo::SIZE7 || mSizeType > CsItemInfo::SIZE144;
        se->Play(up ? CsSEData_System::SCALEUP00 : CsSEData_System::SCALEDOWN00);
    }
    mFlg = true;
    mSizeType = type;
    if (auto* info = object().getComponent<CsItemInfo>()) {
        info->SetModelSizeTypeNow(type);
    }
    // The later request wins; it starts from the scale the earlier one reached.
    stopRoutine(mScaling);
    mScaling = startRoutine(ProgressScale());
}

bool CsModeFigureControlScaSize::IsScalingItem(const pel::Object& item) {
    const auto* scale = item.getComponent<CsModeFigureControlScaSize>();
    return scale != nullptr && scale->isScaling();
}

bool CsModeFigureControlScaSize::isCaught() const {
    auto* info = object().getComponent<CsItemInfo>();
    return info != nullptr && info->PlayerCatch();
}

void CsModeFigureControlScaSize::BeginScale() {
    // The wanted world scale as a local scale under the parent the item has now.
    pel::Object* target = world().createObject("TargetObj");
    mTargetObj = pel::Ref<pel::Object>(target);
    target->transform().setLocalScale(CollectorScale(mSizeType));
    target->setParent(object().parent(), true);
    mSizeS = transform().localScale();
    mSizeE = target->transform().localScale();
    target->destroy();
    mT = 0;
}

pel::Routine CsModeFigureControlScaSize::ProgressScale() {
    BeginScale();
    while (mFlg) {
        if (isCaught()) {
            // The hand owns the scale while the item is held: two writers would make it
            // jitter. The change starts over wherever the item is let go.
            co_await pel::WaitUntil{[this] { return !isCaught(); }};
            BeginScale();
        }
        co_await pel::WaitFrame{};
        if (isCaught()) {
            continue;
        }
        mT = advanceParameter(mT, world().time().deltaTime, 1.0f / cScaleSeconds);
        if (mT >= 1.0f) {
            mFlg = false;
            transform().setLocalScale(mSizeE);
        } else {
            transform().setLocalScale(pel::lerp(mSizeS, mSizeE, smooth(mT)));
        }
    }
}

void CsModeFigureControlScaSize::ResetSize(eMODELSIZETYPE type) {
    stopRoutine(mScaling);
    mFlg = false;
    mT = 1;
    transform().setLocalScale(CollectorScale(type));
    mSizeType = type;
}

// ---- appear ----

bool CsModeFigureControlAppear::useAppear() {
    if (mProgress != 0) {
        return false;
    }
    auto* info = object().getComponent<CsItemInfo>();
    if (info == nullptr) {
        return false;
    }
    if (info->AppearTransIn() == nullptr || info->AppearTransOut() == nullptr) {
        pel::log::warning("{}: no appear points; the figure stays where it is", object().name());
        return false;
    }
    mTransS = pel::Ref<pel::Object>(info->AppearTransIn());
    mTransE = pel::Ref<pel::Object>(info->AppearTransOut());
    mT = 0;
    transform().setPositionAndRotation(mTransS->transform().position(),
                                       mTransS->transform().rotation());
    mProgress = 1;
    startRoutine(ProgressAppear());
    return true;
}

pel::Routine CsModeFigureControlAppear::ProgressAppear() {
    while (mProgress == 1) {
        co_await pel::WaitFrame{};
        pel::Object* from = mTransS.get();
        pel::Object* to = mTransE.get();
        if (from == nullptr || to == nullptr) {
            // The box went away mid-glide: the figure stays where it got to.
            mProgress = 2;
            co_return;
        }
        mT = advanceParameter(mT, world().time().deltaTime, cAppearSpeed);
        if (mT >= 1.0f) {
            mProgress = 2;
            transform().setPositionAndRotation(to->transform().position(),
                                               to->transform().rotation());
        } else {
            const float k = smooth(mT);
            transform().setPositionAndRotation(
                pel::lerp(from->transform().position(), to->transform().position(), k),
                pel::nlerp(from->transform().rotation(), to->transform().rotation(), k));
        }
    }
}

void CsModeFigureControlAppear::SetProgressAPPEAR() {
    mProgress = 2;
}

}  // namespace pel::app
