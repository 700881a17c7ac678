#pragma once

#include <string_view>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/core/object.h"
#include "engine/math/math.h"

namespace pel::app {

// What the figure's pose file manager offers the pose drag: the ordered list of the figure's
// handles and the pose save. This component lists every "IKGuide" below the figure (taken at
// creation) and saves nothing; the pose file manager overrides the save.
class CsPoseFileQuery : public pel::Component {
public:
    const std::vector<pel::Ref<pel::Object>>& GetIKGuideHead() const { return IKGuide; }
    virtual void Save_UserFile_Pose(std::string_view poseName, std::string_view fileName);

    void onCreate() override;

    std::vector<pel::Ref<pel::Object>> IKGuide;
};

// On a handle: the bone it stands for. Placed once, when the figure is made (by its group head,
// or at its own creation outside a group): the handle moves onto the bone's place (shifted by
// Offset, in the axes of the handle's parent). A handle whose bone is missing (a content fault)
// is left out: warned about and destroyed, so no solver pulls its limb towards the origin.
class CsIKGuideBone : public pel::Component {
public:
    // False when the handle was left out.
    bool Place();
    void onCreate() override { Place(); }

    pel::Ref<pel::Object> Bone;
    pel::Vec3 Offset{0};

private:
    bool mPlaced = false;
};

}  // namespace pel::app
