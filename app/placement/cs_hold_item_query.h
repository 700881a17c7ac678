#pragma once

#include "app/items/cs_item_info.h"
#include "engine/core/component.h"

namespace pel::app {

// What the catch-and-put controller tells others about the item the player carries. This
// component answers "nothing carried"; the controller overrides both queries.
class CsHoldItemQuery : public pel::Component {
public:
    // DUMMY when nothing is carried.
    virtual CsItemInfo::eMODEL_TYPE GetHoldItemType() const { return CsItemInfo::DUMMY; }
    // The carried item's root; null when nothing is carried.
    virtual pel::Object* GetHoldItemRoot() const { return nullptr; }
};

}  // namespace pel::app
