/*
 * Downloads content bundles into the platform's cache, loads them into the bundle registry and
 * hands out their assets, swapping a scrambled bundle for the one inside it when an asset is first
 * asked for. Initialize comes first: it stores the base address and version and makes the object
 * whose routines download, load and fetch step by step. A download saves the manifest's CRC in the
 * settings, and a later load passes that CRC with its request. Work in flight is shared by bundle
 * name: mLoading lets loads join one another, and mDescrambling does so for asset fetches, the
 * synchronous GetAsset included.
 */
#include "app/content/asset_bundle_manager.h"

#include <charconv>
#include <map>

#include "engine/assets/bundle_assets.h"
#include "engine/assets/manifest.h"
#include "engine/core/log.h"
#include "engine/core/object_format.h"
#include "engine/core/world.h"
#include "engine/crypto/scrambler.h"
#include "engine/platform/platform.h"
#include "engine/storage/local_time.h"
#include "engine/tasks/task.h"

using pel::Platform;
using pel::Result;
using pel::Routine;
using pel::SettingsStore;
using pel::World;
namespace assets = pel::assets;

namespace pel::app {

// De-scrambling of one bundle; every fetch of that bundle while it runs joins it.
struct AssetBundleManager::DescrambleJob {
    std::string bundleName;
    // Kept with the job so that a fetch joining later reports the same size as the one that
    // started it.
    int byteSize = 0;
    // Empty only until fetchRoutine starts the task. The job enters mDescrambling after that, so
    // code that finds it there may use the task without checking.
    std::optional<pel::Task<pel::LargeBuffer>> task;
    // True once settle has also tried to swap the bundles, which is later than the task being
    // done. The value of succeeded means something only from then on.
    bool settled = false;
    bool succeeded = false;
};

// A bundle load in flight; loads of the same bundle that start meanwhile wait for it. A load
// whose routine is stopped before it ends leaves the outcome a failure.
struct AssetBundleManager::PendingLoad {
    bool done = false;
    // Empty stands for a successful load, so it is read only after done has become true.
    std::optional<std::string> error;
};

namespace {

const std::string kNotInitialized = "AssetBundleManager has not been Initialized.";

// Gives each name an empty sub-directory, which JoinAddress skips, so the bundle is looked for
// directly under the base address.
std::vector<AssetBundleInfo> underBase(std::vector<std::string> names) {
    std::vector<AssetBundleInfo> infos;
    infos.reserve(names.size());
    for (std::string& name : names) {
        infos.push_back({std::move(name), {}});
    }
    return infos;
}

std::string markerName(std::string_view bundleName) {
    return std::string(AssetBundleManager::CRYPTO_SIGN) + std::string(bundleName);
}

// A scrambled bundle is recognised by an asset called CRYPTO_SIGN followed by the bundle's own
// name. The contents are not examined, so asking costs one lookup.
bool isScrambled(const assets::Bundle& bundle) {
    return bundle.contains(markerName(bundle.name()));
}

// The inner bundle's bytes, de-scrambled in one pass into the buffer that is then parsed.
pel::LargeBuffer descrambled(const assets::Asset& inner) {
    // Works only on its argument and a new buffer, because fetchRoutine runs it on a worker task
    // while plainBundle runs it on the calling thread.
    pel::LargeBuffer plain(inner.size());
    pel::crypto::scrambleInto(inner.bytes(), plain.bytes(), pel::crypto::kContentKey);
    return plain;
}

// Reads back what noteManifestCrc saved under the same key. No entry and an unreadable entry both
// give nullopt, and the load then asks for the bundle without a CRC.
std::optional<std::uint32_t> storedCrc(Platform& platform, std::string_view name) {
    std::string key = std::string(AssetBundleManager::kVersionSettingPrefix) + std::string(name);
    if (!platform.settings().hasKey(key)) {
        return std::nullopt;
    }
    std::string text = platform.settings().getString(key);
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be one number that fits 32 bits: "123" gives 123, while "123x" stops
    // early, "4294967296" is out of range and an empty text has no digits, so these three give
    // nullopt.
    if (ec != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Compares the manifest's CRC with the one seen last time; a change drops the cached copies.
void noteManifestCrc(Platform& platform, const std::string& name, std::uint32_t crc) {
    std::string key = std::string(AssetBundleManager::kVersionSettingPrefix) + name;
    std::string text = std::to_string(crc);
    SettingsStore& settings = platform.settings();
    // On the first sighting of a bundle there is no earlier CRC to differ from, so the cache is
    // left alone and the value is just stored.
    if (settings.hasKey(key)) {
        if (settings.getString(key) == text) {
            return;
        }
        if (auto cleared = platform.bundleCache().clear(name); !cleared) {
            pel::log::warning("[{}] old cached versions could not be cleared: {}", name,
                              cleared.error().message);
        }
    }
    if (auto stored = settings.setString(key, text); !stored) {
        pel::log::warning("[{}] manifest CRC not saved: {}", name, stored.error().message);
    }
}

std::string invalidAddress(const std::string& bundleName) {
    return "invalid bundle address for \"" + bundleName + "\"";
}

}  // namespace

AssetBundleManager::AssetBundleManager(World& world)
    : mWorld(world), mPlatform(world.service<Platform>()) {
    // The registry can be told to unload a bundle by other code too, so the template cache follows
    // its notifications instead of relying on this class's own Unload.
    mUnloadListener =
        bundles().addUnloadListener([this](const std::string& name, bool destroyObjects) {
            forgetTemplates(name, destroyObjects);
        });
}

AssetBundleManager::~AssetBundleManager() {
    // The listener captures this, so it must be gone from the registry before the manager's memory
    // is.
    bundles().removeUnloadListener(mUnloadListener);
}

assets::BundleRegistry& AssetBundleManager::bundles() {
    return mPlatform.bundles();
}

void AssetBundleManager::forgetTemplates(const std::string& bundleName, bool destroyObjects) {
    auto it = mTemplates.find(bundleName);
    if (it == mTemplates.end()) {
        return;
    }
    // Without destroyObjects only the cache's references are dropped: a caller that still holds a
    // template's shared pointer keeps the object.
    if (destroyObjects) {
        for (auto& [name, tree] : it->second) {
            mWorld.destroy(*tree);
        }
    }
    mTemplates.erase(it);
}

// Replaces the scrambled bundle by the one inside it, once the inner bytes are known to be
// a bundle of the same name; until then the outer one stays loaded.
bool AssetBundleManager::replaceWithInner(const std::string& name, pel::LargeBuffer inner) {
    Result<assets::Bundle> parsed = assets::Bundle::fromBuffer(std::move(inner));
    if (!parsed) {
        pel::log::error("[{}] de-scrambled data is not a bundle: {}", name, parsed.error().message);
        return false;
    }
    // The registry is addressed by name, so an inner bundle with another name would leave later
    // lookups of this one empty-handed.
    if (parsed->name() != name) {
        pel::log::error("[{}] de-scrambled bundle is named \"{}\"", name, parsed->name());
        return false;
    }
    // Both bundles carry the same name, so the outer one leaves the registry before the inner one
    // is added. Passing false leaves objects already loaded from it in place.
    bundles().unload(name, false);
    if (auto added = bundles().add(std::move(*parsed)); !added) {
        pel::log::error("[{}] {}", name, added.error().message);
        return false;
    }
    pel::log::info("[{}] is decryped.", name);
    return true;
}

// Settles a finished de-scrambling task once, whoever sees it first.
void AssetBundleManager::settle(DescrambleJob& job) {
    // Callers may poll this freely: it does nothing while the task is still running and nothing
    // again once the job is settled.
    if (job.settled || !job.task || !job.task->isDone()) {
        return;
    }
    job.settled = true;
    // A task that ended in another state has no buffer to parse, so succeeded stays false and the
    // scrambled bundle remains loaded.
    if (job.task->state() == pel::TaskState::Finished) {
        job.succeeded = replaceWithInner(job.bundleName, std::move(*job.task->result()));
    }
    // The entry goes on failure as well, so a later fetch that still finds the marker starts a new
    // job instead of joining the failed one. This may drop the map's reference to the job, which
    // is why callers hold their own.
    mDescrambling.erase(job.bundleName);
}

// The loaded bundle, de-scrambled first when it carries the marker.
std::optional<assets::Bundle> AssetBundleManager::plainBundle(std::string_view name) {
    std::optional<assets::Bundle> bundle = bundles().find(name);
    if (!bundle || !isScrambled(*bundle)) {
        return bundle;
    }
    if (auto it = mDescrambling.find(name); it != mDescrambling.end()) {
        // A step-by-step fetch is de-scrambling it. The synchronous fetch must answer now, so
        // it waits for that work on this thread rather than repeating it; routines that can
        // wait use the step-by-step fetch, which never blocks.
        std::shared_ptr<DescrambleJob> job = it->second;
        // The local shared pointer keeps the job alive through settle, which erases it from the
        // map. A waiting fetchRoutine then sees settled on its next look and goes on.
        job->task->wait();
        settle(*job);
        return bundles().find(name);
    }
    // The inner bundle is stored as a text asset named after the bundle itself, next to the
    // marker.
    std::optional<assets::Asset> inner = bundle->asset(std::string(name), assets::AssetKind::Text);
    if (!inner) {
        pel::log::warning("[{}] inner asset is Null.", name);
        return bundle;
    }
    // The result is not needed here, because the lookup that follows returns whatever is loaded by
    // then: the inner bundle after a swap, or still the outer one if the bytes were not a bundle
    // of this name.
    replaceWithInner(std::string(name), descrambled(*inner));
    return bundles().find(name);
}

Routine AssetBundleManager::downloadRoutine(std::vector<AssetBundleInfo> batch,
                                            std::shared_ptr<BundleDownload> into) {
    // The batch is held by value in the routine, so the reference to its current entry stays valid
    // across the waits below. An empty batch skips the loop and reports Complete(0).
    const int count = static_cast<int>(batch.size());
    fileIndex = 0;
    while (fileIndex < count) {
        // A copy taken before the waits, so the reports and the step to the next file use this
        // file's number whatever is written to fileIndex meanwhile.
        const int index = fileIndex;
        const AssetBundleInfo& info = batch[index];
        std::optional<std::string> address =
            JoinAddress(baseURL, info.subDirectory, info.bundleName);
        if (!address) {
            // One failure ends the whole batch: the files after it are not tried, and the report
            // carries the index of the file that failed.
            std::string text = invalidAddress(info.bundleName);
            pel::log::error("WWW download had an error:{}", text);
            into->deliver(DownloadProgressReport::Failed(index, text));
            co_return;
        }
        pel::web::WebRequest manifest = mPlatform.web().get(
            TimeStamped(*address + ".manifest"), {.maxBodyBytes = assets::kMaxManifestBytes});
        co_await manifest;
        // Stays empty when the manifest cannot be fetched or holds no readable CRC. That is not an
        // error: the bundle is still requested, only without a checksum.
        std::optional<std::uint32_t> crc;
        if (manifest.succeeded()) {
            crc = assets::manifestCrc(manifest.body());
        }
        // Releases the manifest request and its body before the much longer wait for the bundle.
        manifest = {};
        if (crc) {
            // Must come before the bundle is requested: a changed CRC clears the cached copies,
            // and doing so afterwards could remove the copy just downloaded.
            noteManifestCrc(mPlatform, info.bundleName, *crc);
        } else {
            pel::log::warning("{}.manifest has not found.", info.bundleName);
        }

        // The download only makes sure a checked copy is cached; its load reads it.
        auto request = mPlatform.requestCachedBundle(TimeStamped(*address), info.bundleName, ver,
                                                     crc, Platform::BundleUse::KeepInCache);
        while (!request->isDone()) {
            float progress = request->progress();
            // The comparison is false for a negative value and for NaN as well, so both are
            // reported as 0.
            into->deliver(DownloadProgressReport::Running(progress > 0 ? progress : 0.0f, index));
            co_await pel::WaitEndOfFrame{};
        }
        if (!request->succeeded()) {
            std::string text = request->error();
            pel::log::error("{}", text);
            into->deliver(DownloadProgressReport::Failed(index, text));
            pel::log::error("WWW download had an error:{}", text);
            co_return;
        }
        // The loop above may end without having reported the full value, so it is sent here,
        // followed by a frame's end before the next file starts from its own progress.
        into->deliver(DownloadProgressReport::Running(1.0f, index));
        co_await pel::WaitEndOfFrame{};
        fileIndex = index + 1;
    }
    into->deliver(DownloadProgressReport::Complete(count));
}

// Loads one bundle into `into`, which loads of the same bundle meanwhile wait on.
Routine AssetBundleManager::loadOne(AssetBundleInfo info, std::shared_ptr<PendingLoad> into) {
    // Settles the outcome however this routine ends, also when it is stopped half-way.
    struct Settle {
        // The references stay valid in the destructor because the routine's parameters outlive its
        // local variables.
        AssetBundleManager& manager;
        const std::string& name;
        PendingLoad& load;
        ~Settle() {
            // Reached with done still false only when the routine was stopped at its wait. Without
            // this, loads waiting on the same bundle would wait forever.
            if (!load.done) {
                load.done = true;
                load.error = "the load of \"" + name + "\" was stopped";
            }
            // The entry is removed only if it is still this load's own, so a newer load registered
            // under the same name is not dropped.
            if (auto it = manager.mLoading.find(name);
                it != manager.mLoading.end() && it->second.get() == &load) {
                manager.mLoading.erase(it);
            }
        }
    } settleOnExit{*this, info.bundleName, *into};

    std::optional<std::string> address = JoinAddress(baseURL, info.subDirectory, info.bundleName);
    if (!address) {
        into->error = invalidAddress(info.bundleName);
        into->done = true;
        co_return;
    }
    // Passes the CRC that the last download saved, together with the same name and version, so the
    // request describes the copy that download left in the cache. The address carries no time
    // stamp here.
    auto request = mPlatform.requestCachedBundle(*address, info.bundleName, ver,
                                                 storedCrc(mPlatform, info.bundleName));
    co_await *request;
    if (request->succeeded()) {
        // The registry can refuse a bundle that was fetched correctly, and its message then
        // becomes the outcome of this load.
        Result<assets::Bundle> added = bundles().add(*request->bundle());
        if (added) {
            pel::log::info("[{}] load success.", added->name());
        } else {
            into->error = added.error().message;
        }
    } else {
        into->error = request->error();
    }
    into->done = true;
}

Routine AssetBundleManager::loadRoutine(std::vector<AssetBundleInfo> batch,
                                        std::shared_ptr<BundleLoad> into) {
    for (const AssetBundleInfo& info : batch) {
        // Checked as each entry's turn comes, so a batch naming "a" twice loads it once: by the
        // second "a" the first has been added.
        if (bundles().isLoaded(info.bundleName)) {
            continue;
        }
        std::shared_ptr<PendingLoad> pending;
        if (auto it = mLoading.find(info.bundleName); it != mLoading.end()) {
            // Another load is fetching this bundle: its outcome is this one's too.
            pending = it->second;
            co_await pel::WaitUntil([&pending] { return pending->done; });
        } else {
            pending = std::make_shared<PendingLoad>();
            // Registered before the first wait, so a load starting in the meantime finds it and
            // joins. Both sides hold the shared pointer, which keeps the outcome readable after
            // the map entry is gone.
            mLoading.emplace(info.bundleName, pending);
            co_await loadOne(info, pending);
        }
        // The first failed bundle ends the batch with a single failure report. Bundles loaded
        // before it stay in the registry.
        if (pending->error) {
            std::string error = *pending->error;
            into->deliver(LoadCompleteReport::Failure(error));
            pel::log::error("error : {}", error);
            co_return;
        }
    }
    into->deliver(LoadCompleteReport::Success());
}

Routine AssetBundleManager::fetchRoutine(std::string bundleName, std::string assetName,
                                         std::shared_ptr<AssetFetch> into) {
    std::optional<assets::Bundle> bundle = bundles().find(bundleName);
    // Stays 0 for a bundle that is not scrambled, and the success report then carries 0.
    int byteSize = 0;
    if (bundle && isScrambled(*bundle)) {
        std::shared_ptr<DescrambleJob> job;
        if (auto it = mDescrambling.find(bundleName); it != mDescrambling.end()) {
            job = it->second;
            byteSize = job->byteSize;
            into->deliver(AsyncLoadAssetReport::Loading(byteSize));
        } else {
            std::optional<assets::Asset> inner = bundle->asset(bundleName, assets::AssetKind::Text);
            if (!inner) {
                pel::log::warning("[{}] inner asset is Null.", bundleName);
                into->deliver(AsyncLoadAssetReport::Failure());
                co_return;
            }
            job = std::make_shared<DescrambleJob>();
            job->bundleName = bundleName;
            // Sizes beyond the range of int are reported as 2147483647; this limits only the
            // reported number, since the buffer uses the real size.
            job->byteSize = static_cast<int>(std::min<std::size_t>(inner->size(), INT32_MAX));
            // The task holds the asset, which keeps the scrambled bytes alive without a copy.
            job->task.emplace(pel::startTask(
                std::move(*inner), [](assets::Asset&& scrambled, const pel::CancelToken&) {
                    return descrambled(scrambled);
                }));
            // From here other fetches join this job, and plainBundle can wait on its task, which
            // has already been started.
            mDescrambling[bundleName] = job;
            byteSize = job->byteSize;
            into->deliver(AsyncLoadAssetReport::Loading(byteSize));
            co_await pel::WaitEndOfFrame{};
        }
        while (!job->settled) {
            // Several fetches may poll one job. The first to find the task done performs the swap
            // on this thread, and the others see settled within about a tenth of a second and go
            // on.
            settle(*job);
            if (!job->settled) {
                co_await pel::WaitSeconds{0.1f};
            }
        }
        // Covers a task that did not finish as well as de-scrambled bytes that could not replace
        // the outer bundle.
        if (!job->succeeded) {
            into->deliver(AsyncLoadAssetReport::Failure());
            co_return;
        }
    } else if (!bundle) {
        into->deliver(AsyncLoadAssetReport::Failure());
        co_return;
    }
    // Asks the registry by name again, since the local bundle was looked up before the swap and
    // still refers to the scrambled one.
    auto request = bundles().loadAssetAsync(bundleName, assetName);
    co_await *request;
    if (!request->asset()) {
        pel::log::error("Could not load {}. from {}", assetName, bundleName);
        into->deliver(AsyncLoadAssetReport::Failure());
        co_return;
    }
    into->deliver(AsyncLoadAssetReport::Success(LoadedAsset{bundleName, *request->asset()},
                                                byteSize, request->progress()));
    co_await pel::WaitEndOfFrame{};
}

// Before Initialize (or once the kept object is gone) a request fails at once instead of
// never ending.
std::shared_ptr<BundleDownload> AssetBundleManager::Download(std::vector<AssetBundleInfo> infos,
                                                             OnDownloadProgressUpdate update) {
    auto request = std::make_shared<BundleDownload>(std::move(update));
    // The failure is delivered before the request is returned, so the caller gets one that already
    // has its outcome.
    if (instance.get() == nullptr) {
        pel::log::warning("{}", kNotInitialized);
        request->deliver(DownloadProgressReport::Failed(0, kNotInitialized));
        return request;
    }
    // The routine receives its own reference to the request, so the work goes on even if the
    // caller drops the returned one.
    instance.start(downloadRoutine(std::move(infos), request));
    return request;
}

std::shared_ptr<BundleLoad> AssetBundleManager::Load(std::vector<AssetBundleInfo> infos,
                                                     OnLoadComplete cb) {
    auto request = std::make_shared<BundleLoad>(std::move(cb));
    if (instance.get() == nullptr) {
        pel::log::warning("{}", kNotInitialized);
        request->deliver(LoadCompleteReport::Failure(kNotInitialized));
        return request;
    }
    instance.start(loadRoutine(std::move(infos), request));
    return request;
}

std::shared_ptr<AssetFetch> AssetBundleManager::FetchAsset(std::string bundleName,
                                                           std::string assetName,
                                                           OnAsyncLoadAssetComplete cb) {
    auto request = std::make_shared<AssetFetch>(std::move(cb));
    if (instance.get() == nullptr) {
        pel::log::warning("{}", kNotInitialized);
        request->deliver(AsyncLoadAssetReport::Failure());
        return request;
    }
    // A bundle that is not loaded is not fetched from the network here; it has to go through Load
    // first.
    if (!bundles().isLoaded(bundleName)) {
        request->deliver(AsyncLoadAssetReport::Failure(1.0f));
        return request;
    }
    instance.start(fetchRoutine(std::move(bundleName), std::move(assetName), request));
    return request;
}

void AssetBundleManager::Initialize(std::string assetBundleDirectoryURL, std::uint32_t version) {
    // A second call changes nothing: the address and version of the first stay in force, and so do
    // the downloads and loads that read them.
    if (!instance.make(mWorld, "AssetBundleManager")) {
        pel::log::info("Has initialized.");
        return;
    }
    baseURL = std::move(assetBundleDirectoryURL);
    ver = version;
}

bool AssetBundleManager::Initialized() {
    // The warning is given only while no base address has been stored either; the answer itself
    // depends on the object alone.
    if (!instance.made() && baseURL.empty()) {
        pel::log::warning("{}", kNotInitialized);
    }
    return instance.made();
}

void AssetBundleManager::DownloadAssetBundle(std::vector<std::string> names,
                                             OnDownloadProgressUpdate update) {
    // The returned request is ignored on purpose in these overloads: progress reaches the caller
    // through update.
    Download(underBase(std::move(names)), std::move(update));
}

void AssetBundleManager::DownloadAssetBundle(std::string name, OnDownloadProgressUpdate update) {
    Download(underBase({std::move(name)}), std::move(update));
}

void AssetBundleManager::DownloadAssetBundle(std::vector<AssetBundleInfo> infos,
                                             OnDownloadProgressUpdate update) {
    Download(std::move(infos), std::move(update));
}

void AssetBundleManager::DownloadAssetBundle(AssetBundleInfo info,
                                             OnDownloadProgressUpdate update) {
    Download({std::move(info)}, std::move(update));
}

void AssetBundleManager::LoadAssetBundle(std::vector<std::string> names, OnLoadComplete cb) {
    Load(underBase(std::move(names)), std::move(cb));
}

void AssetBundleManager::LoadAssetBundle(std::string name, OnLoadComplete cb) {
    Load(underBase({std::move(name)}), std::move(cb));
}

void AssetBundleManager::LoadAssetBundle(std::vector<AssetBundleInfo> infos, OnLoadComplete cb) {
    Load(std::move(infos), std::move(cb));
}

void AssetBundleManager::LoadAssetBundle(AssetBundleInfo info, OnLoadComplete cb) {
    Load({std::move(info)}, std::move(cb));
}

// Returns the bundle as it is loaded, so a scrambled one comes back still carrying its marker.
// GetAsset is the synchronous call that swaps it.
std::optional<assets::Bundle> AssetBundleManager::GetAssetBundle(std::string_view name) {
    std::optional<assets::Bundle> bundle = bundles().find(name);
    if (!bundle) {
        pel::log::warning("[{}] has not loaded.", name);
    }
    return bundle;
}

std::optional<LoadedAsset> AssetBundleManager::GetAsset(std::string_view bundleName,
                                                        std::string_view assetName) {
    if (!instance.made()) {
        return std::nullopt;
    }
    // The first request to a scrambled bundle de-scrambles it before this returns, or waits for a
    // fetch already doing so, so it can take noticeably longer than later ones.
    std::optional<assets::Bundle> bundle = plainBundle(bundleName);
    if (!bundle) {
        pel::log::error("Could not load {}. because {} has not loaded.", assetName, bundleName);
        return std::nullopt;
    }
    std::optional<assets::Asset> asset = bundle->asset(assetName);
    if (!asset) {
        return std::nullopt;
    }
    return LoadedAsset{std::string(bundleName), std::move(*asset)};
}

std::optional<LoadedAsset> AssetBundleManager::GetAsset(std::string_view bundleName,
                                                        std::string_view assetName,
                                                        assets::AssetKind kind) {
    std::optional<LoadedAsset> asset = GetAsset(bundleName, assetName);
    // An asset of another kind is treated like a missing one, so callers need only one check.
    if (!asset || asset->data.kind() != kind) {
        return std::nullopt;
    }
    return asset;
}

std::shared_ptr<pel::Object> AssetBundleManager::TemplateOf(const LoadedAsset& asset) {
    if (asset.data.kind() != assets::AssetKind::Template) {
        return nullptr;
    }
    // Templates are cached by bundle name and then by asset name, so equal names in two bundles
    // stay apart. Repeated calls return the same shared object, not a copy.
    auto& cache = mTemplates[asset.bundleName];
    if (auto it = cache.find(asset.data.name()); it != cache.end()) {
        return it->second;
    }
    // Fields name assets of the template's own bundle first.
    std::optional<assets::Bundle> home = bundles().find(asset.bundleName);
    // Declared outside the block because loadTemplate takes a pointer to it. It stays empty when
    // the bundle has been unloaded since the asset was obtained, and the template is then read
    // without a home bundle.
    std::optional<assets::BundleAssets::Scope> scope;
    if (home) {
        scope.emplace(mWorld.service<assets::BundleAssets>().scope(*home));
    }
    Result<std::shared_ptr<pel::Object>> tree =
        pel::loadTemplate(mWorld, asset.data.text(), scope ? &*scope : nullptr);
    if (!tree) {
        pel::log::error("[{}] template {} cannot be read: {}", asset.bundleName, asset.data.name(),
                        tree.error().message);
        return nullptr;
    }
    // Only a template that was read successfully is kept, so a failed one is read again on the
    // next request.
    cache.emplace(asset.data.name(), *tree);
    return *tree;
}

std::shared_ptr<pel::Object> AssetBundleManager::GetTemplate(std::string_view bundleName,
                                                             std::string_view assetName) {
    // The kind is checked during the lookup, so an asset that is not a template gives nullptr
    // without being parsed.
    std::optional<LoadedAsset> asset = GetAsset(bundleName, assetName, assets::AssetKind::Template);
    return asset ? TemplateOf(*asset) : nullptr;
}

void AssetBundleManager::GetAssetAsync(std::string bundleName, std::string assetName,
                                       OnAsyncLoadAssetComplete cb) {
    FetchAsset(std::move(bundleName), std::move(assetName), std::move(cb));
}

bool AssetBundleManager::Contains(std::string_view bundleName, std::string_view assetName) {
    if (!instance.made()) {
        return false;
    }
    std::optional<assets::Bundle> bundle = bundles().find(bundleName);
    if (!bundle) {
        pel::log::error("Could not load {}. because {} has not loaded.", assetName, bundleName);
        return false;
    }
    // Asks the bundle as it stands and does not de-scramble it first, unlike GetAsset.
    return bundle->contains(assetName);
}

std::vector<assets::Bundle> AssetBundleManager::GetAllLoadedAssetBundles() {
    return bundles().loadedBundles();
}

std::vector<std::string> AssetBundleManager::GetAllLoadedAssetBundlesName() {
    // Gives an empty list before Initialize, whatever the shared registry already holds.
    return instance.made() ? bundles().loadedNames() : std::vector<std::string>{};
}

std::vector<std::string> AssetBundleManager::GetAllAssetBundleName() {
    return GetAllLoadedAssetBundlesName();
}

void AssetBundleManager::Unload(bool unloadAllLoadedObjects, std::string_view bundleName) {
    if (!instance.made()) {
        return;
    }
    // An empty name means every loaded bundle, so a caller with a computed name must make sure it
    // is not empty.
    if (!bundleName.empty()) {
        bundles().unload(bundleName, unloadAllLoadedObjects);
        return;
    }
    bundles().unloadAll(unloadAllLoadedObjects);
}

void AssetBundleManager::Unload(std::string_view bundleName) {
    Unload(false, bundleName);
}

namespace {

// A relative folder path: plain names separated by "/", no "." or "..".
bool isPlainSubDirectory(std::string_view path) {
    // An empty path passes without entering the loop. In "a/b" the parts "a" and "b" are checked
    // one after the other, and a single invalid part rejects the whole path.
    while (!path.empty()) {
        std::size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        if (!assets::isValidBundleName(part)) {
            return false;
        }
        if (slash == std::string_view::npos) {
            break;
        }
        // After a trailing slash nothing is left, so "a/" ends the loop and is accepted;
        // JoinAddress strips that slash.
        path.remove_prefix(slash + 1);
    }
    return true;
}

}  // namespace

std::optional<std::string> AssetBundleManager::JoinAddress(std::string_view base,
                                                           std::string_view subDirectory,
                                                           std::string_view bundleName) {
    // Names are checked before anything is joined, so a refused one never becomes part of an
    // address; callers report the nullopt as an invalid address.
    if (!assets::isValidBundleName(bundleName) || !isPlainSubDirectory(subDirectory)) {
        return std::nullopt;
    }
    std::string address(base);
    auto append = [&address](std::string_view part) {
        // Slashes are trimmed on both sides of the joint so that exactly one remains: "files/",
        // "jp/" and "ui" give "files/jp/ui". An empty sub-directory adds nothing, which gives
        // "files/ui".
        while (!address.empty() && address.back() == '/') {
            address.pop_back();
        }
        while (!part.empty() && part.back() == '/') {
            part.remove_suffix(1);
        }
        if (!part.empty()) {
            address += '/';
            address += part;
        }
    };
    append(subDirectory);
    append(bundleName);
    return address;
}

std::string AssetBundleManager::TimeStamped(std::string_view address) const {
    std::string stamped(address);
    // An address that already has a query is extended with "&": "files/ui" becomes "files/ui?t="
    // plus the stamp, and "files/ui?v=2" becomes "files/ui?v=2&t=" plus the stamp. The changing
    // stamp keeps HTTP caches from answering with a copy stored under an earlier address.
    stamped += address.find('?') == std::string_view::npos ? "?t=" : "&t=";
    stamped += pel::formatLocalStamp(mWorld.now());
    return stamped;
}

}  // namespace pel::app
