#include "app/posing/cs_awake_set_parent.h"

#include "engine/core/log.h"

namespace pel::app {

void CsAwakeSetParent::onCreate() {
    pel::Object* previous = object().parent();
    mParentBackup = previous != nullptr ? previous->selfRef() : pel::Ref<pel::Object>();
    pel::Object* bone = ParentBoneObj.get();
    if (bone == nullptr) {
        pel::log::warning("CsAwakeSetParent: \"{}\" has no ParentBoneObj; it stays where it is",
                          object().name());
        return;
    }
    object().setParent(bone, true);
}

}  // namespace pel::app
