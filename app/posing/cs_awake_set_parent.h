#pragma once

#include "app/placement/cs_bone_holder.h"
#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/core/object.h"

namespace pel::app {

// Hangs its object on a figure's bone as soon as the object exists, so that what content
// places in the figure's own space (equipment marks) follows that bone when it is posed.
class CsAwakeSetParent : public CsBoneHolder {
public:
    pel::Object* ParentBone() const override { return ParentBoneObj.get(); }

    // Runs when the object first wakes: an instantiated template's references are resolved
    // by then.
    void onCreate() override;

    pel::Ref<pel::Object> ParentBoneObj;
    // The parent the object had before it was hung on the bone.
    pel::Ref<pel::Object> mParentBackup;
};

}  // namespace pel::app
