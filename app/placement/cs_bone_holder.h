#pragma once

#include "engine/core/component.h"
#include "engine/core/object.h"

namespace pel::app {

// A rig component that hangs its object on a bone of a figure when it is created (the
// equipment marks, the ornament plates a figure carries). An item put onto something below
// such an object lands on that bone, so it follows the figure's pose.
class CsBoneHolder : public pel::Component {
public:
    // The bone the object hangs on; null when content named none.
    virtual pel::Object* ParentBone() const = 0;
};

}  // namespace pel::app
