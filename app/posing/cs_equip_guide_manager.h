#pragma once

#include <vector>

#include "app/placement/cs_hold_item_query.h"
#include "app/posing/cs_ik_guide.h"
#include "engine/core/component.h"
#include "engine/core/handle.h"

namespace pel::app {

// On a figure: the marks that show where the carried equipment item can be fitted. An entry's
// category is an equipment part index (CsItemEquipPartsFlg).
class CsEquipGuideManager : public CsHoldItemQueryUser {
public:
    void SetItemAllCtlPosManager(CsHoldItemQuery* manager) override {
        mItemAllCtlPosManager = pel::Ref<CsHoldItemQuery>(manager);
    }
    void GuideOn();
    void GuideOff();
    // Stores `obj` as the object of entry `id`; an id outside the table is refused with a warning.
    void setset(int id, pel::Object* obj);

    void onStart() override;
    void onUpdate() override;

    std::vector<sGUIDEGROUP> GuideGroup;
    pel::Ref<CsHoldItemQuery> mItemAllCtlPosManager;
    bool mFlg = false;
};

}  // namespace pel::app
