#include "engine/render/reflection_probe.h"

#include <algorithm>

#include "engine/core/log.h"
#include "engine/core/object.h"
#include "engine/core/world.h"
#include "engine/render/camera.h"
#include "engine/render/render_system.h"

namespace pel::render {
namespace {

// Each face looks along its axis; the floor and ceiling faces keep +z or −z at their top.
Quat faceRotation(int face) {
    switch (face) {
        case 0:
            return lookRotation(axis::right);
        case 1:
            return lookRotation(-axis::right);
        case 2:
            return lookRotation(axis::up, -axis::forward);
        case 3:
            return lookRotation(-axis::up, axis::forward);
        case 4:
            return lookRotation(axis::forward);
        default:
            return lookRotation(-axis::forward);
    }
}

}  // namespace

void ReflectionProbe::setResolution(int pixels) {
    mResolution = std::clamp(pixels, 16, 2048);
}

void ReflectionProbe::onCreate() {
    eye();
}

Camera& ReflectionProbe::eye() {
    if (mEye == nullptr) {
        Object* holder = world().createObject("ReflectionProbeEye", &object());
        mEye = holder->addComponent<Camera>();
        mEye->setEnabled(false);
    }
    return *mEye;
}

int ReflectionProbe::renderProbe() {
    mNextFace = 0;
    return ++mLastId;
}

bool ReflectionProbe::isFinishedRendering(int renderId) const {
    return renderId <= mFinishedId;
}

const std::shared_ptr<Texture>& ReflectionProbe::face(int index) const {
    static const std::shared_ptr<Texture> kNone;
    return index >= 0 && index < kFaceCount ? mFaces[static_cast<std::size_t>(index)] : kNone;
}

void ReflectionProbe::onLateUpdate() {
    if (mFinishedId == mLastId) {
        return;
    }
    RenderSystem& renderer = world().service<RenderSystem>();
    if (!renderer.isStarted()) {
        mFinishedId = mLastId;
        return;
    }
    auto& target = mFaces[static_cast<std::size_t>(mNextFace)];
    const int side = std::clamp(mResolution, 16, 2048);  // content sets the field directly
    if (target == nullptr || target->width() != side) {
        target = Texture::renderTarget(side, side,
                                       object().name() + " face " + std::to_string(mNextFace));
    }
    Camera& camera = eye();
    camera.setFieldOfView(90);
    camera.setAspect(1);
    camera.setNearClipPlane(mNear);
    camera.setFarClipPlane(mFar);
    camera.setCullingMask(mCullingMask);
    camera.setClearFlags(CameraClearFlags::SolidColor);
    camera.setBackgroundColor(mBackgroundColor);
    camera.transform().setRotation(faceRotation(mNextFace));
    camera.setTargetTexture(target);
    if (auto drawn = renderer.renderCamera(camera); !drawn) {
        log::warning("ReflectionProbe {}: {}", object().name(), drawn.error().message);
    }
    if (++mNextFace == kFaceCount) {
        mFinishedId = mLastId;
        mNextFace = 0;
    }
}

}  // namespace pel::render
