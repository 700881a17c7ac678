#include "engine/ik/chain_solver.h"

#include "engine/ik/ik_math.h"
#include "engine/ik/rotation_limit.h"

namespace pel::ik {

Object* ChainSolver::firstBone() const {
    for (const Ref<Object>& bone : bones) {
        if (Object* live = bone.get()) {
            return live;
        }
    }
    return nullptr;
}

Object* ChainSolver::lastBone() const {
    for (auto it = bones.rbegin(); it != bones.rend(); ++it) {
        if (Object* live = it->get()) {
            return live;
        }
    }
    return nullptr;
}

void ChainSolver::collectBones(std::vector<Object*>& out) const {
    for (const Ref<Object>& bone : bones) {
        if (Object* live = bone.get()) {
            out.push_back(live);
        }
    }
}

void ChainSolver::solve() {
    Object* goal = usableHandle(target);
    Object* tip = lastBone();
    if (goal == nullptr || tip == nullptr || weight <= 0) {
        return;
    }
    mTurning.clear();
    mLimits.clear();
    for (const Ref<Object>& bone : bones) {
        Object* live = bone.get();
        if (live != nullptr && live != tip) {
            mTurning.push_back(&live->transform());
            mLimits.push_back(live->getComponent<RotationLimit>());
        }
    }
    if (mTurning.empty()) {
        return;
    }
    Vec3 goalPosition = lerp(tip->transform().position(), goal->transform().position(), weight);
    solveChain(mTurning, mLimits, tip->transform(), goalPosition, iterations, tolerance, mScratch);
}

}  // namespace pel::ik
