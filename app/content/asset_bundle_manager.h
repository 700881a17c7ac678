#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/bundle.h"
#include "engine/core/component.h"
#include "engine/core/object.h"

namespace pel {
class World;
}

namespace pel::app {

// Where a bundle lives on the content server, below the manager's base address.
struct AssetBundleInfo {
    std::string bundleName;
    std::string subDirectory;  // ends in "/", or empty
};

// An asset handed out by the manager, with the bundle it came from.
struct LoadedAsset {
    std::string bundleName;
    pel::assets::Asset data;
};

using OnDownloadProgressUpdate = std::function<void(float progress, int fileIndex, bool isComplete,
                                                    std::optional<std::string> error)>;
using OnLoadComplete = std::function<void(bool isSuccess, std::optional<std::string> error)>;
using OnAsyncLoadAssetComplete =
    std::function<void(std::optional<LoadedAsset> asset, int fileSizeMax, bool isLoading,
                       float progress, bool isSuccess)>;

// The one manager of content bundles: downloads them into the bundle cache (dropping a
// cached copy whose manifest CRC changed), loads them, de-scrambles scrambled bundles and
// hands out their assets. Its state is one per world (the app has one world); its routines
// run on a component of the kept object "AssetBundleManager".
class AssetBundleManager : public pel::Component {
public:
    static constexpr std::string_view CRYPTO_SIGN = "____cryptosign____";
    static constexpr std::string_view kVersionSettingPrefix = "km_assetbundleversioncache_";

    static void Initialize(pel::World& world, std::string assetBundleDirectoryURL,
                           std::uint32_t version);
    static bool Initialized(pel::World& world);
    static std::string AssetBundleDirectoryURL(pel::World& world);
    static void SetAssetBundleDirectoryURL(pel::World& world, std::string url);

    static void DownloadAssetBundle(pel::World& world, std::vector<std::string> assetBundleNames,
                                    OnDownloadProgressUpdate update);
    static void DownloadAssetBundle(pel::World& world, std::string assetBundleName,
                                    OnDownloadProgressUpdate update);
    static void DownloadAssetBundle(pel::World& world, std::vector<AssetBundleInfo> assetBundleInfo,
                                    OnDownloadProgressUpdate update);
    static void DownloadAssetBundle(pel::World& world, AssetBundleInfo assetBundleInfo,
                                    OnDownloadProgressUpdate update);

    static void LoadAssetBundle(pel::World& world, std::vector<std::string> assetBundleNames,
                                OnLoadComplete cb);
    static void LoadAssetBundle(pel::World& world, std::string assetBundleName, OnLoadComplete cb);
    static void LoadAssetBundle(pel::World& world, std::vector<AssetBundleInfo> assetBundleInfo,
                                OnLoadComplete cb);
    static void LoadAssetBundle(pel::World& world, AssetBundleInfo assetBundleInfo,
                                OnLoadComplete cb);

    static std::optional<pel::assets::Bundle> GetAssetBundle(pel::World& world,
                                                             std::string_view assetBundleName);
    // Any asset of that name, de-scrambling the bundle first when it is scrambled.
    static std::optional<LoadedAsset> GetAsset(pel::World& world, std::string_view bundleName,
                                               std::string_view assetName);
    // Only an asset of that kind.
    static std::optional<LoadedAsset> GetAsset(pel::World& world, std::string_view bundleName,
                                               std::string_view assetName,
                                               pel::assets::AssetKind kind);
    // A template asset as a dormant object tree, read once per bundle load.
    static std::shared_ptr<pel::Object> GetTemplate(pel::World& world, std::string_view bundleName,
                                                    std::string_view assetName);
    static std::shared_ptr<pel::Object> TemplateOf(pel::World& world, const LoadedAsset& asset);
    static void GetAssetAsync(pel::World& world, std::string bundleName, std::string assetName,
                              OnAsyncLoadAssetComplete cb);
    static bool Contains(pel::World& world, std::string_view bundleName,
                         std::string_view assetName);

    static std::vector<pel::assets::Bundle> GetAllLoadedAssetBundles(pel::World& world);
    static std::vector<std::string> GetAllLoadedAssetBundlesName(pel::World& world);
    static std::vector<std::string> GetAllAssetBundleName(pel::World& world);

    static void Unload(pel::World& world, bool unloadAllLoadedObjects, std::string_view bundleName);
    static void Unload(pel::World& world, std::string_view bundleName);

    // Address joining: one "/" between parts. Sub-directories are plain relative folders.
    static std::optional<std::string> JoinAddress(std::string_view base,
                                                  std::string_view subDirectory,
                                                  std::string_view bundleName);
    // "?t=" or "&t=" and the local time as yyyyMMddHHmmss.
    static std::string TimeStamped(pel::World& world, std::string_view address);
};

}  // namespace pel::app
