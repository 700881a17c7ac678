#pragma once

#include <vector>

#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/core/object.h"
#include "engine/math/math.h"

namespace pel::app {

// A pose of some of the figure's bones (a hand's fingers) that the rig holds from the moment
// its object is switched on: the bones take their local rotations, every chain solver of the
// figure made of those bones takes the pose as its reference, and its handle moves to where
// the pose puts the chain's end, so the solvers keep the pose and the handles still pose it.
class CsRigPose : public pel::Component {
public:
    // Puts the bones into the pose now; entries past the shorter list are ignored.
    void Apply();
    void onEnable() override { Apply(); }

    std::vector<pel::Ref<pel::Object>> Bones;
    std::vector<pel::Quat> LocalRotations;
};

}  // namespace pel::app
