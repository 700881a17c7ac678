#include "app/ui/cs_ui_touch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/core/log.h"
#include "engine/core/object.h"
#include "engine/core/world.h"
#include "engine/ui/controls.h"
#include "engine/ui/graphic.h"
#include "engine/ui/layout.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_system.h"

namespace pel::app {
namespace {

using pel::input::Touch;
using pel::input::TouchPhase;

pel::input::Input& inputOf(pel::World& world) {
    return world.service<pel::input::Input>();
}

bool onRightHalf(pel::World& world, const Touch& touch) {
    return touch.position.x > inputOf(world).screenSize().x * 0.5f;
}

// The first touch on one half (right or left), or null.
const Touch* firstOnHalf(pel::World& world, bool right) {
    for (const Touch& touch : inputOf(world).touches()) {
        if (onRightHalf(world, touch) == right) {
            return &touch;
        }
    }
    return nullptr;
}

bool halfHasPhase(pel::World& world, bool right, TouchPhase phase) {
    for (const Touch& touch : inputOf(world).touches()) {
        if (onRightHalf(world, touch) == right && touch.phase == phase) {
            return true;
        }
    }
    return false;
}

bool isHeldStill(const Touch& touch) {
    return touch.phase == TouchPhase::Stationary || touch.phase == TouchPhase::Moved;
}

pel::Vec3 toVec3(pel::Vec2 point) {
    return {point.x, point.y, 0};
}

}  // namespace

bool CsUITouch::IsFullTouchPhase(pel::World& world, TouchPhase phase) {
    const auto& touches = inputOf(world).touches();
    return std::any_of(touches.begin(), touches.end(),
                       [phase](const Touch& touch) { return touch.phase == phase; });
}

bool CsUITouch::IsRightTouchPhase(pel::World& world, TouchPhase phase) {
    return halfHasPhase(world, true, phase);
}

bool CsUITouch::IsLeftTouchPhase(pel::World& world, TouchPhase phase) {
    return halfHasPhase(world, false, phase);
}

bool CsUITouch::IsLRTouchStationaryOrMoved(pel::World& world) {
    const auto& touches = inputOf(world).touches();
    if (touches.size() < 2) {
        return false;
    }
    bool right = false;
    bool left = false;
    for (const Touch& touch : touches) {
        if (isHeldStill(touch)) {
            (onRightHalf(world, touch) ? right : left) = true;
        }
    }
    return right && left;
}

int CsUITouch::GetFullTouchFingerID(pel::World& world) {
    const auto& touches = inputOf(world).touches();
    return touches.empty() ? -1 : touches.front().fingerId;
}

int CsUITouch::GetRightTouchFingerID(pel::World& world) {
    const Touch* touch = firstOnHalf(world, true);
    return touch != nullptr ? touch->fingerId : -1;
}

int CsUITouch::GetLeftTouchFingerID(pel::World& world) {
    const Touch* touch = firstOnHalf(world, false);
    return touch != nullptr ? touch->fingerId : -1;
}

bool CsUITouch::CheckFingerID(pel::World& world, int id) {
    return id != -1 && inputOf(world).touchCount() > 0;
}

int CsUITouch::TouchPoint(pel::World& world, const Touch& touch) {
    return onRightHalf(world, touch) ? 2 : 1;
}

bool CsUITouch::IsPointerOverUIObject(pel::World& world) {
    pel::ui::UiSystem* system = world.findService<pel::ui::UiSystem>();
    return system != nullptr && system->isFingerOverUi(0);
}

CsUITouch::ePRIMARYEND CsUITouch::PrimaryEnd(pel::World& world) {
    const Touch* touch = inputOf(world).findTouch(0);
    if (touch == nullptr) {
        return ePRIMARYEND::NONE;
    }
    switch (touch->phase) {
        case TouchPhase::Ended:
            return ePRIMARYEND::ENDED;
        case TouchPhase::Canceled:
            return ePRIMARYEND::CANCELED;
        default:
            return ePRIMARYEND::NONE;
    }
}

// ---- CsFlick ----

std::string CsFlick::Classify(pel::Vec2 delta, const std::string& still,
                              const std::string& shortVertical) {
    const float ax = std::abs(delta.x);
    const float ay = std::abs(delta.y);
    if (ay < ax) {
        return delta.x > cFlickPixels ? "right" : delta.x < -cFlickPixels ? "left" : "";
    }
    if (ay > ax) {
        return delta.y > cFlickPixels ? "up" : delta.y < -cFlickPixels ? "down" : shortVertical;
    }
    return still;
}

void CsFlick::Flick() {
    auto& input = inputOf(world());
    mCnt += world().time().deltaTime;
    mDirection = "Empty";
    if (input.primaryPressed()) {
        mTouchPosS = toVec3(input.primaryPosition());
        mCnt = 0;
        mDirection = "TouchBegin";
        return;
    }
    if (mCnt > mCntLimit) {
        mCnt = mCntLimit;
        return;
    }
    if (CsUITouch::PrimaryEnd(world()) == CsUITouch::ePRIMARYEND::ENDED) {
        mTouchPosE = toVec3(input.primaryPosition());
        const pel::Vec3 d = mTouchPosE - mTouchPosS;
        mDirection = Classify({d.x, d.y}, "touch", "");
    }
}

// ---- CsInputFlickY ----

void CsInputFlickY::onStart() {
    mInitLocalPosition = transform().localPosition();
}

void CsInputFlickY::Reset() {
    transform().setLocalPosition(mInitLocalPosition);
    mSpeedSta = mSpeedEnd = mSpeedK = mSpeedPow = 0;
    mDirection.clear();
    mEnableTimeNow = 0;
    mEnableTimeMax = 0.3f;
}

void CsInputFlickY::DetectFlick() {
    auto& input = inputOf(world());
    if (input.primaryPressed()) {
        touchStartPos = toVec3(input.primaryPosition());
        mEnableTimeNow = 0;
        mSpeedSta = 0;
        mSpeedEnd = 0;
        mSpeedK = 1;
    }
    mEnableTimeNow += world().time().deltaTime;
    if (mEnableTimeNow >= mEnableTimeMax ||
        CsUITouch::PrimaryEnd(world()) != CsUITouch::ePRIMARYEND::ENDED) {
        return;
    }
    touchEndPos = toVec3(input.primaryPosition());
    const pel::Vec3 d = touchEndPos - touchStartPos;
    // A press that did not move leaves the last direction.
    mDirection = CsFlick::Classify({d.x, d.y}, mDirection, "touch");
    if (mDirection == "left" || mDirection == "right") {
        mSpeedSta = d.x * 0.1f;
    } else if (mDirection == "up" || mDirection == "down") {
        mSpeedSta = d.y * 0.1f;
    }
    if (mDirection == "touch") {
        mSpeedSta = mSpeedEnd = mSpeedK = mSpeedPow = 0;
    } else {
        mSpeedEnd = 0;
        mSpeedK = 0;
        mSpeedPow = std::min(mEnableTimeNow * 0.1f, 0.05f);
    }
}

void CsInputFlickY::onUpdate() {
    DetectFlick();
    pel::Vec3 position = transform().localPosition();
    if (mDirection == "up" || mDirection == "down") {
        position.y += lerp(mSpeedSta, mSpeedEnd, mSpeedK);
    }
    mSpeedK = std::min(mSpeedK + mSpeedPow, 1.0f);
    if (const auto* list = object().getComponent<CsFlickList>()) {
        const float deepest = -list->GetLastButtonLocalPosition().y;
        position.y = std::clamp(position.y, std::min(0.0f, deepest), std::max(0.0f, deepest));
    }
    transform().setLocalPosition(position);
}

// ---- Cs3Dtouch ----

void Cs3Dtouch::onStart() {
    if (inputOf(world()).pressureSupported()) {
        pel::log::info("3Dタッチ使えるよ！");
    }
}

void Cs3Dtouch::onUpdate() {
    const auto& touches = inputOf(world()).touches();
    if (!touches.empty()) {
        pel::log::info("{} * {}", touches.front().maximumPossiblePressure,
                       touches.front().pressure);
    }
}

// ---- CsFlick2 ----

void CsFlick2::onStart() {
    const pel::Vec2 screen = inputOf(world()).screenSize();
    if (auto* rect = object().getComponent<pel::ui::RectTransform>()) {
        const pel::Vec2 size = rect->rect().size;
        m_width = size.x > 0 ? screen.x / size.x : 1;
        m_height = size.y > 0 ? screen.y / size.y : 1;
    }
    if (!m_LayoutGroup && TargetObject) {
        pel::ui::LayoutGroup* group = TargetObject->getComponent<pel::ui::HorizontalLayoutGroup>();
        if (group == nullptr) {
            group = TargetObject->getComponent<pel::ui::VerticalLayoutGroup>();
        }
        if (group == nullptr) {
            group = TargetObject->getComponent<pel::ui::GridLayoutGroup>();
        }
        if (group != nullptr) {
            m_LayoutGroup = group->selfRef<pel::ui::LayoutGroup>();
        }
    }
}

bool CsFlick2::InTouchArea(pel::Vec2 point) const {
    if (!TouchArea) {
        return false;
    }
    auto* rect = TouchArea->getComponent<pel::ui::RectTransform>();
    if (rect == nullptr) {
        return false;
    }
    const pel::Vec3 at = TouchArea->transform().position();
    const pel::ui::Rect r = rect->rect();
    return point.x >= at.x + r.min.x * m_width && point.x < at.x + r.max().x * m_width &&
           point.y >= at.y + r.min.y * m_height && point.y < at.y + r.max().y * m_height;
}

pel::Vec3 CsFlick2::AxisOnly(pel::Vec2 point) const {
    return Vertical() ? pel::Vec3(0, point.y, 0) : pel::Vec3(point.x, 0, 0);
}

float CsFlick2::ScrollLimit() const {
    auto* rect = object().getComponent<pel::ui::RectTransform>();
    if (!m_LayoutGroup || rect == nullptr) {
        return 0;
    }
    const int axis = Vertical() ? 1 : 0;
    const float over = m_LayoutGroup->preferredSize(axis) - rect->rect().size[axis];
    return Vertical() ? over : -over;
}

float CsFlick2::ClampIntoSlider(float coordinate, float limit) {
    auto* slider = object().getComponent<pel::ui::Slider>();
    float value = 0;
    if (Vertical()) {
        value = std::clamp(coordinate, 0.0f, std::max(limit, 0.0f));
        if (slider != nullptr) {
            slider->setMaxValue(limit);
        }
    } else {
        value = std::clamp(coordinate, std::min(limit, 0.0f), 0.0f);
        if (slider != nullptr) {
            slider->setMinValue(limit);
        }
    }
    if (slider != nullptr) {
        slider->setValue(value);
    }
    return value;
}

void CsFlick2::onUpdate() {
    if (!TargetObject) {
        return;
    }
    auto& input = inputOf(world());
    pel::Transform& list = TargetObject->transform();
    const int axis = Vertical() ? 1 : 0;
    const pel::Vec2 pointer = input.primaryPosition();
    if (input.primaryPressed()) {
        mDist = 0;
        m_flg = InTouchArea(pointer);
        if (m_flg) {
            mControlOK = true;
            mTouchPosI = mTouchPosS = AxisOnly(pointer);
        }
    }
    const CsUITouch::ePRIMARYEND end = CsUITouch::PrimaryEnd(world());
    if (mControlOK && input.primaryHeld() && end == CsUITouch::ePRIMARYEND::NONE) {
        mTouchPosE = AxisOnly(pointer);
        list.setLocalPosition(list.localPosition() + (mTouchPosE - mTouchPosS));
        mTouchPosS = mTouchPosE;
        // The list itself is not held back while dragging, only the slider.
        ClampIntoSlider(list.localPosition()[axis], ScrollLimit());
        return;
    }
    if (mControlOK && end != CsUITouch::ePRIMARYEND::NONE) {
        // A cancelled finger ends the drag without a throw.
        mDist = end == CsUITouch::ePRIMARYEND::ENDED
                    ? std::clamp(pointer[axis] - mTouchPosS[axis], -SpeedMax, SpeedMax)
                    : 0.0f;
        mTTT = std::clamp(std::abs(mDist * 0.75f), 10.0f, 30.0f);
        m_flg = false;
        mControlOK = false;
    }
    const float brake = mTTT * world().time().deltaTime;
    if (mDist > 0) {
        mDist = std::max(mDist - brake, 0.0f);
    } else if (mDist < 0) {
        mDist = std::min(mDist + brake, 0.0f);
    }
    pel::Vec3 position = list.localPosition();
    position[axis] = ClampIntoSlider(position[axis] + mDist, ScrollLimit());
    list.setLocalPosition(position);
}

void CsFlick2::SliderValueChanged() {
    auto* slider = object().getComponent<pel::ui::Slider>();
    if (m_flg || !TargetObject || slider == nullptr) {
        return;
    }
    pel::Vec3 position = TargetObject->transform().localPosition();
    position[Vertical() ? 1 : 0] = slider->value();
    TargetObject->transform().setLocalPosition(position);
}

// ---- CsInputSwipeY ----

void CsInputSwipeY::onUpdate() {
    auto& input = inputOf(world());
    if (progress == 0) {
        if (input.primaryPressed()) {
            touchStartPos = toVec3(input.primaryPosition());
            progress = 1;
        }
        return;
    }
    // A cancelled finger ends the drag as a release does (nothing fires on either).
    if (input.primaryReleased() || !input.primaryHeld()) {
        progress = 0;
        return;
    }
    touchEndPos = toVec3(input.primaryPosition());
    transform().setPosition(transform().position() +
                            pel::Vec3(0, touchEndPos.y - touchStartPos.y, 0));
    touchStartPos = touchEndPos;
}

// ---- CsPinchTest ----

void CsPinchTest::onStart() {
    const pel::Vec2 screen = inputOf(world()).screenSize();
    wid = screen.x;
    hei = screen.y;
    diag = std::sqrt(wid * wid + hei * hei);
}

void CsPinchTest::onUpdate() {
    const auto& touches = inputOf(world()).touches();
    if (touches.size() == 1) {
        const Touch& touch = touches.front();
        if (touch.phase == TouchPhase::Began) {
            sPos = touch.position;
            sRot = transform().rotation();
        } else if (isHeldStill(touch) && wid > 0 && hei > 0) {
            tx = (touch.position.x - sPos.x) / wid;
            ty = (touch.position.y - sPos.y) / hei;
            transform().setRotation(pel::angleAxis(-180.0f * tx, pel::axis::up) * sRot);
        }
    } else if (touches.size() == 2) {
        const Touch& a = touches[0];
        const Touch& b = touches[1];
        const float now = glm::length(a.position - b.position);
        const float before =
            glm::length((a.position - a.deltaPosition) - (b.position - b.deltaPosition));
        const float change = (now - before) * 0.01f;
        if (txt) {
            char shown[32];
            std::snprintf(shown, sizeof shown, "%.3f", static_cast<double>(change));
            txt->setText(shown);
        }
        const float scale = std::clamp(transform().localScale().x + change, cScaleMin, cScaleMax);
        transform().setLocalScale(pel::Vec3(scale));
    }
}

void CsPinchTest::SetRotationIdentity() {
    transform().setRotation(pel::kIdentityRotation);
}

void CsPinchTest::SetScaleDesktop() {
    transform().setLocalScale(pel::Vec3(0.1f));
}

void CsPinchTest::SetScaleActualSize() {
    transform().setLocalScale(pel::Vec3(1.0f));
}

}  // namespace pel::app
