/*
 * Small components that pass a scene's settings on to the device service, the camera or the scene
 * loader. Most act once, when created or enabled; the orientation and title methods wait for a
 * call, and the aspect is written again on each update. The device is shared, so where two
 * components set the same value, the later call decides.
 */
#include "app/startup/device_components.h"

#include "engine/core/world.h"
#include "engine/device/device.h"
#include "engine/render/camera.h"

namespace pel::app {

namespace {

pel::Device& deviceOf(const pel::Component& component) {
    return component.world().service<pel::Device>();
}

}  // namespace

void CsARFrameratePlatformSwitch::onCreate() {
    // Frame pacing by the target rate alone.
    deviceOf(*this).setTargetFrameRate(60);
    deviceOf(*this).setVSyncCount(0);
}

// Stores the value before applying it, so the field and the device agree; writing the field alone
// changes nothing until SetFrameRate runs.
void CsSetTargetFramerate::setTargetFrameRate(int value) {
    m_TargetFrameRate = value;
    SetFrameRate();
}

void CsSetTargetFramerate::setVSyncCount(int value) {
    m_vSyncCount = value;
    SetVSyncCount();
}

void CsSetTargetFramerate::SetFrameRate() {
    deviceOf(*this).setTargetFrameRate(m_TargetFrameRate);
}

void CsSetTargetFramerate::SetVSyncCount() {
    deviceOf(*this).setVSyncCount(m_vSyncCount);
}

void CsSetTargetFramerate::onCreate() {
    SetFrameRate();
    SetVSyncCount();
}

void CsScreenNeverSleep::onCreate() {
    deviceOf(*this).setNeverSleep(true);
}

// Both buttons must be set, or neither they nor the orientation change. The button of the chosen
// orientation is hidden, leaving the one that leads back.
void CsScreenOrientation::SetPortrait() {
    if (!ButtonPortrait || !ButtonLandscapeLeft) {
        return;
    }
    ButtonPortrait->setActive(false);
    ButtonLandscapeLeft->setActive(true);
    deviceOf(*this).setOrientation(pel::ScreenOrientation::Portrait);
}

void CsScreenOrientation::SetLandscapeLeft() {
    if (!ButtonPortrait || !ButtonLandscapeLeft) {
        return;
    }
    ButtonPortrait->setActive(true);
    ButtonLandscapeLeft->setActive(false);
    deviceOf(*this).setOrientation(pel::ScreenOrientation::LandscapeLeft);
}

void CsSimpleModeReturnTitle::LoadSceneTitle() {
    world().loadScene("Title");
}

void CsSimpleModeReturnTitle::onEnable() {
    if (m_controlReturnTitle) {
        m_controlReturnTitle->setActive(true);
    }
}

void ForceAspectRatio::onUpdate() {
    auto* camera = object().getComponent<pel::render::Camera>();
    // A zero or negative side gives no usable aspect: leave the camera as it is.
    if (camera == nullptr || vertical <= 0 || horizontal <= 0) {
        return;
    }
    // With the default 16 and 9 this gives about 1.78.
    camera->setAspect(horizontal / vertical);
}

}  // namespace pel::app
