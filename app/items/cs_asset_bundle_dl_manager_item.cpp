/*
 * Works out which items and voices the user may use, downloads the bundles of those items in one
 * batch, and serves item assets and catalogue questions. Initialize starts prepareRoutine on the
 * kept object; it fills the lists through selectItems, then waits for the batch to end. The
 * catalogue, withdrawn list and account are read at that moment, so they must be ready first, or
 * the lists come out empty or lack the owned entries. Asynchronous asset requests go through
 * loadAndFetch and do not wait for the preparation.
 */
#include "app/items/cs_asset_bundle_dl_manager_item.h"

#include <algorithm>
#include <memory>

#include "app/account/cs_save_data.h"
#include "app/account/cs_user_account_info.h"
#include "app/items/cs_all_item_csv.h"
#include "app/items/cs_item_unuse_list.h"
#include "engine/core/log.h"
#include "engine/core/world.h"

using pel::Routine;
using pel::World;

namespace pel::app {

namespace {

// Shared by the preparation and the download reports, which may come after the preparation
// was replaced.
struct DownloadWait {
    // Set by the report that ends the batch, failed or complete. The preparation polls it, and
    // reports arriving after it is set are ignored.
    bool stop = false;
};

}  // namespace

CsAssetBundleDLManager_Item::CsAssetBundleDLManager_Item(World& world)
    : mWorld(world),
      mBundles(AssetBundleManager::of(world)),
      mCatalogue(CsAllItemCsv::of(world)),
      mWithdrawn(CsItemUnuseList::of(world)),
      mAccount(CsUserAccountInfo::of(world)),
      mSaveData(CsSaveData::of(world)) {}

// Adds to both lists and leaves them untouched when there is no accepted login. Owned items are
// not compared with the withdrawn list, so a withdrawn item the user owns stays usable.
void CsAssetBundleDLManager_Item::appendOwned(std::vector<std::int32_t>& items,
                                              std::vector<std::int32_t>& voices) const {
    // A rejected check also completes; only an accepted one says what the user owns.
    if (!mSaveData.IsLogin() || !mAccount.AccessResult_Success()) {
        return;
    }
    std::optional<UserInfo> info = mAccount.GetUserInfo();
    for (const UserItemData& item : info->item) {
        items.push_back(item.id);
    }
    for (const UserVoiceData& voice : info->voice) {
        voices.push_back(voice.id);
    }
}

// Free items, usable items with their bundles and owned voice groups, from the catalogue, the
// withdrawn list and the account.
void CsAssetBundleDLManager_Item::selectItems() {
    const std::vector<ITEMCSV>* catalogue = mCatalogue.GetData();
    const std::vector<std::int32_t>* withdrawn = mWithdrawn.GetData();
    mAttachmentItemID.clear();
    // Without them nothing is usable; an earlier preparation's lists must not linger.
    mHaveItemInfo.emplace();
    mBuyVoiceID.emplace();
    if (catalogue == nullptr || withdrawn == nullptr) {
        if (catalogue == nullptr) {
            pel::log::warning("allItemCsv null");
        }
        if (withdrawn == nullptr) {
            pel::log::warning("unuseItemID null");
        }
        return;
    }
    auto isWithdrawn = [withdrawn](std::int32_t id) {
        return std::find(withdrawn->begin(), withdrawn->end(), id) != withdrawn->end();
    };
    std::vector<std::int32_t> usable;
    for (const ITEMCSV& entry : *catalogue) {
        // A count that is not a number was parsed as 0, so such an entry is not free either.
        if (entry.m_numItemAttach <= 0 || isWithdrawn(entry.m_numItemID)) {
            continue;
        }
        std::int32_t copies = entry.m_numItemAttach;
        if (copies > kMaxFreeCopies) {
            pel::log::warning("item {}: {} free copies listed as {}", entry.m_numItemID, copies,
                              kMaxFreeCopies);
            copies = kMaxFreeCopies;
        }
        // The number is repeated once per copy: item 12 with a count of 3 adds 12, 12, 12 here,
        // but only one 12 to the usable items.
        mAttachmentItemID.insert(mAttachmentItemID.end(), copies, entry.m_numItemID);
        usable.push_back(entry.m_numItemID);
    }
    std::vector<std::int32_t> voices;
    appendOwned(usable, voices);

    std::vector<std::int32_t> seen;
    for (std::int32_t id : usable) {
        // An item can be both free and owned. Free 5, 9 followed by owned 9, 12 gives 5, 9, 12, in
        // that order.
        if (std::find(seen.begin(), seen.end(), id) != seen.end()) {
            continue;
        }
        seen.push_back(id);
        const ITEMCSV* entry = mCatalogue.FindItem(id);
        if (entry == nullptr) {
            continue;
        }
        // An empty or odd name would address the item folder itself, or something else.
        if (!pel::assets::isValidBundleName(entry->m_strItemABName)) {
            pel::log::warning("item {} has no usable bundle name; not downloaded", id);
            continue;
        }
        mHaveItemInfo->push_back({entry->m_strItemABName, entry->m_strPath});
    }
    // Sorting comes first because unique drops only neighbouring duplicates: 4, 2, 4 becomes 2, 4.
    // CheckBuyVoiceID also relies on the order for its binary search.
    std::sort(voices.begin(), voices.end());
    voices.erase(std::unique(voices.begin(), voices.end()), voices.end());
    mBuyVoiceID = std::move(voices);
}

Routine CsAssetBundleDLManager_Item::prepareRoutine(std::uint64_t generation) {
    mProgressComplete = false;
    selectItems();

    mDLProgress = 0;
    mDLFileIndex = 0;
    mDLIsComplete = false;
    auto wait = std::make_shared<DownloadWait>();
    // selectItems has always filled the optional, if only with an empty list. The batch gets its
    // own copy, so a later selection does not alter it.
    mBundles.DownloadAssetBundle(*mHaveItemInfo,
                                 [this, wait, generation](const DownloadProgressReport& report) {
                                     if (wait->stop) {
                                         return;
                                     }
                                     // A failed report carries progress 1.0. Leaving before the
                                     // values are stored keeps the last running progress and
                                     // leaves mDLIsComplete false.
                                     if (report.error) {
                                         pel::log::error("ダウンロードエラー");
                                         wait->stop = true;
                                         return;
                                     }
                                     // Reports of a replaced preparation must not overwrite the
                                     // progress of the current one, but they still end their own
                                     // wait.
                                     if (mGeneration == generation) {
                                         mDLProgress = report.progress;
                                         mDLFileIndex = report.fileIndex;
                                         mDLIsComplete = report.isComplete;
                                     }
                                     if (report.isComplete) {
                                         pel::log::info("ダウンロード完了");
                                         wait->stop = true;
                                     } else {
                                         pel::log::info("ダウンロード中");
                                     }
                                 });
    while (!wait->stop) {
        co_await pel::WaitSeconds{0.1f};
    }
    co_await pel::WaitFrame{};
    co_await pel::WaitSeconds{1.0f};
    // Reached after a failed batch too, so this flag means the preparation has ended;
    // mDLIsComplete tells whether the download succeeded.
    mProgressComplete = true;
}

// Loads the bundle (from memory, the cache or the server), then fetches the asset step by step.
std::shared_ptr<AssetFetch> CsAssetBundleDLManager_Item::loadAndFetch(AssetBundleInfo info,
                                                                      std::string assetName,
                                                                      OnAsyncLoadAssetComplete cb) {
    // One request spans both stages: the caller holds it at once, and cb hears of a failure in
    // either. With a bad name, cb has already run when this returns.
    auto fetch = std::make_shared<AssetFetch>(std::move(cb));
    if (!pel::assets::isValidBundleName(info.bundleName)) {
        pel::log::warning("\"{}\" is no bundle name; {} not fetched", info.bundleName, assetName);
        fetch->deliver(AsyncLoadAssetReport::Failure());
        return fetch;
    }
    // Copied before info is moved into the batch, since the fetch stage still needs the name.
    std::string bundleName = info.bundleName;
    mBundles.Load(
        {std::move(info)}, [this, fetch, bundleName = std::move(bundleName),
                            assetName = std::move(assetName)](const LoadCompleteReport& loaded) {
            if (!loaded.isSuccess) {
                fetch->deliver(AsyncLoadAssetReport::Failure());
                return;
            }
            // Forwards the loading reports as well as the last one, which completes the outer
            // request. The captured pointer keeps that request alive even if the caller drops it.
            mBundles.FetchAsset(bundleName, assetName, [fetch](const AsyncLoadAssetReport& report) {
                fetch->deliver(report);
            });
        });
    return fetch;
}

// The first catalogue entry with that number; a warning when there is none.
const ITEMCSV* CsAssetBundleDLManager_Item::catalogueItem(std::int32_t itemID) const {
    // Also null, with the same warning, while the catalogue has not been read.
    const ITEMCSV* entry = mCatalogue.FindItem(itemID);
    if (entry == nullptr) {
        pel::log::warning("item {} is not in the catalogue", itemID);
    }
    return entry;
}

void CsAssetBundleDLManager_Item::Initialize() {
    mInstance.make(mWorld, "CsAssetBundleDLManager_Item");
    if (mInstance.get() == nullptr) {
        return;
    }
    if (mPreparation.running()) {
        // Two starts would run two download batches on the one bundle manager.
        pel::log::warning(
            "The item content is being prepared already; the second start is refused");
        return;
    }
    // Raised before the start, so the new routine carries the current number and reports of
    // earlier ones no longer match.
    mGeneration += 1;
    mPreparation = mInstance.start(prepareRoutine(mGeneration));
}

std::int32_t CsAssetBundleDLManager_Item::DLHaveItemInfoLength() const {
    return mHaveItemInfo ? static_cast<std::int32_t>(mHaveItemInfo->size()) : 0;
}

std::shared_ptr<AssetFetch> CsAssetBundleDLManager_Item::GetItemObject(
    std::int32_t itemID, std::string assetName, OnAsyncLoadAssetComplete cb) {
    const ITEMCSV* entry = catalogueItem(itemID);
    if (entry == nullptr) {
        // An unknown item yields a request that has already failed rather than null, so callers
        // can wait on it as usual.
        auto fetch = std::make_shared<AssetFetch>(std::move(cb));
        fetch->deliver(AsyncLoadAssetReport::Failure());
        return fetch;
    }
    return loadAndFetch({entry->m_strItemABName, std::string(kItemDirectory)}, std::move(assetName),
                        std::move(cb));
}

std::shared_ptr<AssetFetch> CsAssetBundleDLManager_Item::GetAssetAsync(
    std::string assetBundleName, std::string assetName, OnAsyncLoadAssetComplete cb) {
    return loadAndFetch({std::move(assetBundleName), std::string(kSystemDirectory)},
                        std::move(assetName), std::move(cb));
}

std::optional<LoadedAsset> CsAssetBundleDLManager_Item::GetItemSprite(std::int32_t itemID) {
    const ITEMCSV* entry = catalogueItem(itemID);
    if (entry == nullptr) {
        return std::nullopt;
    }
    // Icons are named by the number as written in the catalogue: "007" looks for "007", not "7".
    return mBundles.GetAsset(kIconBundle, entry->m_strItemID, pel::assets::AssetKind::Image);
}

void CsAssetBundleDLManager_Item::UnloadItemObject(std::int32_t itemID) {
    const ITEMCSV* entry = catalogueItem(itemID);
    // An empty name would unload every bundle.
    if (entry == nullptr || !pel::assets::isValidBundleName(entry->m_strItemABName)) {
        return;
    }
    // Unloading goes by bundle name, so it affects every item that shares this bundle.
    mBundles.Unload(false, entry->m_strItemABName);
}

std::int32_t CsAssetBundleDLManager_Item::GetItemMax() const {
    const std::vector<ITEMCSV>* catalogue = mCatalogue.GetData();
    return catalogue ? static_cast<std::int32_t>(catalogue->size()) : 0;
}

// Takes a position in the catalogue, not an item number. With 3 records, 0 to 2 are valid, and 3
// gives -1 with a warning.
std::int32_t CsAssetBundleDLManager_Item::GetAllItemCsvItemID(std::int32_t arrayNum) const {
    const std::vector<ITEMCSV>* catalogue = mCatalogue.GetData();
    if (catalogue == nullptr || arrayNum < 0 ||
        static_cast<std::size_t>(arrayNum) >= catalogue->size()) {
        pel::log::warning("catalogue entry {} does not exist", arrayNum);
        return -1;
    }
    return (*catalogue)[static_cast<std::size_t>(arrayNum)].m_numItemID;
}

// False for every voice until the first selection has run.
bool CsAssetBundleDLManager_Item::CheckBuyVoiceID(std::int32_t voiceID) const {
    return mBuyVoiceID && std::binary_search(mBuyVoiceID->begin(), mBuyVoiceID->end(), voiceID);
}

// Null means no selection has run yet; an empty list means it found no owned voices or no accepted
// login.
const std::vector<std::int32_t>* CsAssetBundleDLManager_Item::GetBuyVoiceID() const {
    return mBuyVoiceID ? &*mBuyVoiceID : nullptr;
}

// Null before the first selection. Afterwards it lists the chosen bundles, whether or not their
// download succeeded.
const std::vector<AssetBundleInfo>* CsAssetBundleDLManager_Item::GetHaveItemInfo() const {
    return mHaveItemInfo ? &*mHaveItemInfo : nullptr;
}

// The category checks ask the catalogue directly, so an unknown item gives false without the
// warning of catalogueItem.
bool CsAssetBundleDLManager_Item::IsItemCategory_figurebox(std::int32_t itemID) const {
    return mCatalogue.IsItemCategory_figurebox(itemID);
}

bool CsAssetBundleDLManager_Item::IsItemCategory_equipment(std::int32_t itemID) const {
    return mCatalogue.IsItemCategory_equipment(itemID);
}

bool CsAssetBundleDLManager_Item::IsItemCategory_ornament(std::int32_t itemID) const {
    return mCatalogue.IsItemCategory_ornament(itemID);
}

bool CsAssetBundleDLManager_Item::IsItemCategory_seal(std::int32_t itemID) const {
    return mCatalogue.IsItemCategory_seal(itemID);
}

}  // namespace pel::app
