/*
 * Writes a stored pose onto bones and settles what moves them afterwards, the pose or the chain
 * solvers. Apply sets the rotations first and then treats each chain that PosedChains finds;
 * onDisable repeats that search to switch the chains of a kept pose on again.
 */
#include "app/posing/cs_rig_pose.h"

#include <algorithm>

#include "app/items/cs_item_info.h"
#include "engine/ik/chain_solver.h"

namespace pel::app {

std::vector<pel::ik::ChainSolver*> CsRigPose::PosedChains() const {
    // Only whole pairs count: with 3 bones and 2 rotations the third bone is not posed, and a
    // chain containing it is left alone.
    const std::size_t count = std::min(Bones.size(), LocalRotations.size());
    const auto posed = [this, count](const pel::Ref<pel::Object>& bone) {
        return bone.get() != nullptr &&
               std::any_of(
                   Bones.begin(), Bones.begin() + static_cast<std::ptrdiff_t>(count),
                   [&bone](const pel::Ref<pel::Object>& mine) { return mine.get() == bone.get(); });
    };
    std::vector<pel::ik::ChainSolver*> out;
    pel::Object* root = ItemRootUtility::GetMyRoot(&object());
    if (root == nullptr) {
        return out;
    }
    for (pel::ik::ChainSolver* chain : root->getComponentsInChildren<pel::ik::ChainSolver>(true)) {
        // all_of is true for an empty list, so a chain without bones has to be excluded
        // separately.
        if (!chain->bones.empty() && std::all_of(chain->bones.begin(), chain->bones.end(), posed)) {
            out.push_back(chain);
        }
    }
    return out;
}

void CsRigPose::Apply() {
    const std::size_t count = std::min(Bones.size(), LocalRotations.size());
    for (std::size_t i = 0; i < count; ++i) {
        if (pel::Object* bone = Bones[i].get()) {
            bone->transform().setLocalRotation(LocalRotations[i]);
        }
    }
    for (pel::ik::ChainSolver* chain : PosedChains()) {
        chain->setEnabled(!Keep);
        if (Keep) {
            continue;
        }
        // The rotations are already set here, so the reference is taken from the new pose. The
        // handle then goes to where the chain now ends, so its old place does not pull the bones
        // away.
        chain->setReferencePose();
        pel::Object* handle = chain->target.get();
        const pel::Object* tip = chain->lastBone();
        if (handle != nullptr && tip != nullptr) {
            handle->transform().setPosition(tip->transform().position());
        }
    }
}

void CsRigPose::onDisable() {
    // The chains are the next pose's to set; none stays switched off behind a kept one.
    if (Keep) {
        for (pel::ik::ChainSolver* chain : PosedChains()) {
            chain->setEnabled(true);
        }
    }
}

}  // namespace pel::app
