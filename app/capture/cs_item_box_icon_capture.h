#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/anim/animator.h"
#include "engine/audio/audio_source.h"
#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/core/routine.h"
#include "engine/math/math.h"
#include "engine/render/camera.h"
#include "engine/render/texture.h"

namespace pel::app {

// The item-box icon capture on its own camera: switched on for one frame, the camera draws
// into `renderTexture`, which is saved as a PNG into the camera folder of the device's
// storage ("DCIM/Camera", never made here) and announced to the gallery; the camera is
// switched off again however the capture ends.
class CsItemBoxIconCapture : public pel::Component {
public:
    // The render target; the camera's own target when none is given.
    std::shared_ptr<render::Texture> renderTexture;
    pel::Ref<pel::AudioSource> audioSource;
    pel::Ref<render::Camera> cam;
    Color now{0};
    std::string fileName;
    std::string tmpPath;
    std::string androidTmpPath;

    void onCreate() override;
    void onDestroy() override;

    void Take();
    // False (with the reason told to the user) when nothing was written.
    bool SavePng(const std::string& path);
    void PlayShutterEffect();
    pel::Routine ShutterFlash();
    void ForAndroid();

    int iconsWritten() const { return mWritten; }

private:
    pel::Routine LoadScrenshot();
    void switchCameraOff();

    pel::RoutineHandle mFlash;
    std::int64_t mLastTick = 0;
    int mWritten = 0;
};

// Starts the icon capture on the first finger's touch; poses the animated model by frame.
class CsPhotoControl : public pel::Component {
public:
    pel::Ref<anim::Animator> Anim;
    pel::Ref<pel::Object> SSCamera;
    pel::Ref<CsItemBoxIconCapture> mTakeSS;
    int mCnt = 0;

    void onStart() override;
    void onUpdate() override;

    void SSButton();
    void SetAnimationFrame(int i_frame);
};

// Keeps the capture camera's projection the main camera's.
class CsSSCameraSetting : public pel::Component {
public:
    pel::Ref<render::Camera> mSSCamera;

    void onCreate() override;
    void onLateUpdate() override;
};

}  // namespace pel::app
