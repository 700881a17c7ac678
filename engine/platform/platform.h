#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/assets/bundle.h"
#include "engine/assets/bundle_cache.h"
#include "engine/assets/bundle_registry.h"
#include "engine/core/result.h"
#include "engine/storage/app_folders.h"
#include "engine/storage/credential_store.h"
#include "engine/storage/settings_store.h"
#include "engine/web/web_client.h"

namespace pel {

class World;

// The local content server this build's sample content names (scripts/run starts it).
inline constexpr const char* kLocalContentUrl = PELMORAS_LOCAL_SERVER;

struct PlatformSettings {
    FolderOverrides folders;
    // Shipped resources (scenes, AESConfig, sounds): build/share/pelmoras.
    std::filesystem::path resourcesDir;
    // An extra certificate authority to trust (a local test server's).
    std::filesystem::path extraCaFile;
    // The content server's base address, without the app's path.
    std::string contentUrl = kLocalContentUrl;
    // Without a simulated network, worlds race through simulated frames; with this set, a frame
    // in which requests are on the wire or worker tasks run waits up to one frame step of real
    // time for them, so simulated time never runs far ahead of that work. The windowed program
    // paces itself.
    bool paceFramesByBackgroundWork = true;
    // Headless runs put the network and the worker tasks on the world's simulated clock: web
    // requests follow this link, finished tasks are handed over at the next frame. The frame
    // waits for the real work instead of pacing by it, so what the app sees depends only on
    // the frames it runs.
    std::optional<web::SimulatedLink> simulatedNetwork;
};

class CachedBundleRequest;

// The platform services of one world: folders, the settings and credential stores, web
// requests, the bundle cache and the loaded bundles. Requests are moved on once per frame
// (input phase), before any component looks at them.
class Platform {
public:
    explicit Platform(World& world);
    ~Platform();
    Platform(const Platform&) = delete;
    Platform& operator=(const Platform&) = delete;

    // Opens every store. Without it, first use configures the default (XDG) folders.
    Result<void> configure(const PlatformSettings& settings);
    bool configured() const { return mConfigured; }

    const AppFolders& folders();
    const std::filesystem::path& resourcesDir();
    const std::string& contentUrl();
    SettingsStore& settings();
    CredentialStore& credentials();
    web::WebClient& web();
    assets::BundleCache& bundleCache();
    assets::BundleRegistry& bundles();

    // What a cached bundle download is for.
    enum class BundleUse {
        // The bundle itself: from the cache when (name, version) is there and its CRC matches
        // `expectedCrc` (when known), else downloaded.
        Load,
        // Only that a checked copy is in the cache: a cached one is not read at all (its load
        // checks it), a missing one is downloaded and stored. request->bundle() stays empty
        // for a cached one.
        KeepInCache,
    };

    // The cached bundle download. A download is checked (whole answer, CRC, bundle format,
    // embedded name) and stored before it counts as done, and kept in memory for a load of the
    // same run, so a bundle is read from the cache at most once per run. Without an expected
    // CRC no manifest vouches for the bytes: they serve this run only (kept in memory, never
    // written to the cache) and are fetched again by a later run.
    std::shared_ptr<const CachedBundleRequest> requestCachedBundle(
        const std::string& url, const std::string& name, std::uint32_t version,
        std::optional<std::uint32_t> expectedCrc = std::nullopt, BundleUse use = BundleUse::Load);

    // Downloads of this run kept for their load, at most this many bytes (the oldest go first).
    static constexpr std::size_t kFreshBundleBytes = 64u << 20;

private:
    void ensureConfigured();
    void poll();

    World& mWorld;
    bool mConfigured = false;
    PlatformSettings mSettings;
    std::optional<AppFolders> mFolders;
    std::unique_ptr<SettingsStore> mSettingsStore;
    std::unique_ptr<CredentialStore> mCredentials;
    web::WebClient mWeb;
    std::optional<assets::BundleCache> mCache;
    assets::BundleRegistry mBundles;
    std::vector<std::shared_ptr<CachedBundleRequest>> mBundleRequests;
    // Downloads no manifest vouched for, by name: this run's only.
    struct Unverified {
        std::uint32_t version;
        assets::Bundle bundle;
    };
    std::map<std::string, Unverified, std::less<>> mUnverified;
    // Checked downloads stored in the cache this run, until their load takes them; oldest first.
    struct Fresh {
        std::string name;
        std::uint32_t version;
        assets::Bundle bundle;
    };
    std::vector<Fresh> mFresh;
    void keepFresh(const std::string& name, std::uint32_t version, const assets::Bundle& bundle);
    std::optional<assets::Bundle> takeFresh(const std::string& name, std::uint32_t version);
    std::uint64_t mHook = 0;
    bool mHoldsTasks = false;
};

// Routines co_await it; the error says why no bundle came.
class CachedBundleRequest : public Completion {
public:
    // 0..1; exactly 1 only once the bundle is stored (or was found in the cache).
    float progress() const;
    // The stored bundle, not yet registered as loaded.
    const std::optional<assets::Bundle>& bundle() const { return mBundle; }
    bool servedFromCache() const { return mFromCache; }

private:
    friend class Platform;
    std::string mName;
    std::uint32_t mVersion = 0;
    std::optional<std::uint32_t> mExpectedCrc;
    Platform::BundleUse mUse = Platform::BundleUse::Load;
    web::WebRequest mRequest;
    bool mFromCache = false;
    std::optional<assets::Bundle> mBundle;
};
static_assert(Request<CachedBundleRequest>);

}  // namespace pel
