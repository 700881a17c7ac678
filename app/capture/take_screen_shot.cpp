#include "app/capture/take_screen_shot.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "app/capture/capture_effects.h"
#include "app/capture/tick_count.h"
#include "engine/core/log.h"
#include "engine/core/object.h"
#include "engine/core/world.h"
#include "engine/device/device.h"
#include "engine/render/camera.h"
#include "engine/render/capture.h"
#include "engine/render/render_system.h"
#include "engine/tasks/task.h"

namespace pel::app {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNotSaved = "写真を保存できませんでした";

// What a photo's worker is handed: the picture and where it goes.
struct PhotoFile {
    render::Image picture;
    std::string path;
};

}  // namespace

void TakeScreenShot::onCreate() {
    // A file manager already on the object is shared; otherwise one is added, because the DCIM
    // path below is asked of it.
    AndroidFileManager = object().getComponent<AndroidFileManajer>();
    if (AndroidFileManager.get() == nullptr) {
        AndroidFileManager = object().addComponent<AndroidFileManajer>();
    }
    auto* shutter = object().addComponent<AudioSource>();
    shutter->playOnCreate = false;
    shutter->setClip(makeShutterClip());
    mShutter = shutter;
    CameraRollPermit();
    const std::string dcim = AndroidFileManager->GetDCIMPath();
    std::error_code error;
    fs::create_directories(fs::path(dcim) / "Pelmoras", error);
    // A failure is logged and the path is set all the same, since SavePng tries to make the folder
    // again before each write.
    if (error) {
        log::warning("The photo folder {}/Pelmoras cannot be made: {}", dcim, error.message());
    }
    androidTmpPath = dcim + "/Pelmoras/";
    log::info("androidぱす{}", androidTmpPath);
}

void TakeScreenShot::onDestroy() {
    // The flash colour is held by the render system, so it would outlast a component destroyed in
    // mid-flash.
    if (now.a != 0) {
        world().service<render::RenderSystem>().setFlashColor(Color{0});
    }
}

void TakeScreenShot::TakePicture() {
    if (Take()) {
        log::info("とったよ！");
    }
}

void TakeScreenShot::TakePictureWithout(pel::Object& heldItem) {
    // The picture is taken at once, within TakePicture; a refused photo takes nothing.
    log::info("The photo leaves out {}", heldItem.name());
    mLeftOut = heldItem.selfRef();
    TakePicture();
    mLeftOut = {};
}

bool TakeScreenShot::Take() {
    if (!mTakeActive) {
        return false;
    }
    startRoutine(LoadScrenshot());
    return true;
}

void TakeScreenShot::TakeDummy() {
    PlayShutterEffect();
}

void TakeScreenShot::CameraRollPermit() {
    world().service<Device>().requestPermission(kWritePermission);
}

bool TakeScreenShot::isWriting() const {
    // Speaks for the latest photo alone, as each new one replaces mShot.
    return mShot != nullptr && mShot->state == Shot::State::Writing;
}

pel::Routine TakeScreenShot::LoadScrenshot() {
    // mLastTick is passed by reference and moves on with each name, so two photos within one clock
    // tick get different names.
    fileName = photoFileName(androidTmpPath, world().now(), mLastTick);
    tmpPath = androidTmpPath + fileName;
    ForAndroid();
    co_await pel::WaitFrame{};
}

void TakeScreenShot::ForAndroid() {
    // The new record has to be in place before the routines start, because each copies mShot as
    // its first step.
    mShot = std::make_shared<Shot>();
    mShot->path = tmpPath;
    startRoutine(SavePng(tmpPath));
    if (mSumahoSave) {
        // Captured by value: fileName is overwritten by the next photo, possibly before this file
        // is announced.
        const fs::path announced = fs::path(androidTmpPath) / fileName;
        startRoutine(WaitUntilFinishedWriting(
            [this, announced] { world().service<Device>().scanMedia(announced, "image/png"); }));
    }
    PlayShutterEffect();
}

void TakeScreenShot::refuse(Shot& shot, const std::string& reason) {
    shot.state = Shot::State::Failed;
    ++mFailed;
    tellUser(*this, kNotSaved, "photo " + shot.path + " not saved: " + reason);
}

pel::Routine TakeScreenShot::SavePng(std::string path) {
    std::shared_ptr<Shot> shot = mShot;
    // The picture is taken in this frame, before anything moves on; the GPU draws it meanwhile.
    for (render::Camera* camera : render::camerasInDepthOrder(world())) {
        if (camera->object().compareTag("MainCamera")) {
            log::info("Test");
            if (camera->cullingMask() != 0) {
                log::info("Test:{}", camera->object().name());
            }
        }
    }
    const pel::Ref<pel::Object> leftOut = std::exchange(mLeftOut, {});
    std::shared_ptr<render::PictureRequest> picture =
        render::captureMainCamerasLater(world(), leftOut.get());
    if (picture->isDone() && !picture->succeeded()) {
        refuse(*shot, picture->error());
        co_return;
    }
    co_await pel::WaitEndOfFrame{};
    if (!mSumahoSave) {
        shot->state = Shot::State::NotSaved;
        co_return;
    }
    if (world().service<Device>().permissionState() != Device::Permission::Granted) {
        refuse(*shot, "the permission to save photos has not been given");
        co_return;
    }
    log::info("セーブ");
    // A folder removed since start-up is made again rather than losing the photo.
    std::error_code error;
    fs::create_directories(fs::path(path).parent_path(), error);
    co_await *picture;
    if (!picture->succeeded()) {
        refuse(*shot, picture->error());
        co_return;
    }
    // Encoded and written on a worker: the frames go on meanwhile.
    Task<Result<void>> write = startTask(
        PhotoFile{std::move(picture->picture()), path}, [](PhotoFile photo, const CancelToken&) {
            // Once begun the file is written, as the shutter promised, whatever the scene does.
            return render::writePng(photo.path, photo.picture, render::PngFormat::Rgb,
                                    render::PngEncoding::fast());
        });
    co_await write;
    const Result<void>* written = write.result();
    if (written == nullptr || !*written) {
        refuse(*shot, written != nullptr ? written->error().message : write.error());
        co_return;
    }
    shot->state = Shot::State::Written;
    ++mWritten;
    log::info("セーブされたはず");
}

pel::Routine TakeScreenShot::WaitUntilFinishedWriting(std::function<void()> callback) {
    std::shared_ptr<Shot> shot = mShot;
    for (;;) {
        // The file counts once its write has ended: a worker's file half way through its
        // rename is not announced, and every run sees it in the same frame.
        std::error_code error;
        if (shot->state == Shot::State::Written && fs::exists(shot->path, error)) {
            log::info(">>>> Temporary Screenshot have been Written.");
            callback();
            co_return;
        }
        if (shot->state != Shot::State::Writing) {
            // The write has ended without a file: nothing is coming.
            co_return;
        }
        log::info(">>>>> Temporary Screenshot have not been written yet.");
        co_await pel::WaitFrame{};
    }
}

void TakeScreenShot::PlayShutterEffect() {
    world().service<Device>().playShutterSound();
    if (AudioSource* shutter = mShutter.get()) {
        shutter->play();
    }
    // Two flash routines at once would both drive `now`, so the running one is stopped first.
    if (mFlash.running()) {
        stopRoutine(mFlash);
    }
    mFlash = startRoutine(ShutterFlash());
    log::info("撮影完了");
}

pel::Routine TakeScreenShot::ShutterFlash() {
    co_await runShutterFlash(world(), now);
}

}  // namespace pel::app
