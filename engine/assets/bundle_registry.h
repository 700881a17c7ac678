#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/bundle.h"
#include "engine/core/result.h"
#include "engine/core/routine.h"

namespace pel::assets {

// A step-by-step asset load. It completes on a later BundleRegistry::poll(); routines
// co_await it. The error says why no asset came.
class AssetRequest : public Completion {
public:
    // 0 until done, then 1.
    float progress() const { return isDone() ? 1.0f : 0.0f; }
    // The asset once done; none when it was missing or of another kind.
    const std::optional<Asset>& asset() const { return mAsset; }

private:
    friend class BundleRegistry;
    std::optional<Asset> mAsset;
};

// A step-by-step bundle load from memory; completes on a later BundleRegistry::poll().
class BundleRequest : public Completion {
public:
    float progress() const { return isDone() ? 1.0f : 0.0f; }
    // The loaded bundle once done and successful.
    const std::optional<Bundle>& bundle() const { return mBundle; }

private:
    friend class BundleRegistry;
    std::optional<Bundle> mBundle;
};
static_assert(Request<AssetRequest> && Request<BundleRequest>);

// The bundles loaded in the process, by name. Main thread only.
class BundleRegistry {
public:
    // Called on every unload; the engine layer destroys the objects made from the bundle when
    // destroyObjects is true.
    using UnloadListener = std::function<void(const std::string& bundleName, bool destroyObjects)>;
    using ListenerId = std::uint64_t;

    BundleRegistry() = default;
    BundleRegistry(const BundleRegistry&) = delete;
    BundleRegistry& operator=(const BundleRegistry&) = delete;

    // Refuses a second bundle of the same name.
    Result<Bundle> add(Bundle bundle);
    Result<Bundle> loadFromFile(const std::filesystem::path& path);
    Result<Bundle> loadFromMemory(std::span<const std::uint8_t> bytes);
    std::shared_ptr<const BundleRequest> loadFromMemoryAsync(Bytes bytes);

    std::optional<Bundle> find(std::string_view name) const;
    bool isLoaded(std::string_view name) const;
    // In load order.
    std::vector<Bundle> loadedBundles() const;
    std::vector<std::string> loadedNames() const;

    // Synchronous fetch: none when the bundle is not loaded or lacks the asset.
    std::optional<Asset> asset(std::string_view bundleName, std::string_view assetName) const;
    std::optional<Asset> asset(std::string_view bundleName, std::string_view assetName,
                               AssetKind kind) const;
    // Step-by-step fetch from the bundle as loaded now; no kind means any kind.
    std::shared_ptr<const AssetRequest> loadAssetAsync(std::string_view bundleName,
                                                       std::string_view assetName,
                                                       std::optional<AssetKind> kind = {});

    // Assets already handed out stay valid. False when no bundle of that name is loaded.
    bool unload(std::string_view name, bool destroyObjects);
    void unloadAll(bool destroyObjects);

    ListenerId addUnloadListener(UnloadListener listener);
    void removeUnloadListener(ListenerId id);

    // Completes the requests made before this call.
    void poll();

private:
    struct PendingAsset {
        std::shared_ptr<AssetRequest> request;
        std::optional<Bundle> bundle;
        std::string bundleName;
        std::string assetName;
        std::optional<AssetKind> kind;
    };
    struct PendingBundle {
        std::shared_ptr<BundleRequest> request;
        Bytes bytes;
    };
    struct Listener {
        ListenerId id;
        UnloadListener callback;
    };

    std::vector<Bundle> mBundles;
    std::vector<PendingAsset> mPendingAssets;
    std::vector<PendingBundle> mPendingBundles;
    std::vector<Listener> mListeners;
    ListenerId mNextListenerId = 1;
};

}  // namespace pel::assets
