#pragma once

#include "app/items/cs_item_info.h"
#include "engine/core/component.h"

namespace pel::app {

// What the catch-and-put controller tells others about the item the player carries. This
// component answers "nothing carried"; the controller overrides the queries. Taps on figure
// boxes and page turns do nothing unless isProgressNeutral() holds.
class CsHoldItemQuery : public pel::Component {
public:
    // DUMMY when nothing is carried.
    virtual CsItemInfo::eMODEL_TYPE GetHoldItemType() const { return CsItemInfo::DUMMY; }
    // The carried item's root; null when nothing is carried.
    virtual pel::Object* GetHoldItemRoot() const { return nullptr; }
    // No press, catch or carry under way.
    virtual bool isProgressNeutral() const { return true; }
};

// A component of a later subsystem that asks the controller what is carried (the equipment
// guides); whoever creates the item hands it the scene's controller.
class CsHoldItemQueryUser : public pel::Component {
public:
    virtual void SetItemAllCtlPosManager(CsHoldItemQuery* manager) = 0;
};

}  // namespace pel::app
