#include "app/placement/cs_ui_pos.h"

#include <algorithm>

namespace pel::app {

void CsUIPos::onStart() {
    mPos = transform().position();
}

void CsUIPos::onUpdate() {
    const pel::Object* eye = Camera.get();
    if (eye == nullptr) {
        return;
    }
    const Vec3 d = eye->transform().position() - mPos;
    // Beyond one unit the step would pass the camera and grow each frame without end.
    mPos += d * std::min(glm::length(d), 1.0f);
    transform().setPosition(mPos);
}

}  // namespace pel::app
