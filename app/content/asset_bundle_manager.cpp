/*
 * Downloads content bundles into the platform's cache, loads them from there into the bundle
 * registry, and hands out their assets and template trees. The static calls share one ManagerState
 * per world, and the long work runs as routines on the component that Initialize creates, so
 * Initialize has to come first. A download notes the CRC found in a manifest in the settings, and
 * a later load sends it with its request. A scrambled bundle is replaced in the registry by the
 * one inside it when an asset is requested; blocking and step-by-step requests share the job that
 * does this.
 */
#include "app/content/asset_bundle_manager.h"

#include <charconv>
#include <map>

#include "app/content/aes_cryption.h"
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

namespace {

// De-scrambling of one bundle; every fetch of that bundle while it runs joins it.
struct DescrambleJob {
    std::string bundleName;
    // Kept in the job so that a fetch joining later can report the size without opening the inner
    // asset again.
    int byteSize = 0;
    std::optional<pel::Task<pel::LargeBuffer>> task;
    // True once the task's end has been dealt with; `succeeded` has a meaning only from then on.
    bool settled = false;
    bool succeeded = false;
};

// The state shared by the static calls of one world: settings, the routine-running component,
// parsed templates and open de-scrambling jobs.
struct ManagerState {
    explicit ManagerState(World& w) : world(w) {
        // The listener holds `this`, so the state must stay at one address and remove the listener
        // before it goes. Through it, an unload made directly on the registry clears the cached
        // templates as well.
        listener = platform().bundles().addUnloadListener(
            [this](const std::string& name, bool destroyObjects) {
                forgetTemplates(name, destroyObjects);
            });
    }
    ~ManagerState() { platform().bundles().removeUnloadListener(listener); }

    Platform& platform() { return world.service<Platform>(); }
    assets::BundleRegistry& bundles() { return platform().bundles(); }

    void forgetTemplates(const std::string& bundleName, bool destroyObjects) {
        auto it = templates.find(bundleName);
        if (it == templates.end()) {
            return;
        }
        // Without destroyObjects just the cache's references are dropped, and a tree that someone
        // else still holds lives on.
        if (destroyObjects) {
            for (auto& [name, tree] : it->second) {
                world.destroy(*tree);
            }
        }
        templates.erase(it);
    }

    World& world;
    bool initialized = false;
    std::string baseURL;
    pel::Ref<AssetBundleManager> instance;
    int fileIndex = 0;
    std::uint32_t ver = 1;
    // Bundle name, then template name, to the root of the parsed tree. The transparent comparison
    // lets a string_view be looked up without building a string.
    std::map<std::string, std::map<std::string, std::shared_ptr<pel::Object>, std::less<>>,
             std::less<>>
        templates;
    // Jobs not yet settled, by bundle name. Once an entry is gone, the next request for a bundle
    // that is still scrambled starts anew.
    std::map<std::string, std::shared_ptr<DescrambleJob>, std::less<>> descrambling;
    pel::assets::BundleRegistry::ListenerId listener = 0;
};

ManagerState& stateOf(World& world) {
    return world.service<ManagerState>();
}

std::string markerName(std::string_view bundleName) {
    return std::string(AssetBundleManager::CRYPTO_SIGN) + std::string(bundleName);
}

// The marker is an asset inside the bundle, named by the sign followed by the bundle's own name.
// Its presence is what counts; its content is not read.
bool isScrambled(const assets::Bundle& bundle) {
    return bundle.contains(markerName(bundle.name()));
}

// The inner bundle's bytes, de-scrambled in one pass into the buffer that is then parsed.
pel::LargeBuffer descrambled(const assets::Asset& inner) {
    // The scrambler keeps the length, so the output can be sized before the pass.
    pel::LargeBuffer plain(inner.size());
    pel::crypto::scrambleInto(inner.bytes(), plain.bytes(), pel::crypto::kContentKey);
    return plain;
}

// Replaces the scrambled bundle by the one inside it, once the inner bytes are known to be
// a bundle of the same name; until then the outer one stays loaded.
bool replaceWithInner(ManagerState& state, const std::string& name, pel::LargeBuffer inner) {
    Result<assets::Bundle> parsed = assets::Bundle::fromBuffer(std::move(inner));
    if (!parsed) {
        pel::log::error("[{}] de-scrambled data is not a bundle: {}", name, parsed.error().message);
        return false;
    }
    // Requests find bundles by name, so an inner bundle under another name would leave requests
    // for this one unanswered.
    if (parsed->name() != name) {
        pel::log::error("[{}] de-scrambled bundle is named \"{}\"", name, parsed->name());
        return false;
    }
    // Both bundles carry the same name, so the outer one has to leave before the inner one is
    // added. If that add fails, neither of them is registered.
    state.bundles().unload(name, false);
    if (auto added = state.bundles().add(std::move(*parsed)); !added) {
        pel::log::error("[{}] {}", name, added.error().message);
        return false;
    }
    pel::log::info("[{}] is decryped.", name);
    return true;
}

// Settles a finished de-scrambling task once, whoever sees it first.
void settle(ManagerState& state, DescrambleJob& job) {
    // Nothing happens while the task is still running, or when another caller has already settled
    // the job, so this can be called repeatedly.
    if (job.settled || !job.task || !job.task->isDone()) {
        return;
    }
    job.settled = true;
    if (job.task->state() == pel::TaskState::Finished) {
        // The worker only produces bytes; parsing them and changing the registry happen here, on
        // the caller's side. A task that ended in another state leaves `succeeded` false.
        job.succeeded = replaceWithInner(state, job.bundleName, std::move(*job.task->result()));
    }
    // The entry goes after a failure too, so a later request can try again. Callers hold their own
    // shared_ptr, which keeps the job alive through this erase.
    state.descrambling.erase(job.bundleName);
}

// The loaded bundle, de-scrambled first when it carries the marker.
std::optional<assets::Bundle> plainBundle(ManagerState& state, std::string_view name) {
    std::optional<assets::Bundle> bundle = state.bundles().find(name);
    if (!bundle || !isScrambled(*bundle)) {
        return bundle;
    }
    if (auto it = state.descrambling.find(name); it != state.descrambling.end()) {
        // A step-by-step fetch is de-scrambling it: wait for that work instead of repeating it.
        std::shared_ptr<DescrambleJob> job = it->second;
        // Blocks the caller until the worker is done. The job is then settled here, because the
        // routine that started it cannot do so while this call is waiting.
        job->task->wait();
        settle(state, *job);
        return state.bundles().find(name);
    }
    // A scrambled bundle carries its real content as a text asset with the bundle's own name.
    std::optional<assets::Asset> inner = bundle->asset(std::string(name), assets::AssetKind::Text);
    if (!inner) {
        pel::log::warning("[{}] inner asset is Null.", name);
        return bundle;
    }
    // No job is running, so the whole pass is done here before returning. The registry is then
    // asked again, since `bundle` still refers to the outer one.
    replaceWithInner(state, std::string(name), descrambled(*inner));
    return state.bundles().find(name);
}

std::optional<std::uint32_t> storedCrc(Platform& platform, std::string_view name) {
    std::string key = std::string(AssetBundleManager::kVersionSettingPrefix) + std::string(name);
    if (!platform.settings().hasKey(key)) {
        return std::nullopt;
    }
    std::string text = platform.settings().getString(key);
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text has to be one number that fits 32 bits. Empty text, "12x" and "4294967296"
    // all give no CRC, just as a missing setting does.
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
    // On the first sight of a bundle there is no earlier value to compare, so its CRC is stored
    // and the cache is left alone.
    if (settings.hasKey(key)) {
        if (settings.getString(key) == text) {
            return;
        }
        // A failed clear is only a warning; the new CRC is stored regardless, so the clear is not
        // tried again for this value.
        if (auto cleared = platform.bundleCache().clear(name); !cleared) {
            pel::log::warning("[{}] old cached versions could not be cleared: {}", name,
                              cleared.error().message);
        }
    }
    if (auto stored = settings.setString(key, text); !stored) {
        pel::log::warning("[{}] manifest CRC not saved: {}", name, stored.error().message);
    }
}

struct Batch {
    std::vector<AssetBundleInfo> items;
    // True when the items came with their own subdirectories. For a list of plain names the
    // subdirectory is left empty in the address.
    bool fromRecords = false;
};

Batch batchOf(std::vector<std::string> names) {
    Batch batch;
    for (auto& n : names) {
        batch.items.push_back({std::move(n), {}});
    }
    return batch;
}

Batch batchOf(std::vector<AssetBundleInfo> infos) {
    return {std::move(infos), true};
}

// Fetches the items one after another, each as manifest first and bundle second. The first failure
// ends the batch, and items already fetched stay in the cache. An error report has false as its
// third argument, like a progress report, so the error text is what tells them apart.
Routine downloadRoutine(World& world, Batch batch, OnDownloadProgressUpdate update) {
    ManagerState& state = stateOf(world);
    Platform& platform = state.platform();
    const int count = static_cast<int>(batch.items.size());
    state.fileIndex = 0;
    while (state.fileIndex < count) {
        const int index = state.fileIndex;
        const AssetBundleInfo& info = batch.items[index];
        std::optional<std::string> address = AssetBundleManager::JoinAddress(
            state.baseURL, batch.fromRecords ? info.subDirectory : "", info.bundleName);
        if (!address) {
            std::string text = "invalid bundle address for \"" + info.bundleName + "\"";
            pel::log::error("WWW download had an error:{}", text);
            update(1.0f, index, false, text);
            co_return;
        }
        // The suffix is added before the time stamp so that it belongs to the path and not to the
        // query.
        pel::web::WebRequest manifest =
            platform.web().get(AssetBundleManager::TimeStamped(world, *address + ".manifest"),
                               {.maxBodyBytes = assets::kMaxManifestBytes});
        co_await pel::WaitUntil([&manifest] { return manifest.isDone(); });
        std::optional<std::uint32_t> crc;
        if (manifest.succeeded()) {
            crc = assets::manifestCrc(manifest.body());
        }
        manifest = {};
        if (crc) {
            // This has to come before the bundle request: clearing the old versions afterwards
            // could drop the copy just fetched.
            noteManifestCrc(platform, info.bundleName, *crc);
        } else {
            // A missing or unreadable manifest does not stop the item; the bundle is requested
            // without a CRC.
            pel::log::warning("{}.manifest has not found.", info.bundleName);
        }

        auto request = platform.requestCachedBundle(
            AssetBundleManager::TimeStamped(world, *address), info.bundleName, state.ver, crc);
        while (!request->isDone()) {
            float progress = request->progress();
            // A progress that is negative or not a number fails the comparison and is reported as
            // 0.
            update(progress > 0 ? progress : 0.0f, index, false, std::nullopt);
            co_await pel::WaitEndOfFrame{};
        }
        if (!request->succeeded()) {
            std::string text = request->error();
            pel::log::error("{}", text);
            update(1.0f, index, false, text);
            pel::log::error("WWW download had an error:{}", text);
            co_return;
        }
        // Closes this item at 1.0 with its own index, and the frame's wait lets the report be seen
        // before the next item starts again from 0.
        update(1.0f, index, false, std::nullopt);
        co_await pel::WaitEndOfFrame{};
        state.fileIndex = index + 1;
    }
    // The one report with true as its third argument. Its index equals the item count, one past
    // the last item; an empty batch comes straight here.
    update(1.0f, count, true, std::nullopt);
}

// Brings the items into the registry in order and calls `cb` once, at the first failure or after
// the last item. Bundles added before a failure stay loaded.
Routine loadRoutine(World& world, Batch batch, OnLoadComplete cb) {
    ManagerState& state = stateOf(world);
    Platform& platform = state.platform();
    for (const AssetBundleInfo& info : batch.items) {
        // Bundles already in the registry count as done, so repeating a load after a failure takes
        // up only what is left.
        if (state.bundles().isLoaded(info.bundleName)) {
            continue;
        }
        std::optional<std::string> address = AssetBundleManager::JoinAddress(
            state.baseURL, batch.fromRecords ? info.subDirectory : "", info.bundleName);
        std::string error;
        if (!address) {
            error = "invalid bundle address for \"" + info.bundleName + "\"";
        } else {
            // The name, version and CRC are the ones a download uses, but the address carries no
            // time stamp. Without a usable stored CRC the request goes out with none.
            auto request = platform.requestCachedBundle(*address, info.bundleName, state.ver,
                                                        storedCrc(platform, info.bundleName));
            co_await pel::WaitUntil([&request] { return request->isDone(); });
            if (request->succeeded()) {
                Result<assets::Bundle> added = state.bundles().add(*request->bundle());
                if (added) {
                    pel::log::info("[{}] load success.", added->name());
                    continue;
                }
                error = added.error().message;
            } else {
                error = request->error();
            }
        }
        cb(false, error);
        pel::log::error("error : {}", error);
        co_return;
    }
    cb(true, std::nullopt);
}

// Reports an asset through `cb`, possibly after an earlier report with true as the third argument
// while de-scrambling is under way. Success has true as the last argument, and failure has no
// asset and false there.
Routine fetchRoutine(World& world, std::string bundleName, std::string assetName,
                     OnAsyncLoadAssetComplete cb) {
    ManagerState& state = stateOf(world);
    auto failed = [&cb] { cb(std::nullopt, 0, false, 0.0f, false); };
    std::optional<assets::Bundle> bundle = state.bundles().find(bundleName);
    int byteSize = 0;
    if (bundle && isScrambled(*bundle)) {
        // Holding the job here keeps it valid after settle has removed it from the map.
        std::shared_ptr<DescrambleJob> job;
        if (auto it = state.descrambling.find(bundleName); it != state.descrambling.end()) {
            job = it->second;
            byteSize = job->byteSize;
            cb(std::nullopt, byteSize, true, 0.0f, false);
        } else {
            std::optional<assets::Asset> inner = bundle->asset(bundleName, assets::AssetKind::Text);
            if (!inner) {
                pel::log::warning("[{}] inner asset is Null.", bundleName);
                failed();
                co_return;
            }
            job = std::make_shared<DescrambleJob>();
            job->bundleName = bundleName;
            // The report takes an int, so larger sizes are capped: 3,000,000,000 bytes are given
            // as 2,147,483,647.
            job->byteSize = static_cast<int>(std::min<std::size_t>(inner->size(), INT32_MAX));
            // The task holds the asset, which keeps the scrambled bytes alive without a copy.
            job->task.emplace(pel::startTask(
                std::move(*inner), [](assets::Asset&& scrambled, const pel::CancelToken&) {
                    return descrambled(scrambled);
                }));
            // Entered before the first wait below, so that a request arriving meanwhile finds this
            // job and joins it.
            state.descrambling[bundleName] = job;
            byteSize = job->byteSize;
            cb(std::nullopt, byteSize, true, 0.0f, false);
            co_await pel::WaitEndOfFrame{};
        }
        // Another caller may settle the job during the pause, so the flag is tested before each
        // attempt. The task is looked at about every 0.1 seconds.
        while (!job->settled) {
            settle(state, *job);
            if (!job->settled) {
                co_await pel::WaitSeconds{0.1f};
            }
        }
        if (!job->succeeded) {
            failed();
            co_return;
        }
    } else if (!bundle) {
        failed();
        co_return;
    }
    // The lookup goes by name again, so after de-scrambling it reaches the inner bundle that took
    // the outer one's place.
    auto request = state.bundles().loadAssetAsync(bundleName, assetName);
    co_await pel::WaitUntil([&request] { return request->isDone(); });
    if (!request->asset()) {
        pel::log::error("Could not load {}. from {}", assetName, bundleName);
        failed();
        co_return;
    }
    // The byte size is the scrambled asset's size, or 0 when this fetch had nothing to
    // de-scramble.
    cb(LoadedAsset{bundleName, *request->asset()}, byteSize, false, request->progress(), true);
    co_await pel::WaitEndOfFrame{};
}

// Gives the component that runs the routines, or null before Initialize or once that component no
// longer exists.
AssetBundleManager* runner(World& world) {
    ManagerState& state = stateOf(world);
    return state.initialized ? state.instance.get() : nullptr;
}

const std::string kNotInitialized = "AssetBundleManager has not been Initialized.";

void startDownload(World& world, Batch batch, OnDownloadProgressUpdate update) {
    AssetBundleManager* instance = runner(world);
    if (instance == nullptr) {
        // Callers wait for this report; never leave them waiting.
        pel::log::warning("{}", kNotInitialized);
        update(1.0f, 0, false, kNotInitialized);
        return;
    }
    instance->startRoutine(downloadRoutine(world, std::move(batch), std::move(update)));
}

void startLoad(World& world, Batch batch, OnLoadComplete cb) {
    AssetBundleManager* instance = runner(world);
    if (instance == nullptr) {
        // The callback is called before this function returns, unlike the later reports of a
        // routine, so callers must be ready for it at once.
        pel::log::warning("{}", kNotInitialized);
        cb(false, kNotInitialized);
        return;
    }
    instance->startRoutine(loadRoutine(world, std::move(batch), std::move(cb)));
}

}  // namespace

void AssetBundleManager::Initialize(World& world, std::string assetBundleDirectoryURL,
                                    std::uint32_t version) {
    ManagerState& state = stateOf(world);
    // A second call changes nothing: its address and version are dropped.
    // SetAssetBundleDirectoryURL can still change the address afterwards.
    if (state.initialized) {
        pel::log::info("Has initialized.");
        return;
    }
    // The functions are static, so this component exists to give their routines an owner.
    state.instance = world.createKeptComponent<AssetBundleManager>("AssetBundleManager");
    state.initialized = true;
    state.baseURL = std::move(assetBundleDirectoryURL);
    state.ver = version;
}

bool AssetBundleManager::Initialized(World& world) {
    ManagerState& state = stateOf(world);
    // Warns only while no address is known either; one set ahead of Initialize keeps this quiet,
    // though the answer is still false.
    if (!state.initialized && state.baseURL.empty()) {
        pel::log::warning("{}", kNotInitialized);
    }
    return state.initialized;
}

std::string AssetBundleManager::AssetBundleDirectoryURL(World& world) {
    return stateOf(world).baseURL;
}

void AssetBundleManager::SetAssetBundleDirectoryURL(World& world, std::string url) {
    stateOf(world).baseURL = std::move(url);
}

void AssetBundleManager::DownloadAssetBundle(World& world, std::vector<std::string> names,
                                             OnDownloadProgressUpdate update) {
    startDownload(world, batchOf(std::move(names)), std::move(update));
}

void AssetBundleManager::DownloadAssetBundle(World& world, std::string name,
                                             OnDownloadProgressUpdate update) {
    startDownload(world, batchOf(std::vector<std::string>{std::move(name)}), std::move(update));
}

void AssetBundleManager::DownloadAssetBundle(World& world, std::vector<AssetBundleInfo> infos,
                                             OnDownloadProgressUpdate update) {
    startDownload(world, batchOf(std::move(infos)), std::move(update));
}

void AssetBundleManager::DownloadAssetBundle(World& world, AssetBundleInfo info,
                                             OnDownloadProgressUpdate update) {
    startDownload(world, batchOf(std::vector<AssetBundleInfo>{std::move(info)}), std::move(update));
}

void AssetBundleManager::LoadAssetBundle(World& world, std::vector<std::string> names,
                                         OnLoadComplete cb) {
    startLoad(world, batchOf(std::move(names)), std::move(cb));
}

void AssetBundleManager::LoadAssetBundle(World& world, std::string name, OnLoadComplete cb) {
    startLoad(world, batchOf(std::vector<std::string>{std::move(name)}), std::move(cb));
}

void AssetBundleManager::LoadAssetBundle(World& world, std::vector<AssetBundleInfo> infos,
                                         OnLoadComplete cb) {
    startLoad(world, batchOf(std::move(infos)), std::move(cb));
}

void AssetBundleManager::LoadAssetBundle(World& world, AssetBundleInfo info, OnLoadComplete cb) {
    startLoad(world, batchOf(std::vector<AssetBundleInfo>{std::move(info)}), std::move(cb));
}

std::optional<assets::Bundle> AssetBundleManager::GetAssetBundle(World& world,
                                                                 std::string_view name) {
    // The bundle is returned as registered. No de-scrambling is started here, so a scrambled one
    // still shows its outer content.
    std::optional<assets::Bundle> bundle = stateOf(world).bundles().find(name);
    if (!bundle) {
        pel::log::warning("[{}] has not loaded.", name);
    }
    return bundle;
}

std::optional<LoadedAsset> AssetBundleManager::GetAsset(World& world, std::string_view bundleName,
                                                        std::string_view assetName) {
    ManagerState& state = stateOf(world);
    if (!state.initialized) {
        return std::nullopt;
    }
    // May de-scramble on the calling thread or wait for a running job, so the first request for a
    // large scrambled bundle can take noticeable time.
    std::optional<assets::Bundle> bundle = plainBundle(state, bundleName);
    if (!bundle) {
        pel::log::error("Could not load {}. because {} has not loaded.", assetName, bundleName);
        return std::nullopt;
    }
    std::optional<assets::Asset> asset = bundle->asset(assetName);
    // An asset missing from a loaded bundle gives an empty result without a log entry, unlike a
    // missing bundle.
    if (!asset) {
        return std::nullopt;
    }
    return LoadedAsset{std::string(bundleName), std::move(*asset)};
}

std::optional<LoadedAsset> AssetBundleManager::GetAsset(World& world, std::string_view bundleName,
                                                        std::string_view assetName,
                                                        assets::AssetKind kind) {
    std::optional<LoadedAsset> asset = GetAsset(world, bundleName, assetName);
    // The kind is compared after the lookup by name, so an asset of another kind counts as not
    // found.
    if (!asset || asset->data.kind() != kind) {
        return std::nullopt;
    }
    return asset;
}

// Parses a template once and then gives out the same shared tree until its bundle is unloaded.
// Callers therefore share one object, and a change made to it is seen by all of them.
std::shared_ptr<pel::Object> AssetBundleManager::TemplateOf(World& world,
                                                            const LoadedAsset& asset) {
    if (asset.data.kind() != assets::AssetKind::Template) {
        return nullptr;
    }
    ManagerState& state = stateOf(world);
    auto& cache = state.templates[asset.bundleName];
    if (auto it = cache.find(asset.data.name()); it != cache.end()) {
        return it->second;
    }
    // Fields name assets of the template's own bundle first.
    std::optional<assets::Bundle> home = state.bundles().find(asset.bundleName);
    // Stays empty when the bundle is no longer registered; the template is then read with no scope
    // of its own.
    std::optional<assets::BundleAssets::Scope> scope;
    if (home) {
        scope.emplace(world.service<assets::BundleAssets>().scope(*home));
    }
    Result<std::shared_ptr<pel::Object>> tree =
        pel::loadTemplate(world, asset.data.text(), scope ? &*scope : nullptr);
    if (!tree) {
        pel::log::error("[{}] template {} cannot be read: {}", asset.bundleName, asset.data.name(),
                        tree.error().message);
        // A failed read is not cached, so the next request parses the text again.
        return nullptr;
    }
    cache.emplace(asset.data.name(), *tree);
    return *tree;
}

std::shared_ptr<pel::Object> AssetBundleManager::GetTemplate(World& world,
                                                             std::string_view bundleName,
                                                             std::string_view assetName) {
    std::optional<LoadedAsset> asset =
        GetAsset(world, bundleName, assetName, assets::AssetKind::Template);
    return asset ? TemplateOf(world, *asset) : nullptr;
}

void AssetBundleManager::GetAssetAsync(World& world, std::string bundleName, std::string assetName,
                                       OnAsyncLoadAssetComplete cb) {
    AssetBundleManager* instance = runner(world);
    if (instance == nullptr) {
        pel::log::warning("{}", kNotInitialized);
        cb(std::nullopt, 0, false, 0.0f, false);
        return;
    }
    if (!stateOf(world).bundles().isLoaded(bundleName)) {
        // Differs from the report for an uninitialized manager only in its progress, 1.0 instead
        // of 0.0.
        cb(std::nullopt, 0, false, 1.0f, false);
        return;
    }
    instance->startRoutine(
        fetchRoutine(world, std::move(bundleName), std::move(assetName), std::move(cb)));
}

bool AssetBundleManager::Contains(World& world, std::string_view bundleName,
                                  std::string_view assetName) {
    ManagerState& state = stateOf(world);
    if (!state.initialized) {
        return false;
    }
    // Looks in the bundle as registered, without de-scrambling it. For a scrambled one the answer
    // covers the outer bundle's assets until an asset request has replaced it.
    std::optional<assets::Bundle> bundle = state.bundles().find(bundleName);
    if (!bundle) {
        pel::log::error("Could not load {}. because {} has not loaded.", assetName, bundleName);
        return false;
    }
    return bundle->contains(assetName);
}

std::vector<assets::Bundle> AssetBundleManager::GetAllLoadedAssetBundles(World& world) {
    return stateOf(world).bundles().loadedBundles();
}

std::vector<std::string> AssetBundleManager::GetAllLoadedAssetBundlesName(World& world) {
    ManagerState& state = stateOf(world);
    // Empty before Initialize, even if the registry holds bundles; GetAllLoadedAssetBundles makes
    // no such check.
    return state.initialized ? state.bundles().loadedNames() : std::vector<std::string>{};
}

std::vector<std::string> AssetBundleManager::GetAllAssetBundleName(World& world) {
    return GetAllLoadedAssetBundlesName(world);
}

void AssetBundleManager::Unload(World& world, bool unloadAllLoadedObjects,
                                std::string_view bundleName) {
    ManagerState& state = stateOf(world);
    if (!state.initialized) {
        return;
    }
    // An empty name stands for every bundle. The cached templates are dropped through the unload
    // listener, so nothing is cleared here.
    if (!bundleName.empty()) {
        state.bundles().unload(bundleName, unloadAllLoadedObjects);
        return;
    }
    state.bundles().unloadAll(unloadAllLoadedObjects);
}

// Keeps the loaded objects. An empty name unloads all bundles here as well.
void AssetBundleManager::Unload(World& world, std::string_view bundleName) {
    Unload(world, false, bundleName);
}

namespace {

// A relative folder path: plain names separated by "/", no "." or "..".
bool isPlainSubDirectory(std::string_view path) {
    // An empty path is accepted and means no subdirectory. "a/b" is checked as "a" and "b", and
    // "a/" ends after "a" because nothing is left behind the slash.
    while (!path.empty()) {
        std::size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        if (!assets::isValidBundleName(part)) {
            return false;
        }
        if (slash == std::string_view::npos) {
            break;
        }
        path.remove_prefix(slash + 1);
    }
    return true;
}

}  // namespace

std::optional<std::string> AssetBundleManager::JoinAddress(std::string_view base,
                                                           std::string_view subDirectory,
                                                           std::string_view bundleName) {
    // Both parts are checked before joining, so a name with a path of its own cannot lead the
    // address out of the base folder.
    if (!assets::isValidBundleName(bundleName) || !isPlainSubDirectory(subDirectory)) {
        return std::nullopt;
    }
    std::string address(base);
    auto append = [&address](std::string_view part) {
        // Slashes are trimmed on both sides of the joint and one is put back: "base//", "sub/" and
        // "name" become "base/sub", then "base/sub/name". An empty subdirectory adds nothing.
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

std::string AssetBundleManager::TimeStamped(World& world, std::string_view address) {
    std::string stamped(address);
    // An address that already has a query is extended with "&". The changing stamp keeps an HTTP
    // cache from answering with a copy stored under an earlier address.
    stamped += address.find('?') == std::string_view::npos ? "?t=" : "&t=";
    stamped += pel::formatLocalStamp(world.now());
    return stamped;
}

}  // namespace pel::app
