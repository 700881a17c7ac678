/*
 * Each component here re-aims its object every late update through one shared helper, which looks
 * up the main camera on each call, so no camera pointer is kept.
 */
#include "app/placement/cs_look_at_camera.h"

#include "engine/core/world.h"
#include "engine/render/camera.h"

namespace pel::app {

bool CsLookAtMainCamera::FaceMainCamera(pel::Object& object) {
    const pel::render::Camera* eye = pel::render::Camera::main(object.world());
    if (eye == nullptr) {
        return false;
    }
    object.transform().lookAt(eye->transform().position());
    return true;
}

void CsLookAtMainCamera::onLateUpdate() {
    // With no main camera the result is ignored and the rotation stays as it was.
    FaceMainCamera(object());
}

void CsUILookAtCamera::onLateUpdate() {
    // Position comes first, since the facing direction depends on where the object stands.
    if (pel::Object* follow = UITransform.get()) {
        transform().setPosition(follow->transform().position());
    }
    CsLookAtMainCamera::FaceMainCamera(object());
}

void CsUILookAtCamera_FileManager::onStart() {
    if (pel::Object* from = UITransform.get()) {
        // Copied without conversion, so both objects coincide in the world only if their parents'
        // frames match.
        transform().setLocalPosition(from->transform().localPosition());
    }
}

void CsUILookAtCamera_FileManager::onLateUpdate() {
    CsLookAtMainCamera::FaceMainCamera(object());
}

}  // namespace pel::app
