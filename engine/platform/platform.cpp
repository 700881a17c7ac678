#include "engine/platform/platform.h"

#include <algorithm>

#include "engine/assets/manifest.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/tasks/task_pool.h"

namespace pel {

Platform::Platform(World& world) : mWorld(world) {
    mHook = world.addHook(FrameHook::Input, [this] { poll(); });
}

Platform::~Platform() {
    mWorld.removeHook(mHook);
    if (mHoldsTasks) {
        TaskPool::shared().holdOutcomes(false);
    }
}

Result<void> Platform::configure(const PlatformSettings& settings) {
    if (auto address = web::checkHttpsAddress(settings.contentUrl); !address) {
        return Error{"the content address \"" + settings.contentUrl +
                     "\" cannot be used: " + address.error().message};
    }
    Result<AppFolders> folders = AppFolders::resolve(settings.folders);
    if (!folders) {
        return folders.error();
    }
    Result<std::filesystem::path> data = folders->ensure(AppFolders::Kind::Data);
    if (!data) {
        return data.error();
    }
    Result<std::filesystem::path> cache = folders->ensure(AppFolders::Kind::Cache);
    if (!cache) {
        return cache.error();
    }
    auto store = SettingsStore::open(*data / SettingsStore::kFileName);
    if (!store) {
        return store.error();
    }
    auto credentials = CredentialStore::open(*data);
    if (!credentials) {
        return credentials.error();
    }
    auto bundleCache = assets::BundleCache::open(*cache / "bundles");
    if (!bundleCache) {
        return bundleCache.error();
    }
    if (!settings.extraCaFile.empty()) {
        if (auto added = mWeb.addTrustedCaFile(settings.extraCaFile); !added) {
            return Error{"the certificate authority file cannot be used: " + added.error().message};
        }
    }
    if (settings.simulatedNetwork && !mConfigured) {
        mWeb.simulate(*settings.simulatedNetwork, [this] { return mWorld.time().unscaledTime; });
        TaskPool::shared().holdOutcomes(true);
        mHoldsTasks = true;
    }
    mSettings = settings;
    mFolders = std::move(*folders);
    mSettingsStore = std::move(*store);
    mCredentials = std::move(*credentials);
    mCache.emplace(std::move(*bundleCache));
    mConfigured = true;
    return {};
}

void Platform::ensureConfigured() {
    if (mConfigured) {
        return;
    }
    log::warning("Platform services used before they were configured: using the default folders");
    if (auto r = configure(mSettings); !r) {
        // Nothing can be stored; this is a broken installation, not a user error.
        log::error("Platform services cannot start: {}", r.error().message);
        std::abort();
    }
}

const AppFolders& Platform::folders() {
    ensureConfigured();
    return *mFolders;
}

const std::filesystem::path& Platform::resourcesDir() {
    return mSettings.resourcesDir;
}

const std::string& Platform::contentUrl() {
    return mSettings.contentUrl;
}

SettingsStore& Platform::settings() {
    ensureConfigured();
    return *mSettingsStore;
}

CredentialStore& Platform::credentials() {
    ensureConfigured();
    return *mCredentials;
}

web::WebClient& Platform::web() {
    return mWeb;
}

assets::BundleCache& Platform::bundleCache() {
    ensureConfigured();
    return *mCache;
}

assets::BundleRegistry& Platform::bundles() {
    return mBundles;
}

float CachedBundleRequest::progress() const {
    if (isDone()) {
        return succeeded() ? 1.0f : mRequest.progress();
    }
    // The download's own 1 means "all bytes arrived", not yet checked and stored.
    return std::min(mRequest.progress(), 0.999f);
}

void Platform::keepFresh(const std::string& name, std::uint32_t version,
                         const assets::Bundle& bundle) {
    std::erase_if(mFresh, [&name](const Fresh& f) { return f.name == name; });
    mFresh.push_back({name, version, bundle});
    std::size_t held = 0;
    for (const Fresh& f : mFresh) {
        held += f.bundle.bytes().size();
    }
    while (held > kFreshBundleBytes && !mFresh.empty()) {
        held -= mFresh.front().bundle.bytes().size();
        mFresh.erase(mFresh.begin());
    }
}

std::optional<assets::Bundle> Platform::takeFresh(const std::string& name, std::uint32_t version) {
    auto it = std::find_if(mFresh.begin(), mFresh.end(),
                           [&](const Fresh& f) { return f.name == name && f.version == version; });
    if (it == mFresh.end()) {
        return std::nullopt;
    }
    assets::Bundle bundle = std::move(it->bundle);
    mFresh.erase(it);
    return bundle;
}

std::shared_ptr<const CachedBundleRequest> Platform::requestCachedBundle(
    const std::string& url, const std::string& name, std::uint32_t version,
    std::optional<std::uint32_t> expectedCrc, BundleUse use) {
    auto request = std::make_shared<CachedBundleRequest>();
    request->mName = name;
    request->mVersion = version;
    request->mExpectedCrc = expectedCrc;
    request->mUse = use;
    if (!assets::isValidBundleName(name)) {
        request->fail("invalid bundle name \"" + name + "\"");
        return request;
    }
    if (auto kept = mUnverified.find(name); kept != mUnverified.end()) {
        const bool sameVersion = kept->second.version == version;
        if (sameVersion && !expectedCrc) {
            request->mBundle = kept->second.bundle;
            request->mFromCache = true;
            request->finish();
            return request;
        }
        // A manifest now vouches for a version, or another is asked for: download it.
        mUnverified.erase(kept);
    }
    assets::BundleCache& cache = bundleCache();
    if (cache.isCached(name, version)) {
        if (use == BundleUse::KeepInCache) {
            request->mFromCache = true;
            request->finish();
            return request;
        }
        // Checked when it was stored this run: no need to read it back.
        if (std::optional<assets::Bundle> fresh = takeFresh(name, version)) {
            request->mBundle = std::move(*fresh);
            request->mFromCache = true;
            request->finish();
            return request;
        }
        Result<assets::Bundle> cached = cache.load(name, version);
        if (cached && (!expectedCrc || assets::crc32(cached->bytes()) == *expectedCrc)) {
            request->mBundle = std::move(*cached);
            request->mFromCache = true;
            request->finish();
            return request;
        }
        log::warning("Cached bundle {} failed its check; downloading it again", name);
        if (auto cleared = cache.clear(name); !cleared) {
            log::warning("Cannot clear the cached bundle {}: {}", name, cleared.error().message);
        }
    }
    web::RequestOptions options;
    options.maxBodyBytes = static_cast<std::size_t>(assets::kMaxBundleBytes);
    request->mRequest = mWeb.get(url, options);
    mBundleRequests.push_back(request);
    return request;
}

void Platform::poll() {
    if (mHoldsTasks) {
        TaskPool::shared().handOver();
    } else if (mSettings.paceFramesByBackgroundWork) {
        auto step = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::duration<float>(mWorld.time().unscaledDeltaTime));
        if (mWeb.activeCount() > 0) {
            mWeb.waitForActivity(step);
        } else if (TaskPool::shared().busy()) {
            TaskPool::shared().waitUntilIdle(step);
        }
    }
    mWeb.poll();
    mBundles.poll();
    if (mBundleRequests.empty()) {
        return;
    }
    std::vector<std::shared_ptr<CachedBundleRequest>> active;
    active.swap(mBundleRequests);
    for (auto& request : active) {
        web::WebRequest& download = request->mRequest;
        if (!download.isDone()) {
            mBundleRequests.push_back(std::move(request));
            continue;
        }
        if (!download.succeeded()) {
            request->fail(download.error().empty() ? "download failed" : download.error());
            continue;
        }
        // The body moves into the bundle: one copy of the download in memory.
        assets::Bytes bytes = download.takeBody();
        if (!request->mExpectedCrc) {
            Result<assets::Bundle> parsed = assets::Bundle::fromBytes(std::move(bytes));
            if (parsed && parsed->name() != request->mName) {
                parsed = Error{"the downloaded bundle " + request->mName + " holds bundle \"" +
                               parsed->name() + "\""};
            }
            if (!parsed) {
                request->fail(parsed.error().message);
                continue;
            }
            log::warning("No manifest vouches for bundle {}: using it for this run only, uncached",
                         request->mName);
            mUnverified.insert_or_assign(request->mName, Unverified{request->mVersion, *parsed});
            request->mBundle = std::move(*parsed);
            request->finish();
            continue;
        }
        if (assets::crc32(bytes) != *request->mExpectedCrc) {
            request->fail("the downloaded bundle " + request->mName +
                          " does not match its manifest CRC");
            continue;
        }
        Result<assets::Bundle> stored =
            bundleCache().store(request->mName, request->mVersion, std::move(bytes));
        if (!stored) {
            request->fail(stored.error().message);
            continue;
        }
        if (request->mUse == BundleUse::KeepInCache) {
            keepFresh(request->mName, request->mVersion, *stored);
        }
        request->mBundle = std::move(*stored);
        request->finish();
    }
}

}  // namespace pel
