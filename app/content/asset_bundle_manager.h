#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/bundle.h"
#include "engine/assets/bundle_registry.h"
#include "engine/core/kept_instance.h"
#include "engine/core/object.h"
#include "engine/core/world.h"
#include "engine/storage/large_buffer.h"

namespace pel {
class Platform;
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

// One report of a download batch: the current bundle's progress, its index in the batch,
// whether the whole batch is done, and the error that ended it.
struct DownloadProgressReport {
    float progress = 0;
    int fileIndex = 0;
    bool isComplete = false;
    std::optional<std::string> error;

    static DownloadProgressReport Running(float progress, int fileIndex) {
        return {progress, fileIndex, false, std::nullopt};
    }
    static DownloadProgressReport Failed(int fileIndex, std::string error) {
        return {1.0f, fileIndex, false, std::move(error)};
    }
    static DownloadProgressReport Complete(int fileCount) {
        return {1.0f, fileCount, true, std::nullopt};
    }
    // None while the batch runs; empty once it is complete; the error that ended it.
    std::optional<std::string> outcome() const {
        return isComplete ? std::optional<std::string>("") : error;
    }
};

// The end of a load batch.
struct LoadCompleteReport {
    bool isSuccess = false;
    std::optional<std::string> error;

    static LoadCompleteReport Success() { return {true, std::nullopt}; }
    static LoadCompleteReport Failure(std::string error) { return {false, std::move(error)}; }
    std::optional<std::string> outcome() const {
        return isSuccess ? std::string() : error.value_or("the load failed");
    }
};

// One report of a step-by-step fetch: still working (isLoading), the end with the asset
// (isSuccess), or a failure (both false).
struct AsyncLoadAssetReport {
    std::optional<LoadedAsset> asset;
    int fileSizeMax = 0;  // byte size of the scrambled data, 0 for plain bundles
    bool isLoading = false;
    float progress = 0;
    bool isSuccess = false;

    static AsyncLoadAssetReport Failure(float progress = 0) {
        return {std::nullopt, 0, false, progress, false};
    }
    static AsyncLoadAssetReport Loading(int fileSizeMax) {
        return {std::nullopt, fileSizeMax, true, 0.0f, false};
    }
    static AsyncLoadAssetReport Success(LoadedAsset asset, int fileSizeMax, float progress) {
        return {std::move(asset), fileSizeMax, false, progress, true};
    }
    std::optional<std::string> outcome() const {
        if (isLoading) {
            return std::nullopt;
        }
        return isSuccess && asset ? std::string() : std::string("the asset was not fetched");
    }
};

// Content work that spans frames, as a request: a routine waits for it with `co_await
// *request;` and reads its last report; every report also reaches the listener, which is how
// the callback forms of the manager's operations are served. The report that carries an
// outcome completes the request; nothing is delivered after it.
template <class Report>
class ReportedRequest : public pel::Completion {
public:
    using Listener = std::function<void(const Report&)>;

    explicit ReportedRequest(Listener listener = {}) : mListener(std::move(listener)) {}
    const Report& report() const { return mReport; }

    // For the service doing the work.
    void deliver(const Report& report) {
        if (isDone()) {
            return;
        }
        mReport = report;
        if (mListener) {
            mListener(mReport);
        }
        if (std::optional<std::string> end = mReport.outcome()) {
            if (end->empty()) {
                finish();
            } else {
                fail(std::move(*end));
            }
        }
    }

private:
    Report mReport;
    Listener mListener;
};

using BundleDownload = ReportedRequest<DownloadProgressReport>;
using BundleLoad = ReportedRequest<LoadCompleteReport>;
using AssetFetch = ReportedRequest<AsyncLoadAssetReport>;

using OnDownloadProgressUpdate = BundleDownload::Listener;
using OnLoadComplete = BundleLoad::Listener;
using OnAsyncLoadAssetComplete = AssetFetch::Listener;

// The one manager of content bundles of a world: downloads them into the bundle cache
// (dropping a cached copy whose manifest CRC changed), loads them, de-scrambles scrambled
// bundles and hands out their assets. Its routines run on the kept object
// "AssetBundleManager", made by Initialize.
class AssetBundleManager {
public:
    static constexpr std::string_view CRYPTO_SIGN = "____cryptosign____";
    static constexpr std::string_view kVersionSettingPrefix = "km_assetbundleversioncache_";
    // The component of the kept object.
    using Instance = pel::KeptComponent<AssetBundleManager>;

    explicit AssetBundleManager(pel::World& world);
    ~AssetBundleManager();
    AssetBundleManager(const AssetBundleManager&) = delete;
    AssetBundleManager& operator=(const AssetBundleManager&) = delete;
    static AssetBundleManager& of(pel::World& world) { return world.service<AssetBundleManager>(); }

    void Initialize(std::string assetBundleDirectoryURL, std::uint32_t version);
    bool Initialized();
    const std::string& AssetBundleDirectoryURL() const { return baseURL; }
    void SetAssetBundleDirectoryURL(std::string url) { baseURL = std::move(url); }

    // One batch at a time: the reports carry the batch's file index. A bundle without a
    // sub-directory lies directly below the base address.
    std::shared_ptr<BundleDownload> Download(std::vector<AssetBundleInfo> assetBundleInfo,
                                             OnDownloadProgressUpdate update = {});
    // Loads that meet on one bundle share its request: the later ones wait for the first.
    std::shared_ptr<BundleLoad> Load(std::vector<AssetBundleInfo> assetBundleInfo,
                                     OnLoadComplete cb = {});
    // The asset of a loaded bundle, de-scrambling the bundle on a worker task first when it
    // is scrambled.
    std::shared_ptr<AssetFetch> FetchAsset(std::string bundleName, std::string assetName,
                                           OnAsyncLoadAssetComplete cb = {});

    // The same work, reported to a callback only.
    void DownloadAssetBundle(std::vector<std::string> assetBundleNames,
                             OnDownloadProgressUpdate update);
    void DownloadAssetBundle(std::string assetBundleName, OnDownloadProgressUpdate update);
    void DownloadAssetBundle(std::vector<AssetBundleInfo> assetBundleInfo,
                             OnDownloadProgressUpdate update);
    void DownloadAssetBundle(AssetBundleInfo assetBundleInfo, OnDownloadProgressUpdate update);

    void LoadAssetBundle(std::vector<std::string> assetBundleNames, OnLoadComplete cb);
    void LoadAssetBundle(std::string assetBundleName, OnLoadComplete cb);
    void LoadAssetBundle(std::vector<AssetBundleInfo> assetBundleInfo, OnLoadComplete cb);
    void LoadAssetBundle(AssetBundleInfo assetBundleInfo, OnLoadComplete cb);

    std::optional<pel::assets::Bundle> GetAssetBundle(std::string_view assetBundleName);
    // Any asset of that name, de-scrambling the bundle first when it is scrambled.
    std::optional<LoadedAsset> GetAsset(std::string_view bundleName, std::string_view assetName);
    // Only an asset of that kind.
    std::optional<LoadedAsset> GetAsset(std::string_view bundleName, std::string_view assetName,
                                        pel::assets::AssetKind kind);
    // A template asset as a dormant object tree, read once per bundle load.
    std::shared_ptr<pel::Object> GetTemplate(std::string_view bundleName,
                                             std::string_view assetName);
    std::shared_ptr<pel::Object> TemplateOf(const LoadedAsset& asset);
    void GetAssetAsync(std::string bundleName, std::string assetName, OnAsyncLoadAssetComplete cb);
    bool Contains(std::string_view bundleName, std::string_view assetName);

    std::vector<pel::assets::Bundle> GetAllLoadedAssetBundles();
    std::vector<std::string> GetAllLoadedAssetBundlesName();
    std::vector<std::string> GetAllAssetBundleName();

    void Unload(bool unloadAllLoadedObjects, std::string_view bundleName);
    void Unload(std::string_view bundleName);

    // Address joining: one "/" between parts. Sub-directories are plain relative folders.
    static std::optional<std::string> JoinAddress(std::string_view base,
                                                  std::string_view subDirectory,
                                                  std::string_view bundleName);
    // "?t=" or "&t=" and the local time as yyyyMMddHHmmss.
    std::string TimeStamped(std::string_view address) const;

private:
    struct DescrambleJob;
    struct PendingLoad;

    pel::assets::BundleRegistry& bundles();
    pel::Routine downloadRoutine(std::vector<AssetBundleInfo> batch,
                                 std::shared_ptr<BundleDownload> into);
    pel::Routine loadRoutine(std::vector<AssetBundleInfo> batch, std::shared_ptr<BundleLoad> into);
    pel::Routine loadOne(AssetBundleInfo info, std::shared_ptr<PendingLoad> into);
    pel::Routine fetchRoutine(std::string bundleName, std::string assetName,
                              std::shared_ptr<AssetFetch> into);
    std::optional<pel::assets::Bundle> plainBundle(std::string_view name);
    bool replaceWithInner(const std::string& name, pel::LargeBuffer inner);
    void settle(DescrambleJob& job);
    void forgetTemplates(const std::string& bundleName, bool destroyObjects);

    pel::World& mWorld;
    pel::Platform& mPlatform;
    std::string baseURL;
    pel::KeptInstance<AssetBundleManager> instance;
    int fileIndex = 0;
    std::uint32_t ver = 1;
    std::map<std::string, std::map<std::string, std::shared_ptr<pel::Object>, std::less<>>,
             std::less<>>
        mTemplates;
    std::map<std::string, std::shared_ptr<DescrambleJob>, std::less<>> mDescrambling;
    std::map<std::string, std::shared_ptr<PendingLoad>, std::less<>> mLoading;
    pel::assets::BundleRegistry::ListenerId mUnloadListener = 0;
};

}  // namespace pel::app
