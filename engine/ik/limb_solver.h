#pragma once

#include "engine/core/handle.h"
#include "engine/core/object.h"
#include "engine/ik/solver.h"

namespace pel::ik {

// Two-bone limb (upper arm, forearm, hand; thigh, calf, foot): the end bone reaches for the
// target, the middle joint bends towards the bend goal (its bend plane holds the goal,
// see solveTwoBone), and both bone lengths are kept. Without a target the limb stays in its
// reference pose; without a bend goal it bends to its rest side. A rotation limit on the upper
// or middle bone (a shoulder cone, an elbow or knee hinge) holds while solving.
class LimbSolver : public Solver {
public:
    Ref<Object> upperBone;
    Ref<Object> middleBone;
    Ref<Object> endBone;
    Ref<Object> target;
    Ref<Object> bendGoal;
    float positionWeight = 1;
    // Blends the end bone's rotation towards the target's.
    float rotationWeight = 0;
    float bendGoalWeight = 1;

protected:
    void collectBones(std::vector<Object*>& out) const override;
    void solve() override;
};

}  // namespace pel::ik
