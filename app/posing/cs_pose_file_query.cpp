#include "app/posing/cs_pose_file_query.h"

#include "app/posing/cs_ik_guide.h"
#include "engine/core/log.h"

namespace pel::app {

void CsPoseFileQuery::Save_UserFile_Pose(std::string_view, std::string_view) {}

void CsPoseFileQuery::onCreate() {
    IKGuide.clear();
    CollectNamed(object(), CsIKGuideFind::cIKGuide, IKGuide);
}

bool CsIKGuideBone::Place() {
    if (mPlaced) {
        return !object().isDestroyed();
    }
    mPlaced = true;
    const pel::Object* bone = Bone.get();
    if (bone == nullptr) {
        pel::log::warning(
            "{}: the handle's bone is missing in the figure; handle left out",
            object().parent() != nullptr ? object().parent()->name() : object().name());
        object().destroy();
        return false;
    }
    const pel::Transform* parent = object().transform().parent();
    const pel::Vec3 offset = parent != nullptr ? parent->transformVector(Offset) : Offset;
    object().transform().setPosition(bone->transform().position() + offset);
    return true;
}

}  // namespace pel::app
