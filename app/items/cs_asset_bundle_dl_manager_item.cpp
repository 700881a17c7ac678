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

struct ItemContentState {
    explicit ItemContentState(World&) {}

    std::vector<std::int32_t> mAttachmentItemID;
    std::optional<std::vector<std::int32_t>> mBuyVoiceID;
    std::optional<std::vector<AssetBundleInfo>> mHaveItemInfo;
    float mDLProgress = 0;
    std::int32_t mDLFileIndex = 0;
    bool mDLIsComplete = false;
    pel::Ref<CsAssetBundleDLManager_Item> mInstance;
    bool mInitialized = false;
    bool mProgressComplete = false;
    // The running preparation; a new one replaces it, and reports of the batch it started are
    // then ignored.
    pel::RoutineHandle mPreparation;
    std::uint64_t mGeneration = 0;
};

ItemContentState& stateOf(World& world) {
    return world.service<ItemContentState>();
}

void appendOwned(World& world, std::vector<std::int32_t>& items,
                 std::vector<std::int32_t>& voices) {
    // A rejected check also completes; only an accepted one says what the user owns.
    if (!CsSaveData::IsLogin(world) || !CsUserAccountInfo::AccessResult_Success(world)) {
        return;
    }
    std::optional<UserInfo> info = CsUserAccountInfo::GetUserInfo(world);
    for (const UserItemData& item : info->item) {
        items.push_back(item.id);
    }
    for (const UserVoiceData& voice : info->voice) {
        voices.push_back(voice.id);
    }
}

// Free items, usable items with their bundles and owned voice groups, from the catalogue, the
// withdrawn list and the account.
void selectItems(World& world, ItemContentState& state) {
    const std::vector<ITEMCSV>* catalogue = CsAllItemCsv::GetData(world);
    const std::vector<std::int32_t>* withdrawn = CsItemUnuseList::GetData(world);
    state.mAttachmentItemID.clear();
    // Without them nothing is usable; an earlier preparation's lists must not linger.
    state.mHaveItemInfo.emplace();
    state.mBuyVoiceID.emplace();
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
        if (entry.m_numItemAttach <= 0 || isWithdrawn(entry.m_numItemID)) {
            continue;
        }
        std::int32_t copies = entry.m_numItemAttach;
        if (copies > CsAssetBundleDLManager_Item::kMaxFreeCopies) {
            pel::log::warning("item {}: {} free copies listed as {}", entry.m_numItemID, copies,
                              CsAssetBundleDLManager_Item::kMaxFreeCopies);
            copies = CsAssetBundleDLManager_Item::kMaxFreeCopies;
        }
        state.mAttachmentItemID.insert(state.mAttachmentItemID.end(), copies, entry.m_numItemID);
        usable.push_back(entry.m_numItemID);
    }
    std::vector<std::int32_t> voices;
    appendOwned(world, usable, voices);

    std::vector<std::int32_t> seen;
    for (std::int32_t id : usable) {
        if (std::find(seen.begin(), seen.end(), id) != seen.end()) {
            continue;
        }
        seen.push_back(id);
        const ITEMCSV* entry = CsAllItemCsv::FindItem(world, id);
        if (entry == nullptr) {
            continue;
        }
        // An empty or odd name would address the item folder itself, or something else.
        if (!pel::assets::isValidBundleName(entry->m_strItemABName)) {
            pel::log::warning("item {} has no usable bundle name; not downloaded", id);
            continue;
        }
        state.mHaveItemInfo->push_back({entry->m_strItemABName, entry->m_strPath});
    }
    std::sort(voices.begin(), voices.end());
    voices.erase(std::unique(voices.begin(), voices.end()), voices.end());
    state.mBuyVoiceID = std::move(voices);
}

// Shared by the preparation and the download reports, which may come after the preparation
// was replaced.
struct DownloadWait {
    bool stop = false;
};

Routine prepareRoutine(World& world, std::uint64_t generation) {
    ItemContentState& state = stateOf(world);
    state.mProgressComplete = false;
    selectItems(world, state);

    state.mDLProgress = 0;
    state.mDLFileIndex = 0;
    state.mDLIsComplete = false;
    auto wait = std::make_shared<DownloadWait>();
    AssetBundleManager::DownloadAssetBundle(
        world, *state.mHaveItemInfo,
        [&world, wait, generation](float progress, int fileIndex, bool isComplete,
                                   std::optional<std::string> error) {
            if (wait->stop) {
                return;
            }
            if (error) {
                pel::log::error("ダウンロードエラー");
                wait->stop = true;
                return;
            }
            ItemContentState& current = stateOf(world);
            if (current.mGeneration == generation) {
                current.mDLProgress = progress;
                current.mDLFileIndex = fileIndex;
                current.mDLIsComplete = isComplete;
            }
            if (isComplete) {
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
    state.mProgressComplete = true;
}

void reportFailure(const OnAsyncLoadAssetComplete& cb) {
    cb(std::nullopt, 0, false, 0.0f, false);
}

// Loads the bundle (from memory, the cache or the server), then fetches the asset step by step.
void loadAndFetch(World& world, AssetBundleInfo info, std::string assetName,
                  OnAsyncLoadAssetComplete cb) {
    if (!pel::assets::isValidBundleName(info.bundleName)) {
        pel::log::warning("\"{}\" is no bundle name; {} not fetched", info.bundleName, assetName);
        reportFailure(cb);
        return;
    }
    std::string bundleName = info.bundleName;
    AssetBundleManager::LoadAssetBundle(
        world, std::move(info),
        [&world, bundleName = std::move(bundleName), assetName = std::move(assetName),
         cb = std::move(cb)](bool isSuccess, std::optional<std::string>) {
            if (!isSuccess) {
                reportFailure(cb);
                return;
            }
            AssetBundleManager::GetAssetAsync(world, bundleName, assetName, cb);
        });
}

// The first catalogue entry with that number; a warning when there is none.
const ITEMCSV* catalogueItem(World& world, std::int32_t itemID) {
    const ITEMCSV* entry = CsAllItemCsv::FindItem(world, itemID);
    if (entry == nullptr) {
        pel::log::warning("item {} is not in the catalogue", itemID);
    }
    return entry;
}

}  // namespace

void CsAssetBundleDLManager_Item::Initialize(World& world) {
    ItemContentState& state = stateOf(world);
    if (!state.mInitialized) {
        state.mInstance =
            world.createKeptComponent<CsAssetBundleDLManager_Item>("CsAssetBundleDLManager_Item");
        state.mInitialized = true;
    }
    CsAssetBundleDLManager_Item* instance = state.mInstance.get();
    if (instance == nullptr) {
        return;
    }
    if (state.mPreparation.running()) {
        // Two starts would run two download batches on the one bundle manager.
        pel::log::warning(
            "The item content is being prepared already; the second start is refused");
        return;
    }
    state.mGeneration += 1;
    state.mPreparation = instance->startRoutine(prepareRoutine(world, state.mGeneration));
}

bool CsAssetBundleDLManager_Item::IsProgressComplete(World& world) {
    return stateOf(world).mProgressComplete;
}

float CsAssetBundleDLManager_Item::DLProgress(World& world) {
    return stateOf(world).mDLProgress;
}

std::int32_t CsAssetBundleDLManager_Item::DLFileIndex(World& world) {
    return stateOf(world).mDLFileIndex;
}

bool CsAssetBundleDLManager_Item::DLIsComplete(World& world) {
    return stateOf(world).mDLIsComplete;
}

std::int32_t CsAssetBundleDLManager_Item::DLHaveItemInfoLength(World& world) {
    const auto& info = stateOf(world).mHaveItemInfo;
    return info ? static_cast<std::int32_t>(info->size()) : 0;
}

void CsAssetBundleDLManager_Item::GetItemObject(World& world, std::int32_t itemID,
                                                std::string assetName,
                                                OnAsyncLoadAssetComplete cb) {
    const ITEMCSV* entry = catalogueItem(world, itemID);
    if (entry == nullptr) {
        reportFailure(cb);
        return;
    }
    loadAndFetch(world, {entry->m_strItemABName, std::string(kItemDirectory)}, std::move(assetName),
                 std::move(cb));
}

void CsAssetBundleDLManager_Item::GetAssetAsync(World& world, std::string assetBundleName,
                                                std::string assetName,
                                                OnAsyncLoadAssetComplete cb) {
    loadAndFetch(world, {std::move(assetBundleName), std::string(kSystemDirectory)},
                 std::move(assetName), std::move(cb));
}

std::optional<LoadedAsset> CsAssetBundleDLManager_Item::GetItemSprite(World& world,
                                                                      std::int32_t itemID) {
    const ITEMCSV* entry = catalogueItem(world, itemID);
    if (entry == nullptr) {
        return std::nullopt;
    }
    return AssetBundleManager::GetAsset(world, kIconBundle, entry->m_strItemID,
                                        pel::assets::AssetKind::Image);
}

void CsAssetBundleDLManager_Item::UnloadItemObject(World& world, std::int32_t itemID) {
    const ITEMCSV* entry = catalogueItem(world, itemID);
    // An empty name would unload every bundle.
    if (entry == nullptr || !pel::assets::isValidBundleName(entry->m_strItemABName)) {
        return;
    }
    AssetBundleManager::Unload(world, false, entry->m_strItemABName);
}

std::int32_t CsAssetBundleDLManager_Item::GetItemMax(World& world) {
    const std::vector<ITEMCSV>* catalogue = CsAllItemCsv::GetData(world);
    return catalogue ? static_cast<std::int32_t>(catalogue->size()) : 0;
}

std::int32_t CsAssetBundleDLManager_Item::GetAllItemCsvItemID(World& world, std::int32_t arrayNum) {
    const std::vector<ITEMCSV>* catalogue = CsAllItemCsv::GetData(world);
    if (catalogue == nullptr || arrayNum < 0 ||
        static_cast<std::size_t>(arrayNum) >= catalogue->size()) {
        pel::log::warning("catalogue entry {} does not exist", arrayNum);
        return -1;
    }
    return (*catalogue)[static_cast<std::size_t>(arrayNum)].m_numItemID;
}

const std::vector<std::int32_t>& CsAssetBundleDLManager_Item::GetAttachmentItemID(World& world) {
    return stateOf(world).mAttachmentItemID;
}

bool CsAssetBundleDLManager_Item::CheckBuyVoiceID(World& world, std::int32_t voiceID) {
    const auto& voices = stateOf(world).mBuyVoiceID;
    return voices && std::binary_search(voices->begin(), voices->end(), voiceID);
}

const std::vector<std::int32_t>* CsAssetBundleDLManager_Item::GetBuyVoiceID(World& world) {
    const auto& voices = stateOf(world).mBuyVoiceID;
    return voices ? &*voices : nullptr;
}

const std::vector<AssetBundleInfo>* CsAssetBundleDLManager_Item::GetHaveItemInfo(World& world) {
    const auto& info = stateOf(world).mHaveItemInfo;
    return info ? &*info : nullptr;
}

bool CsAssetBundleDLManager_Item::IsItemCategory_figurebox(World& world, std::int32_t itemID) {
    return CsAllItemCsv::IsItemCategory_figurebox(world, itemID);
}

bool CsAssetBundleDLManager_Item::IsItemCategory_equipment(World& world, std::int32_t itemID) {
    return CsAllItemCsv::IsItemCategory_equipment(world, itemID);
}

bool CsAssetBundleDLManager_Item::IsItemCategory_ornament(World& world, std::int32_t itemID) {
    return CsAllItemCsv::IsItemCategory_ornament(world, itemID);
}

bool CsAssetBundleDLManager_Item::IsItemCategory_seal(World& world, std::int32_t itemID) {
    return CsAllItemCsv::IsItemCategory_seal(world, itemID);
}

}  // namespace pel::app
