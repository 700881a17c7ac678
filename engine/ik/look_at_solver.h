#pragma once

#include <vector>

#include "engine/core/handle.h"
#include "engine/core/object.h"
#include "engine/ik/solver.h"

namespace pel::ik {

// Turns the head, then the eyes, towards the target. Each turns by its weight of the angle left
// to the target, and by at most the clamp angle: the head from its reference pose, the eyes from
// where the head's turn left them. The up axis keeps the head upright (no roll), and a target
// passing behind fades the turn out instead of swinging from one shoulder to the other; the
// eyes read that fade in their pose before the head turned, so they come back to the front
// with the head. A rotation limit on the head or an eye holds.
class LookAtSolver : public Solver {
public:
    Ref<Object> target;
    Ref<Object> head;
    std::vector<Ref<Object>> eyes;
    float headWeight = 1;
    float eyesWeight = 1;
    float clampAngle = 90;  // degrees
    // The local axis of the head and the eyes that looks forward.
    Vec3 axis{0, 0, 1};
    // The local axis of the head and the eyes that points up.
    Vec3 up{0, 1, 0};

protected:
    void collectBones(std::vector<Object*>& out) const override;
    void solve() override;

private:
    std::vector<Quat> mEyeFrames;
};

}  // namespace pel::ik
