#pragma once

#include <vector>

#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/core/object.h"
#include "engine/math/math.h"

namespace pel {
namespace ik {
class ChainSolver;
}
}  // namespace pel

namespace pel::app {

// A pose of some of the figure's bones (a hand's fingers) that the rig takes when its object is
// switched on. A kept pose (a fist) switches off the figure's chain solvers made of those
// bones while it is on, so the bones hold it wherever the limb goes; a free pose (the relaxed
// hand) becomes those solvers' reference, and their handles move to where it puts the chains'
// ends, so the handles pose the bones from there.
class CsRigPose : public pel::Component {
public:
    // Puts the bones into the pose now; entries past the shorter list are ignored.
    void Apply();
    void onEnable() override { Apply(); }
    void onDisable() override;

    std::vector<pel::Ref<pel::Object>> Bones;
    std::vector<pel::Quat> LocalRotations;
    bool Keep = false;

private:
    // The figure's chain solvers whose bones are all among the posed ones.
    std::vector<pel::ik::ChainSolver*> PosedChains() const;
};

}  // namespace pel::app
