#pragma once

#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/core/object.h"
#include "engine/math/math.h"

namespace pel::app {

// Follows the camera: each frame it moves its point towards `Camera` by the distance to it
// times that distance (closing in softly when near), at most onto the camera.
class CsUIPos : public pel::Component {
public:
    pel::Ref<pel::Object> Camera;
    Vec3 mPos{0};

    void onStart() override;
    void onUpdate() override;
};

}  // namespace pel::app
