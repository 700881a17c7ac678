#pragma once

#include "engine/core/component.h"

namespace pel::app {

// The centre ray's on/off switch, as controls below the ray caster's library reach it (the
// voice list turns the ray off while the figure speaks). The centre ray caster implements it.
class CsRaySwitch : public pel::Component {
public:
    virtual bool RayActiveFlg() const = 0;
    virtual void SetRayActiveFlg(bool active) = 0;
};

}  // namespace pel::app
