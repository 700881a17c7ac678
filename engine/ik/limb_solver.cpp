#include "engine/ik/limb_solver.h"

#include "engine/ik/ik_math.h"
#include "engine/ik/rotation_limit.h"

namespace pel::ik {

void LimbSolver::collectBones(std::vector<Object*>& out) const {
    for (const Ref<Object>* bone : {&upperBone, &middleBone, &endBone}) {
        if (Object* live = bone->get()) {
            out.push_back(live);
        }
    }
}

void LimbSolver::solve() {
    Object* upper = upperBone.get();
    Object* middle = middleBone.get();
    Object* end = endBone.get();
    Object* goalObject = usableHandle(target);
    if (upper == nullptr || middle == nullptr || end == nullptr || goalObject == nullptr) {
        return;
    }
    Object* bend = usableHandle(bendGoal);
    TwoBoneGoal goal = twoBoneGoal(goalObject->transform(), positionWeight, rotationWeight,
                                   bend != nullptr ? &bend->transform() : nullptr, bendGoalWeight);
    goal.upperLimit = upper->getComponent<RotationLimit>();
    goal.middleLimit = middle->getComponent<RotationLimit>();
    goal.endLimit = end->getComponent<RotationLimit>();
    solveTwoBone(upper->transform(), middle->transform(), end->transform(), goal);
}

}  // namespace pel::ik
