#pragma once

#include <string>

#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/input/input.h"
#include "engine/math/math.h"
#include "engine/ui/graphic.h"
#include "engine/ui/layout.h"

namespace pel::app {

// Shared touch queries; used without an instance.
class CsUITouch : public pel::Component {
public:
    using TouchPhase = pel::input::TouchPhase;

    static bool IsFullTouchPhase(pel::World& world, TouchPhase phase);
    static bool IsRightTouchPhase(pel::World& world, TouchPhase phase);
    static bool IsLeftTouchPhase(pel::World& world, TouchPhase phase);
    static bool IsLRTouchStationaryOrMoved(pel::World& world);
    static int GetFullTouchFingerID(pel::World& world);
    static int GetRightTouchFingerID(pel::World& world);
    static int GetLeftTouchFingerID(pel::World& world);
    static bool CheckFingerID(pel::World& world, int id);
    // 2 for the right half, 1 for the left half.
    static int TouchPoint(pel::World& world, const pel::input::Touch& touch);
    static bool IsPointerOverUIObject(pel::World& world);

    // How the primary pointer left the screen this frame. A cancelled finger is not a release:
    // it never fires a tap or a flick, it only ends a drag.
    enum class ePRIMARYEND { NONE, ENDED, CANCELED };
    static ePRIMARYEND PrimaryEnd(pel::World& world);
};

// Four-way flick of the primary pointer, readable for the one frame of its release.
class CsFlick : public pel::Component {
public:
    static constexpr float cFlickPixels = 30.0f;

    void Flick();
    bool isUP() const { return mDirection == "up"; }
    bool isDown() const { return mDirection == "down"; }
    bool isLeft() const { return mDirection == "left"; }
    bool isRight() const { return mDirection == "right"; }
    const std::string& Direction() const { return mDirection; }

    void onUpdate() override { Flick(); }

    // The direction of a movement of (dx, dy) pixels; `still` is the answer for a press that
    // did not move, `shortVertical` for a vertical movement within the threshold.
    static std::string Classify(pel::Vec2 delta, const std::string& still,
                                const std::string& shortVertical);

    pel::Vec3 mTouchPosS{0};
    pel::Vec3 mTouchPosE{0};
    float mCnt = 0;
    float mCntLimit = 0.5f;
    std::string mDirection;
};

// Drags a UI list along one axis, lets it glide after the release and keeps a slider beside it.
class CsFlick2 : public pel::Component {
public:
    enum eSLIDER : int { HORIZONTAL = 0, VERTICAL = 1, _KIND };

    void SliderValueChanged();
    void onStart() override;
    void onUpdate() override;

    pel::Ref<pel::Object> TargetObject;
    float SpeedMax = 50;
    float Attenuation = 30;
    pel::Ref<pel::Object> MyCanvas;
    pel::Ref<pel::Object> TouchArea;
    int m_scroll = HORIZONTAL;
    pel::Vec3 mTouchPosI{0};
    pel::Vec3 mTouchPosS{0};
    pel::Vec3 mTouchPosE{0};
    float mDist = 0;
    float mTTT = 0;
    bool mControlOK = false;
    float m_width = 1;
    float m_height = 1;
    bool m_flg = false;
    pel::Ref<pel::ui::LayoutGroup> m_LayoutGroup;

private:
    bool Vertical() const { return m_scroll == VERTICAL; }
    bool InTouchArea(pel::Vec2 point) const;
    // The pointer on the scroll axis only.
    pel::Vec3 AxisOnly(pel::Vec2 point) const;
    float ScrollLimit() const;
    // The list's coordinate held inside the scroll range, pushed into the slider.
    float ClampIntoSlider(float coordinate, float limit);
};

// A list that glides with a vertical flick, as the voice buttons do: it reports how far down its
// last entry lies, which bounds the glide.
class CsFlickList : public pel::Component {
public:
    virtual pel::Vec3 GetLastButtonLocalPosition() const = 0;
};

// Lets the list on its object glide up and down after a vertical flick of the primary pointer;
// a quicker flick glides longer. The list's local y stays between 0 and the depth of its last
// entry (a CsFlickList beside it; without one it is not held back).
class CsInputFlickY : public pel::Component {
public:
    void Reset();
    static float lerp(float a, float b, float k) { return b * k + (1 - k) * a; }
    const std::string& Direction() const { return mDirection; }

    void onStart() override;
    void onUpdate() override;

    pel::Vec3 touchStartPos{0};
    pel::Vec3 touchEndPos{0};
    std::string mDirection;
    float mEnableTimeNow = 0;
    float mEnableTimeMax = 0.3f;
    float mSpeedSta = 0;
    float mSpeedEnd = 0;
    float mSpeedK = 0;
    float mSpeedPow = 0;
    pel::Vec3 mInitLocalPosition{0};

private:
    void DetectFlick();
};

// Tells the log whether the device senses touch pressure and, each frame with a touch, what
// the first touch presses with.
class Cs3Dtouch : public pel::Component {
public:
    void onStart() override;
    void onUpdate() override;
};

// Moves its object up and down with the primary pointer.
class CsInputSwipeY : public pel::Component {
public:
    void onUpdate() override;

    pel::Vec3 touchStartPos{0};
    pel::Vec3 touchEndPos{0};
    int progress = 0;
};

// Viewer control: one finger turns the object about the vertical, two fingers scale it.
class CsPinchTest : public pel::Component {
public:
    static constexpr float cScaleMin = 0.1f;
    static constexpr float cScaleMax = 10.0f;

    void SetRotationIdentity();
    void SetScaleDesktop();
    void SetScaleActualSize();

    void onStart() override;
    void onUpdate() override;

    pel::Ref<pel::ui::Text> txt;
    pel::Vec2 sPos{0};
    pel::Quat sRot = pel::kIdentityRotation;
    float wid = 0;
    float hei = 0;
    float diag = 0;
    float tx = 0;
    float ty = 0;
};

}  // namespace pel::app
