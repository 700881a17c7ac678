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
    // Where to look is read in each bone's pose before the head turns, so the eyes take the
    // head's fade behind and come back to the front together with it.
    mEyeFrames.clear();
    for (const Ref<Object>& eye : eyes) {
        Object* e = eye.get();
        mEyeFrames.push_back(e != nullptr ? e->transform().rotation() : kIdentityRotation);
    }
    auto turn = [&](Object& bone, float weight, Quat frame) {
        Transform& t = bone.transform();
        turnTowards(t, axis, up, lookDirection(frame, axis, up, t.position(), point), weight,
                    clampAngle);
        if (auto* limit = bone.getComponent<RotationLimit>()) {
            limit->apply();
        }
    };
    if (Object* h = head.get()) {
        turn(*h, headWeight, h->transform().rotation());
    }
    // Eyes after the head: they turn only by what the head left over.
    for (std::size_t i = 0; i < eyes.size(); ++i) {
        if (Object* e = eyes[i].get()) {
            turn(*e, eyesWeight, mEyeFrames[i]);
        }
    }
}

}  // namespace pel::ik
