#include "app/items/cs_item_data_manager.h"

#include <algorithm>

#include "app/account/cs_save_data.h"
#include "app/account/cs_user_account_info.h"
#include "app/items/cs_asset_bundle_dl_manager_item.h"
#include "app/items/cs_item_info.h"
#include "engine/core/log.h"
#include "engine/core/world.h"

namespace pel::app {

namespace {

using ItemContent = CsAssetBundleDLManager_Item;
constexpr std::string_view kModelAsset = "Model";

// The signed-in user's answer; none when signed out or the check was not accepted.
std::optional<UserInfo> signedInUser(pel::World& world) {
    if (!CsSaveData::of(world).IsLogin() || !CsUserAccountInfo::of(world).AccessResult_Success()) {
        return std::nullopt;
    }
    return CsUserAccountInfo::of(world).GetUserInfo();
}

}  // namespace

void CsItemDataManager::onCreate() {
    BuildStock();
}

void CsItemDataManager::BuildStock() {
    pel::World& world = this->world();
    const std::optional<UserInfo> user = signedInUser(world);
    if (!ItemContent::of(world).DLIsComplete()) {
        pel::log::warning("The item download is not complete; the stock stays empty");
        return;
    }
    const std::vector<std::int32_t>& attachment = ItemContent::of(world).GetAttachmentItemID();
    mLotListAll.clear();
    for (std::int32_t id : attachment) {
        mLotListAll.push_back({id, std::string(mAttachmentItemLotNum) + std::to_string(id)});
    }
    if (user) {
        for (const UserItemData& item : user->item) {
            mLotListAll.push_back({item.id, item.lot_number});
        }
    }
    mItemDataList.clear();
    std::vector<int> listed;
    const std::int32_t rows = ItemContent::of(world).GetItemMax();
    for (std::int32_t row = 0; row < rows; ++row) {
        const int id = ItemContent::of(world).GetAllItemCsvItemID(row);
        // A number the catalogue lists twice is one stock: its lots must not count twice.
        if (std::find(listed.begin(), listed.end(), id) != listed.end()) {
            pel::log::warning("item {} is listed twice in the catalogue; counted once", id);
            continue;
        }
        listed.push_back(id);
        ITEMDATA data;
        data.mID = id;
        data.mLotList.emplace();
        for (const LOTLIST& lot : mLotListAll) {
            if (lot.mID == id) {
                data.mLotList->push_back(lot);
            }
        }
        data.mMarvek.assign(data.mLotList->size(), false);
        data.mNumNow = static_cast<int>(data.mLotList->size());
        if (data.mNumNow > 0) {
            mItemDataList.push_back(std::move(data));
        }
    }
}

ITEMDATA CsItemDataManager::GetItemDataList(int listNum) const {
    if (listNum < 0 || listNum >= ItemDataListCount()) {
        return mItemDataDummy;
    }
    return mItemDataList[static_cast<std::size_t>(listNum)];
}

void CsItemDataManager::SetItemDataList(int listNum, ITEMDATA data) {
    if (listNum < 0 || listNum >= ItemDataListCount()) {
        return;
    }
    mItemDataList[static_cast<std::size_t>(listNum)] = std::move(data);
}

void CsItemDataManager::DestroyUpdate(int itemID) {
    for (ITEMDATA& data : mItemDataList) {
        if (data.mID == itemID) {
            const int lots = data.mLotList ? static_cast<int>(data.mLotList->size()) : 0;
            data.mNumNow = std::min(data.mNumNow + 1, lots);
            return;
        }
    }
}

void CsItemDataManager::UnloadItemModel(int itemID) {
    // A copy out of the box but never put down (risen at the item box, its twin thrown away)
    // still counts as in the box, and still needs its content to open or to be drawn.
    if (AnyCopyInScene(itemID)) {
        return;
    }
    for (const ITEMDATA& data : mItemDataList) {
        if (data.mID == itemID && data.mLotList &&
            data.mNumNow == static_cast<int>(data.mLotList->size())) {
            ItemContent::of(world()).UnloadItemObject(itemID);
            return;
        }
    }
}

bool CsItemDataManager::AnyCopyInScene(int itemID) const {
    for (pel::Object* root : world().roots()) {
        for (const CsItemInfo* item : root->getComponentsInChildren<CsItemInfo>(true)) {
            if (item->ID() == itemID) {
                return true;
            }
        }
    }
    return false;
}

// ---- forwarded to the item content manager ----

std::shared_ptr<AssetFetch> CsItemDataManager::LoadAssetBundle(int itemID,
                                                               OnAsyncLoadAssetComplete cb) {
    return ItemContent::of(world()).GetItemObject(itemID, std::string(kModelAsset), std::move(cb));
}

std::optional<LoadedAsset> CsItemDataManager::LoadItemIcon(int itemID) {
    return ItemContent::of(world()).GetItemSprite(itemID);
}

bool CsItemDataManager::IsCategoryFigureBox(int itemID) {
    return ItemContent::of(world()).IsItemCategory_figurebox(itemID);
}

bool CsItemDataManager::IsCategoryOrnament(int itemID) {
    return ItemContent::of(world()).IsItemCategory_ornament(itemID);
}

bool CsItemDataManager::IsCategoryEquip(int itemID) {
    return ItemContent::of(world()).IsItemCategory_equipment(itemID);
}

bool CsItemDataManager::IsCategorySeal(int itemID) {
    return ItemContent::of(world()).IsItemCategory_seal(itemID);
}

}  // namespace pel::app
