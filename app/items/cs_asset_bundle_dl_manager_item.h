#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/content/asset_bundle_manager.h"
#include "engine/core/component.h"

namespace pel {
class World;
}

namespace pel::app {

// The item content manager: works out the items the user may use (the catalogue's free items
// and, when signed in, the account's own), downloads their bundles, and afterwards hands out
// item assets and icons and answers catalogue and ownership questions. Its state is one per
// world; its routines run on the kept object "CsAssetBundleDLManager_Item".
class CsAssetBundleDLManager_Item : public pel::Component {
public:
    static constexpr std::string_view kItemDirectory = "assetbundles_ver1.2.0/android/item/";
    static constexpr std::string_view kSystemDirectory = "assetbundles_ver1.2.0/android/system/";
    static constexpr std::string_view kIconBundle = "_sys_item_icon";
    // Free copies of one catalogue entry beyond this are not listed: the number comes from
    // content and each copy is one list entry.
    static constexpr std::int32_t kMaxFreeCopies = 999;

    // Makes the kept object on the first call; every call starts the preparation afresh.
    static void Initialize(pel::World& world);
    static bool IsProgressComplete(pel::World& world);

    static float DLProgress(pel::World& world);
    static std::int32_t DLFileIndex(pel::World& world);
    static bool DLIsComplete(pel::World& world);
    static std::int32_t DLHaveItemInfoLength(pel::World& world);

    // Loads the item's bundle, then fetches the asset from it step by step; reports through
    // cb as the bundle manager's step-by-step fetch does, or once (none, 0, false, 0, false)
    // when the item is not in the catalogue or its bundle cannot be loaded.
    static void GetItemObject(pel::World& world, std::int32_t itemID, std::string assetName,
                              OnAsyncLoadAssetComplete cb);
    // The same for an asset of a system bundle.
    static void GetAssetAsync(pel::World& world, std::string assetBundleName, std::string assetName,
                              OnAsyncLoadAssetComplete cb);
    // The item's icon image from "_sys_item_icon", named by the item number as the catalogue
    // writes it.
    static std::optional<LoadedAsset> GetItemSprite(pel::World& world, std::int32_t itemID);
    // Unloads the item's bundle; objects made from it stay.
    static void UnloadItemObject(pel::World& world, std::int32_t itemID);

    static std::int32_t GetItemMax(pel::World& world);
    // The item number of catalogue entry arrayNum (file order); -1 outside the catalogue.
    static std::int32_t GetAllItemCsvItemID(pel::World& world, std::int32_t arrayNum);
    // Free item numbers, each once per free copy.
    static const std::vector<std::int32_t>& GetAttachmentItemID(pel::World& world);
    static bool CheckBuyVoiceID(pel::World& world, std::int32_t voiceID);
    // Owned voice groups, ascending; null before the first preparation.
    static const std::vector<std::int32_t>* GetBuyVoiceID(pel::World& world);
    // The bundles of the usable items; null before the first preparation.
    static const std::vector<AssetBundleInfo>* GetHaveItemInfo(pel::World& world);

    static bool IsItemCategory_figurebox(pel::World& world, std::int32_t itemID);
    static bool IsItemCategory_equipment(pel::World& world, std::int32_t itemID);
    static bool IsItemCategory_ornament(pel::World& world, std::int32_t itemID);
    static bool IsItemCategory_seal(pel::World& world, std::int32_t itemID);
};

}  // namespace pel::app
