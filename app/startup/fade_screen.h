#pragma once

#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/core/object.h"
#include "engine/math/math.h"

namespace pel::ui {
class Image;
class CanvasGroup;
}  // namespace pel::ui

namespace pel::app {

// A full-screen colour fade on the canvas's "imgFade" image.
class CsImgFadeScreen : public pel::Component {
public:
    enum class ePROGRESS { NEUTRAL = 0, RUNNING = 1, COMPLETE = 2, _KIND };

    pel::Ref<pel::Object> CanvasFadeScreenObject;
    float FadeSpeed = 1.0f;

    void Init();
    void Run();
    void Run(pel::Color colorS, pel::Color colorE);
    void RunStandby(pel::Color colorS, pel::Color colorE);
    void Reset();
    void SetColorStart(pel::Color colorS) { mColorS = colorS; }
    void SetColorEnd(pel::Color colorE) { mColorE = colorE; }
    void SetFadeSpeed(float fadeSpeed);

    bool isProgress_NEUTRAL() const { return mProgress == ePROGRESS::NEUTRAL; }
    bool isProgress_RUNNING() const { return mProgress == ePROGRESS::RUNNING; }
    bool isProgress_COMPLETE() const { return mProgress == ePROGRESS::COMPLETE; }
    bool initialized() const { return mInit; }
    float position() const { return mT; }

    void onCreate() override;
    void onUpdate() override;

private:
    void showCanvas(bool shown);

    bool mInit = false;
    ePROGRESS mProgress = ePROGRESS::NEUTRAL;
    pel::Ref<pel::ui::Image> mImage;
    pel::Color mColorS{0, 0, 0, 1};
    pel::Color mColorE{0, 0, 0, 1};
    float mT = 0;
};

// The older one-shot fader: holds half a second, fades its canvas group out over a
// second, then switches its object off.
class CsImgFadeScreenOld : public pel::Component {
public:
    float mDelayTime = 0.5f;
    float mA = 1.0f;

    void onCreate() override;

private:
    pel::Routine Progress();
};

}  // namespace pel::app
