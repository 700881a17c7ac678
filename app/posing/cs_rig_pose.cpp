#include "app/posing/cs_rig_pose.h"

#include <algorithm>

#include "app/items/cs_item_info.h"
#include "engine/ik/chain_solver.h"

namespace pel::app {

void CsRigPose::Apply() {
    const std::size_t count = std::min(Bones.size(), LocalRotations.size());
    for (std::size_t i = 0; i < count; ++i) {
        if (pel::Object* bone = Bones[i].get()) {
            bone->transform().setLocalRotation(LocalRotations[i]);
        }
    }
    const auto posed = [this, count](const pel::Ref<pel::Object>& bone) {
        return std::any_of(Bones.begin(), Bones.begin() + static_cast<std::ptrdiff_t>(count),
                           [&bone](const pel::Ref<pel::Object>& mine) {
                               return mine.get() != nullptr && mine.get() == bone.get();
                           });
    };
    pel::Object* root = ItemRootUtility::GetMyRoot(&object());
    if (root == nullptr) {
        return;
    }
    for (pel::ik::ChainSolver* chain : root->getComponentsInChildren<pel::ik::ChainSolver>(true)) {
        if (chain->bones.empty() || !std::all_of(chain->bones.begin(), chain->bones.end(), posed)) {
            continue;
        }
        chain->setReferencePose();
        pel::Object* handle = chain->target.get();
        const pel::Object* tip = chain->lastBone();
        if (handle != nullptr && tip != nullptr) {
            handle->transform().setPosition(tip->transform().position());
        }
    }
}

}  // namespace pel::app
