#include "app/posing/cs_equip_guide_manager.h"

#include <cstddef>

#include "app/items/cs_item_info.h"
#include "app/items/cs_item_parts.h"
#include "engine/core/log.h"

namespace pel::app {

void CsEquipGuideManager::onStart() {
    mFlg = true;
    GuideOff();
}

void CsEquipGuideManager::GuideOff() {
    if (GuideGroup.empty() || !mFlg) {
        return;
    }
    for (const auto& entry : GuideGroup) {
        if (pel::Object* live = entry.mObj.get()) {
            live->setActive(false);
        }
    }
    mFlg = false;
}

void CsEquipGuideManager::onUpdate() {
    const CsHoldItemQuery* controller = mItemAllCtlPosManager.get();
    if (controller == nullptr) {
        return;
    }
    if (controller->GetHoldItemType() == CsItemInfo::EQUIPMENT) {
        GuideOn();
    } else {
        GuideOff();
    }
}

void CsEquipGuideManager::GuideOn() {
    const CsHoldItemQuery* controller = mItemAllCtlPosManager.get();
    if (GuideGroup.empty() || mFlg || controller == nullptr) {
        return;
    }
    const pel::Object* held = controller->GetHoldItemRoot();
    const auto* flags = held != nullptr ? held->getComponent<CsItemEquipPartsFlg>() : nullptr;
    const pel::Object* owner = object().parent();
    if (flags == nullptr || owner == held) {
        return;
    }
    if (const auto* info = owner != nullptr ? owner->getComponent<CsItemInfo>() : nullptr) {
        if (!info->FirstPut() || info->PlayerCatch()) {
            return;
        }
    }
    for (const auto& entry : GuideGroup) {
        pel::Object* live = entry.mObj.get();
        if (live != nullptr && flags->isEquipEnable(entry.mCategory)) {
            live->setActive(true);
        }
    }
    mFlg = true;
}

void CsEquipGuideManager::setset(int id, pel::Object* obj) {
    if (id < 0 || static_cast<std::size_t>(id) >= GuideGroup.size()) {
        pel::log::warning("CsEquipGuideManager: no equipment guide entry {}", id);
        return;
    }
    GuideGroup[static_cast<std::size_t>(id)].mObj = pel::Ref<pel::Object>(obj);
}

}  // namespace pel::app
