#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/content/asset_bundle_manager.h"
#include "engine/core/kept_instance.h"
#include "engine/core/world.h"

namespace pel::app {

class CsAllItemCsv;
class CsItemUnuseList;
class CsSaveData;
class CsUserAccountInfo;
struct ITEMCSV;

// The item content manager of a world: works out the items the user may use (the catalogue's
// free items and, when signed in, the account's own), downloads their bundles, and afterwards
// hands out item assets and icons and answers catalogue and ownership questions. Its routines
// run on the kept object "CsAssetBundleDLManager_Item".
class CsAssetBundleDLManager_Item {
public:
    static constexpr std::string_view kItemDirectory = "assetbundles_ver1.2.0/android/item/";
    static constexpr std::string_view kSystemDirectory = "assetbundles_ver1.2.0/android/system/";
    static constexpr std::string_view kIconBundle = "_sys_item_icon";
    // Free copies of one catalogue entry beyond this are not listed: the number comes from
    // content and each copy is one list entry.
    static constexpr std::int32_t kMaxFreeCopies = 999;
    using Instance = pel::KeptComponent<CsAssetBundleDLManager_Item>;

    explicit CsAssetBundleDLManager_Item(pel::World& world);
    static CsAssetBundleDLManager_Item& of(pel::World& world) {
        return world.service<CsAssetBundleDLManager_Item>();
    }

    // Makes the kept object on the first call; every call starts the preparation afresh.
    void Initialize();
    bool IsProgressComplete() const { return mProgressComplete; }

    float DLProgress() const { return mDLProgress; }
    std::int32_t DLFileIndex() const { return mDLFileIndex; }
    bool DLIsComplete() const { return mDLIsComplete; }
    std::int32_t DLHaveItemInfoLength() const;

    // Loads the item's bundle, then fetches the asset from it step by step; reports as the
    // bundle manager's step-by-step fetch does, or once with a failure when the item is not in
    // the catalogue or its bundle cannot be loaded.
    std::shared_ptr<AssetFetch> GetItemObject(std::int32_t itemID, std::string assetName,
                                              OnAsyncLoadAssetComplete cb = {});
    // The same for an asset of a system bundle.
    std::shared_ptr<AssetFetch> GetAssetAsync(std::string assetBundleName, std::string assetName,
                                              OnAsyncLoadAssetComplete cb = {});
    // The item's icon image from "_sys_item_icon", named by the item number as the catalogue
    // writes it.
    std::optional<LoadedAsset> GetItemSprite(std::int32_t itemID);
    // Unloads the item's bundle; objects made from it stay.
    void UnloadItemObject(std::int32_t itemID);

    std::int32_t GetItemMax() const;
    // The item number of catalogue entry arrayNum (file order); -1 outside the catalogue.
    std::int32_t GetAllItemCsvItemID(std::int32_t arrayNum) const;
    // Free item numbers, each once per free copy.
    const std::vector<std::int32_t>& GetAttachmentItemID() const { return mAttachmentItemID; }
    bool CheckBuyVoiceID(std::int32_t voiceID) const;
    // Owned voice groups, ascending; null before the first preparation.
    const std::vector<std::int32_t>* GetBuyVoiceID() const;
    // The bundles of the usable items; null before the first preparation.
    const std::vector<AssetBundleInfo>* GetHaveItemInfo() const;

    bool IsItemCategory_figurebox(std::int32_t itemID) const;
    bool IsItemCategory_equipment(std::int32_t itemID) const;
    bool IsItemCategory_ornament(std::int32_t itemID) const;
    bool IsItemCategory_seal(std::int32_t itemID) const;

private:
    pel::Routine prepareRoutine(std::uint64_t generation);
    void selectItems();
    void appendOwned(std::vector<std::int32_t>& items, std::vector<std::int32_t>& voices) const;
    std::shared_ptr<AssetFetch> loadAndFetch(AssetBundleInfo info, std::string assetName,
                                             OnAsyncLoadAssetComplete cb);
    const ITEMCSV* catalogueItem(std::int32_t itemID) const;

    pel::World& mWorld;
    AssetBundleManager& mBundles;
    CsAllItemCsv& mCatalogue;
    CsItemUnuseList& mWithdrawn;
    CsUserAccountInfo& mAccount;
    CsSaveData& mSaveData;

    std::vector<std::int32_t> mAttachmentItemID;
    std::optional<std::vector<std::int32_t>> mBuyVoiceID;
    std::optional<std::vector<AssetBundleInfo>> mHaveItemInfo;
    float mDLProgress = 0;
    std::int32_t mDLFileIndex = 0;
    bool mDLIsComplete = false;
    pel::KeptInstance<CsAssetBundleDLManager_Item> mInstance;
    bool mProgressComplete = false;
    // The running preparation; a new one replaces it, and reports of the batch it started are
    // then ignored.
    pel::RoutineHandle mPreparation;
    std::uint64_t mGeneration = 0;
};

}  // namespace pel::app
