/*
 * Turns touches on the two screen halves into steps through a facial mark's blend shapes or
 * through the selected shape's weight, and reads the flag list that says which shapes are offered.
 * Creation turns those flags into a list of shape numbers. Each editing call takes a signed step
 * from TouchControl, works out the new position or weight and hands it to SetWeight, which sets
 * the main renderer and then the targets. Both editing calls share one set of repeat timers, so
 * calling both in a frame would run the timers down twice.
 */
#include "app/posing/cs_faicial_blend_shape_control.h"

#include <algorithm>
#include <optional>

#include "app/ui/cs_ui_touch.h"
#include "engine/core/log.h"
#include "engine/core/world.h"

namespace pel {

Result<void> FieldTraits<std::vector<bool>>::read(std::vector<bool>& out, const nlohmann::json& v,
                                                  LoadContext& context) {
    if (!detail::isArray(v)) {
        return Error{"expected a list of flags"};
    }
    out.assign(detail::arraySize(v), false);
    for (std::size_t i = 0; i < out.size(); ++i) {
        // A vector of bool hands out proxies instead of bool references, so each flag is read into
        // a local and then stored.
        bool flag = false;
        if (auto r = FieldTraits<bool>::read(flag, detail::arrayElement(v, i), context); !r) {
            return Error{"item " + std::to_string(i) + ": " + r.error().message};
        }
        out[i] = flag;
    }
    return {};
}

}  // namespace pel

namespace pel::app {
namespace {

using pel::input::TouchPhase;

bool heldOnHalf(pel::World& world, bool right) {
    const auto held = [&](TouchPhase phase) {
        return right ? CsUITouch::IsRightTouchPhase(world, phase)
                     : CsUITouch::IsLeftTouchPhase(world, phase);
    };
    return held(TouchPhase::Stationary) || held(TouchPhase::Moved);
}

}  // namespace

void CsFaicialBlendShapeControl::onCreate() {
    mUseBSList.clear();
    const pel::render::SkinnedMeshRenderer* main = SMRendererMain.get();
    // Flags match shapes by position, so the counts must agree. On a mismatch the list stays
    // empty, and neither editing step then touches a weight.
    if (main == nullptr || static_cast<std::size_t>(main->blendShapeCount()) != UseShape.size()) {
        pel::log::warning("{}{}", cInputError, object().name());
        return;
    }
    const auto first = std::find(UseShape.begin(), UseShape.end(), true);
    if (first == UseShape.end()) {
        pel::log::warning("CsFaicialBlendShapeControl on \"{}\": the mark offers no blend shape",
                          object().name());
        return;
    }
    // Position 0 is the neutral face: the first offered shape at weight 0.
    mUseBSList.push_back(static_cast<int>(first - UseShape.begin()));
    // The first offered shape is listed again as position 1, this time for its full weight. Flags
    // {false, true, true} give the list {1, 1, 2}.
    for (std::size_t shape = 0; shape < UseShape.size(); ++shape) {
        if (UseShape[shape]) {
            mUseBSList.push_back(static_cast<int>(shape));
        }
    }
    for (const auto& target : SMRendererTarget) {
        if (const auto* live = target.get();
            live != nullptr && live->blendShapeCount() != main->blendShapeCount()) {
            pel::log::warning(
                "CsFaicialBlendShapeControl on \"{}\": target \"{}\" has {} blend shapes, the "
                "main renderer {}; only shapes both have are copied",
                object().name(), live->object().name(), live->blendShapeCount(),
                main->blendShapeCount());
        }
    }
    SyncValue();
}

pel::Object* CsFaicialBlendShapeControl::GetGuideRoot() const {
    pel::Object* parent = object().parent();
    return parent != nullptr ? parent->parent() : nullptr;
}

int CsFaicialBlendShapeControl::SelectedShape() const {
    // The empty case leaves first because clamp is undefined when its upper bound, here -1, lies
    // below its lower bound of 0.
    if (mUseBSList.empty()) {
        return -1;
    }
    return mUseBSList[static_cast<std::size_t>(
        std::clamp(mBSIndex, 0, static_cast<int>(mUseBSList.size()) - 1))];
}

void CsFaicialBlendShapeControl::SyncValue() {
    const pel::render::SkinnedMeshRenderer* main = SMRendererMain.get();
    const int shape = SelectedShape();
    mBSValue = main != nullptr && shape >= 0 ? main->blendShapeWeight(shape) : 0.0f;
}

// Moves the selection without writing a weight, so the face does not change. An empty list refuses
// every index.
bool CsFaicialBlendShapeControl::SetBlendShapeIndexNow(int index) {
    if (index < 0 || index >= GetBlendShapeIndexMax()) {
        return false;
    }
    mBSIndex = index;
    SyncValue();
    return true;
}

void CsFaicialBlendShapeControl::SetWeight(int shape, float weight) {
    pel::render::SkinnedMeshRenderer* main = SMRendererMain.get();
    if (main == nullptr || shape < 0) {
        return;
    }
    // The main renderer is set first because CopyTarget reads the weight back from it.
    main->setBlendShapeWeight(shape, weight);
    CopyTarget(shape);
}

void CsFaicialBlendShapeControl::CopyTarget(int index) {
    const pel::render::SkinnedMeshRenderer* main = SMRendererMain.get();
    if (main == nullptr) {
        return;
    }
    const float weight = main->blendShapeWeight(index);
    for (const auto& target : SMRendererTarget) {
        if (pel::render::SkinnedMeshRenderer* live = target.get()) {
            live->setBlendShapeWeight(index, weight);
        }
    }
}

void CsFaicialBlendShapeControl::CopyTargetAll() {
    if (const pel::render::SkinnedMeshRenderer* main = SMRendererMain.get()) {
        for (int shape = 0; shape < main->blendShapeCount(); ++shape) {
            CopyTarget(shape);
        }
    }
}

void CsFaicialBlendShapeControl::ResetRepeat() {
    mTrrigerTime = cInitTrrigerTime;
    mCntSpeed = cInitCntSpeedMin;
    mCntSpeedUpTime = cInitCntSpeedUpTime;
    mTouchInterval = 0;
}

// Returns nullopt during the initial delay, 0 when the hold counts but no step is due, and
// otherwise the step. With the initial values repeats begin about 0.5 s into the hold, follow
// about every 0.2 s, and come on every frame after roughly one more second.
std::optional<int> CsFaicialBlendShapeControl::HeldStep(float deltaTime) {
    mTrrigerTime = std::max(0.0f, mTrrigerTime - deltaTime);
    if (mTrrigerTime > 0) {
        return std::nullopt;
    }
    mCntSpeedUpTime -= deltaTime;
    // Clearing the interval on every frame from here on is what speeds the repeat up; both count
    // speeds are 1, so the step size stays the same.
    if (mCntSpeedUpTime <= 0) {
        mCntSpeedUpTime = 0;
        mCntSpeed = cInitCntSpeedMax;
        mTouchInterval = 0;
    }
    mTouchInterval -= deltaTime;
    if (mTouchInterval <= 0) {
        mTouchInterval = cInitTouchInterval;
        return mCntSpeed;
    }
    return 0;
}

int CsFaicialBlendShapeControl::TouchControl() {
    pel::World& w = world();
    const float dt = w.time().deltaTime;
    // Touches held on both halves give no step and restart the delay, so the finger that stays
    // down waits its full time again.
    if (CsUITouch::IsLRTouchStationaryOrMoved(w)) {
        ResetRepeat();
        return 0;
    }
    if (CsUITouch::IsRightTouchPhase(w, TouchPhase::Began)) {
        ResetRepeat();
        return 1;
    }
    // A right finger still waiting out its hold leaves the left half its turn.
    if (heldOnHalf(w, true)) {
        if (const std::optional<int> step = HeldStep(dt)) {
            return *step;
        }
    }
    if (CsUITouch::IsLeftTouchPhase(w, TouchPhase::Began)) {
        ResetRepeat();
        return -1;
    }
    if (heldOnHalf(w, false)) {
        return -HeldStep(dt).value_or(0);
    }
    return 0;
}

void CsFaicialBlendShapeControl::AddBlendShapeIndex() {
    const int step = TouchControl();
    if (step == 0 || mUseBSList.empty()) {
        return;
    }
    pel::World& w = world();
    // The old shape is cleared before mBSIndex moves, because SelectedShape follows that index;
    // afterwards this would clear the new shape and leave the old one showing.
    SetWeight(SelectedShape(), cBSValueMin);
    const int last = GetBlendShapeIndexMax() - 1;
    int index = std::clamp(mBSIndex, 0, last) + step;
    // A held finger stops at the ends; a fresh tap at an end wraps round.
    if (index > last) {
        index = CsUITouch::IsRightTouchPhase(w, TouchPhase::Began) ? 0 : last;
    } else if (index < 0) {
        index = CsUITouch::IsLeftTouchPhase(w, TouchPhase::Began) ? last : 0;
    }
    mBSIndex = index;
    // Positions 0 and 1 name the same shape, so the position alone tells the neutral face from the
    // full weight.
    mBSValue = index == 0 ? cBSValueMin : cBSValueMax;
    SetWeight(SelectedShape(), mBSValue);
}

void CsFaicialBlendShapeControl::AddBlendShapeValue() {
    const int step = TouchControl();
    if (step == 0 || mUseBSList.empty()) {
        return;
    }
    pel::World& w = world();
    // From the weight the face shows: a pose load or the lip sync may have set it.
    SyncValue();
    float value = mBSValue + static_cast<float>(step);
    // From 100 a right step gives 101, which a fresh tap turns into 0 and a held finger into 100.
    // Landing exactly on a limit does not wrap.
    if (value > cBSValueMax) {
        value = CsUITouch::IsRightTouchPhase(w, TouchPhase::Began) ? cBSValueMin : cBSValueMax;
    } else if (value < cBSValueMin) {
        value = CsUITouch::IsLeftTouchPhase(w, TouchPhase::Began) ? cBSValueMax : cBSValueMin;
    }
    mBSValue = value;
    SetWeight(SelectedShape(), mBSValue);
}

}  // namespace pel::app
