/*
 * Two ways to fade the screen. CsImgFadeScreen blends an image between two colours: Run shows the
 * canvas and starts at mT 0, onUpdate carries mT to 1, and mProgress tells a waiting caller when
 * the fade is complete. CsImgFadeScreenOld runs by itself from creation, lowering the alpha of a
 * canvas group after a delay.
 */
#include "app/startup/fade_screen.h"

#include <algorithm>

#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"

namespace pel::app {

void CsImgFadeScreen::onCreate() {
    Init();
}

// Run calls this too, so a fade may be started before onCreate. After a success further calls
// return at once; after a failure each call searches for the image again.
void CsImgFadeScreen::Init() {
    if (mInit) {
        return;
    }
    pel::Object* canvas = CanvasFadeScreenObject.get();
    pel::Object* fade = canvas != nullptr ? canvas->findChild("imgFade") : nullptr;
    pel::ui::Image* image = fade != nullptr ? fade->getComponent<pel::ui::Image>() : nullptr;
    if (image == nullptr) {
        // Without its image the fader can never run; Run() reports that instead of waiting.
        pel::log::error("CsImgFadeScreen on \"{}\" has no \"imgFade\" image", object().name());
        object().setActive(false);
        return;
    }
    mImage = image;
    showCanvas(false);
    // Until a caller gives colours, both ends are the image's own colour.
    mColorS = image->color();
    mColorE = image->color();
    mInit = true;
    mProgress = ePROGRESS::NEUTRAL;
}

void CsImgFadeScreen::showCanvas(bool shown) {
    if (pel::Object* canvas = CanvasFadeScreenObject.get()) {
        canvas->setActive(shown);
    }
}

void CsImgFadeScreen::Run() {
    Init();
    if (!mInit) {
        // Whoever waits for this fade goes on at once rather than forever.
        pel::log::error("CsImgFadeScreen.Run without its fade image: completed at once");
        mProgress = ePROGRESS::COMPLETE;
        return;
    }
    showCanvas(true);
    mImage->setColor(mColorS);
    mT = 0;
    mProgress = ePROGRESS::RUNNING;
}

void CsImgFadeScreen::Run(pel::Color colorS, pel::Color colorE) {
    mColorS = colorS;
    mColorE = colorE;
    Run();
}

// Shows the start colour and holds it: NEUTRAL keeps onUpdate from advancing. A later Run without
// arguments plays the fade with the colours kept here. Without an image, COMPLETE stays, so a
// waiting caller is not held up.
void CsImgFadeScreen::RunStandby(pel::Color colorS, pel::Color colorE) {
    Run(colorS, colorE);
    if (mInit) {
        mProgress = ePROGRESS::NEUTRAL;
    }
}

void CsImgFadeScreen::Reset() {
    showCanvas(false);
    if (pel::ui::Image* image = mImage.get()) {
        image->setColor(mColorS);
    }
    mT = 0;
    mProgress = ePROGRESS::NEUTRAL;
}

// A negative speed becomes 1; zero is kept and holds a running fade at its start colour.
void CsImgFadeScreen::SetFadeSpeed(float fadeSpeed) {
    FadeSpeed = fadeSpeed < 0 ? 1.0f : fadeSpeed;
}

void CsImgFadeScreen::onUpdate() {
    if (!mInit || mProgress != ePROGRESS::RUNNING) {
        return;
    }
    pel::ui::Image* image = mImage.get();
    if (image == nullptr) {
        mProgress = ePROGRESS::COMPLETE;
        return;
    }
    // The speed is in fades per second: at 2, a frame of 0.1 s adds 0.2 and the fade lasts half a
    // second.
    mT = std::min(mT + world().time().deltaTime * FadeSpeed, 1.0f);
    if (mT >= 1.0f) {
        // Exactly the end colour, not an interpolation that rounds near it.
        image->setColor(mColorE);
        // The exact comparison works because mColorE is stored as given, not computed. An end
        // colour that is not fully transparent leaves the canvas covering the screen until Reset.
        if (mColorE.a == 0.0f) {
            showCanvas(false);
        }
        mProgress = ePROGRESS::COMPLETE;
        return;
    }
    image->setColor(mColorS + (mColorE - mColorS) * mT);
}

void CsImgFadeScreenOld::onCreate() {
    startRoutine(Progress());
}

pel::Routine CsImgFadeScreenOld::Progress() {
    auto* group = object().getComponent<pel::ui::CanvasGroup>();
    if (group == nullptr) {
        pel::log::error("CsImgFadeScreenOld on \"{}\" needs a canvas group", object().name());
        co_return;
    }
    group->setAlpha(mA);
    while (mDelayTime > 0) {
        mDelayTime -= world().time().deltaTime;
        co_await pel::WaitFrame{};
    }
    while (mA > 0) {
        // Alpha falls by 1 per second; the clamp at 0 keeps the last step from going negative.
        mA = std::max(mA - world().time().deltaTime, 0.0f);
        group->setAlpha(mA);
        co_await pel::WaitFrame{};
    }
    object().setActive(false);
}

}  // namespace pel::app
