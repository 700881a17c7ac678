#include "engine/ik/look_at_solver.h"

#include "engine/ik/ik_math.h"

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
    if (Object* h = head.get()) {
        turnTowards(h->transform(), axis, up, point, headWeight, clampAngle);
    }
    // Eyes after the head: they turn only by what the head left over.
    for (const Ref<Object>& eye : eyes) {
        if (Object* e = eye.get()) {
            turnTowards(e->transform(), axis, up, point, eyesWeight, clampAngle);
        }
    }
}

}  // namespace pel::ik
