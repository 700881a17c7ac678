#include "engine/ik/look_at_solver.h"

#include "engine/ik/ik_math.h"
#include "engine/ik/rotation_limit.h"

namespace pel::ik {

void LookAtSolver::collectBones(std::vector<Object*>& out) const {
    if (Object* live = head.get()) {
        out.push_back(live);
    }
    for (const Ref<Object>& eye : eyes) {
        if (Object* live = eye.get()) {
            out.push_back(live);
        }
    }
}

void LookAtSolver::solve() {
    Object* goal = usableHandle(target);
    if (goal == nullptr) {
        return;
    }
    Vec3 point = goal->transform().position();
    auto turn = [&](Object& bone, float weight) {
        turnTowards(bone.transform(), axis, up, point, weight, clampAngle);
        if (auto* limit = bone.getComponent<RotationLimit>()) {
            limit->apply();
        }
    };
    if (Object* h = head.get()) {
        turn(*h, headWeight);
    }
    // Eyes after the head: they turn only by what the head left over.
    for (const Ref<Object>& eye : eyes) {
        if (Object* e = eye.get()) {
            turn(*e, eyesWeight);
        }
    }
}

}  // namespace pel::ik
