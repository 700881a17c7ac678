/*
 * Shows or hides a wall's object according to the side the camera is on, from a frame hook held
 * between onCreate and onDestroy.
 */
#include "app/placement/cs_wall_culling.h"

#include "engine/core/object.h"
#include "engine/render/camera.h"

namespace pel::app {

void CsWallCulling::onCreate() {
    // After the steps have moved the camera, before the frame is drawn.
    mHook = world().addHook(pel::FrameHook::Animation, [this] {
        if (IsRunning()) {
            Cull();
        }
    });
}

void CsWallCulling::onDestroy() {
    // The hook's lambda captures `this`, so it must not outlive the component.
    world().removeHook(mHook);
}

bool CsWallCulling::IsRunning() const {
    if (!enabled() || !object().inScene()) {
        return false;
    }
    const pel::Object* culled = CullingObj.get();
    for (const pel::Object* o = &object(); o != nullptr; o = o->parent()) {
        if (!o->activeSelf() && o != culled) {
            return false;
        }
    }
    return true;
}

void CsWallCulling::Cull() {
    pel::Object* culled = CullingObj.get();
    const pel::render::Camera* eye = pel::render::Camera::main(world());
    if (culled == nullptr || eye == nullptr) {
        return;
    }
    const Vec3 toWall = transform().position() - eye->transform().position();
    // For a wall at the origin with forward (0, 0, 1), a camera at z = 5 gives a dot product of -5
    // and the wall shows; at z = -5 it is +5 and the wall hides.
    const bool show = glm::dot(transform().forward(), toWall) <= 0;
    if (culled->activeSelf() != show) {
        culled->setActive(show);
    }
}

}  // namespace pel::app
