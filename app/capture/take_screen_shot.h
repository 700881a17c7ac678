#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/capture/android_file_manajer.h"
#include "engine/audio/audio_source.h"
#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/core/object.h"
#include "engine/core/routine.h"
#include "engine/math/math.h"

namespace pel::app {

// The photo taker: the held still camera's tap renders the cameras tagged "MainCamera" into
// a picture of the screen's size, writes it as a PNG into the product's gallery folder and
// announces it to the gallery, with the shutter sound and a white flash. The cameras draw in
// the frame of the tap; the GPU's pixels are encoded and written (atomically) on a worker task,
// so no frame waits for them, and the gallery hears of the file once that task has ended.
// Each photo's picture is released once written; the shutter plays on the one source made at
// creation.
class TakeScreenShot : public pel::Component {
public:
    static constexpr const char* kWritePermission = "android.permission.WRITE_EXTERNAL_STORAGE";

    pel::Ref<AndroidFileManajer> AndroidFileManager;
    Color now{0};
    std::string fileName;
    std::string tmpPath;
    std::string androidTmpPath;
    bool mTakeActive = true;
    bool mSumahoSave = true;

    void onCreate() override;
    void onDestroy() override;

    // The held item's tap.
    void TakePicture();
    // The held still camera's tap: a photo of the scene without the camera, which stays on
    // the screen as the viewfinder the reticle shows.
    void TakePictureWithout(pel::Object& heldItem);
    // False while photos are switched off; otherwise the photo starts now.
    bool Take();
    // The shutter and flash alone.
    void TakeDummy();
    void SetTakeActive(bool flg) { mTakeActive = flg; }
    void SetSumahoSave(bool permisstionFlg, bool photoSaveFlg) {
        mSumahoSave = permisstionFlg && photoSaveFlg;
    }
    void CameraRollPermit();
    // Each frame until the latest photo's write has ended with its file there (then calls
    // `callback`) or without one (then ends without calling it).
    pel::Routine WaitUntilFinishedWriting(std::function<void()> callback);
    void PlayShutterEffect();
    pel::Routine ShutterFlash();
    pel::Routine SavePng(std::string path);
    void ForAndroid();

    // Photos whose file was written, and those that were refused or failed.
    int photosWritten() const { return mWritten; }
    int photosFailed() const { return mFailed; }
    // True while a photo's file is still to be written.
    bool isWriting() const;

private:
    // One photo's outcome, shared by its write and the wait for the file.
    struct Shot {
        std::string path;
        enum class State { Writing, Written, Failed, NotSaved } state = State::Writing;
    };

    pel::Routine LoadScrenshot();
    void refuse(Shot& shot, const std::string& reason);

    pel::Ref<pel::AudioSource> mShutter;
    // What the next photo leaves out.
    pel::Ref<pel::Object> mLeftOut;
    pel::RoutineHandle mFlash;
    std::shared_ptr<Shot> mShot;
    std::int64_t mLastTick = 0;
    int mWritten = 0;
    int mFailed = 0;
};

}  // namespace pel::app
