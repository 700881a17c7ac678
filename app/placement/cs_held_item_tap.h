#pragma once

#include "engine/core/component.h"

namespace pel::app {

// What an item does when the player taps while holding it (a sticker pastes a copy of
// itself). The component that answers lives on the item, in a library above this one.
class CsHeldItemTap : public pel::Component {
public:
    virtual void OnHeldItemTap() = 0;
};

}  // namespace pel::app
