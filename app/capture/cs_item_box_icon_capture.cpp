#include "app/capture/cs_item_box_icon_capture.h"

#include <filesystem>

#include "app/capture/capture_effects.h"
#include "app/capture/tick_count.h"
#include "engine/core/log.h"
#include "engine/core/object.h"
#include "engine/core/world.h"
#include "engine/device/device.h"
#include "engine/input/input.h"
#include "engine/platform/platform.h"
#include "engine/render/image.h"
#include "engine/render/render_system.h"

namespace pel::app {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNotSaved = "アイコンを保存できませんでした";

// The device's storage root: on the desktop the gallery's folder stands for it.
std::string storageRoot(World& world) {
    const fs::path& set = world.service<Device>().galleryFolder();
    return (set.empty() ? world.service<Platform>().folders().gallery() : set).string();
}

}  // namespace

void CsItemBoxIconCapture::onCreate() {
    cam = object().getComponent<render::Camera>();
    audioSource = object().getComponent<AudioSource>();
    if (renderTexture == nullptr && cam.get() != nullptr) {
        renderTexture = cam->targetTexture();
    }
    androidTmpPath = storageRoot(world()) + "/DCIM/Camera/";
    log::info("save path : {}", androidTmpPath);
}

void CsItemBoxIconCapture::onDestroy() {
    if (now.a != 0) {
        world().service<render::RenderSystem>().setFlashColor(Color{0});
    }
}

void CsItemBoxIconCapture::Take() {
    if (render::Camera* camera = cam.get()) {
        if (renderTexture != nullptr) {
            camera->setTargetTexture(renderTexture);
        }
        camera->setEnabled(true);
    }
    startRoutine(LoadScrenshot());
}

void CsItemBoxIconCapture::switchCameraOff() {
    if (render::Camera* camera = cam.get()) {
        camera->setEnabled(false);
    }
}

pel::Routine CsItemBoxIconCapture::LoadScrenshot() {
    // The camera draws into its target in this frame's render.
    co_await pel::WaitEndOfFrame{};
    fileName = photoFileName(androidTmpPath, world().now(), mLastTick);
    tmpPath = androidTmpPath + fileName;
    log::info("Androidでスクリーンショット");
    ForAndroid();
}

void CsItemBoxIconCapture::ForAndroid() {
    if (!SavePng(tmpPath)) {
        switchCameraOff();
        return;
    }
    log::info("search path : {}", tmpPath);
    world().service<Device>().scanMedia(tmpPath, "image/png");
    PlayShutterEffect();
}

bool CsItemBoxIconCapture::SavePng(const std::string& path) {
    if (renderTexture == nullptr || !renderTexture->isRenderTarget()) {
        tellUser(*this, kNotSaved, "the icon capture has no render target");
        return false;
    }
    if (cam.get() == nullptr || !world().service<render::RenderSystem>().isStarted()) {
        tellUser(*this, kNotSaved, "the icon capture has no camera drawing");
        return false;
    }
    Result<render::Image> pixels =
        world().service<render::RenderSystem>().readPixels(renderTexture);
    if (!pixels) {
        tellUser(*this, kNotSaved, pixels.error().message);
        return false;
    }
    if (Result<void> written = render::writePng(path, *pixels, render::PngFormat::Rgba); !written) {
        tellUser(*this, kNotSaved, "icon " + path + " not saved: " + written.error().message);
        return false;
    }
    ++mWritten;
    return true;
}

void CsItemBoxIconCapture::PlayShutterEffect() {
    if (AudioSource* source = audioSource.get()) {
        source->play();
    }
    if (mFlash.running()) {
        stopRoutine(mFlash);
    }
    mFlash = startRoutine(ShutterFlash());
    switchCameraOff();
    log::info("撮影完了");
}

pel::Routine CsItemBoxIconCapture::ShutterFlash() {
    co_await runShutterFlash(world(), now);
}

void CsPhotoControl::onStart() {
    if (Object* holder = SSCamera.get()) {
        mTakeSS = holder->getComponent<CsItemBoxIconCapture>();
    }
}

void CsPhotoControl::onUpdate() {
    const auto& touches = world().service<input::Input>().touches();
    if (!touches.empty() && touches.front().phase == input::TouchPhase::Began) {
        SSButton();
    }
}

void CsPhotoControl::SSButton() {
    if (CsItemBoxIconCapture* capture = mTakeSS.get()) {
        capture->Take();
    }
}

void CsPhotoControl::SetAnimationFrame(int i_frame) {
    anim::Animator* animator = Anim.get();
    if (animator == nullptr || animator->frameRate() <= 0) {
        return;
    }
    animator->replay(static_cast<float>(i_frame) / animator->frameRate());
}

void CsSSCameraSetting::onCreate() {
    mSSCamera = object().getComponent<render::Camera>();
}

void CsSSCameraSetting::onLateUpdate() {
    render::Camera* own = mSSCamera.get();
    render::Camera* main = render::Camera::main(world());
    if (own == nullptr || main == nullptr || main == own) {
        return;
    }
    own->setOrthographic(main->orthographic());
    own->setOrthographicSize(main->orthographicSize());
    own->setFarClipPlane(main->farClipPlane());
    own->setNearClipPlane(main->nearClipPlane());
    own->setFieldOfView(main->fieldOfView());
    own->setRect(main->rect());
}

}  // namespace pel::app
