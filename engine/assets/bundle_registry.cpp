#include "engine/assets/bundle_registry.h"

#include <algorithm>

#include <fmt/format.h>

namespace pel::assets {

Result<Bundle> BundleRegistry::add(Bundle bundle) {
    if (isLoaded(bundle.name())) {
        return Error{fmt::format("a bundle named \"{}\" is already loaded", bundle.name())};
    }
    mBundles.push_back(bundle);
    return bundle;
}

Result<Bundle> BundleRegistry::loadFromFile(const std::filesystem::path& path) {
    auto bundle = Bundle::fromFile(path);
    if (!bundle) {
        return bundle.error();
    }
    return add(std::move(bundle).value());
}

Result<Bundle> BundleRegistry::loadFromMemory(std::span<const std::uint8_t> bytes) {
    auto bundle = Bundle::fromMemory(bytes);
    if (!bundle) {
        return bundle.error();
    }
    return add(std::move(bundle).value());
}

std::shared_ptr<const BundleRequest> BundleRegistry::loadFromMemoryAsync(Bytes bytes) {
    auto request = std::make_shared<BundleRequest>();
    mPendingBundles.push_back(PendingBundle{request, std::move(bytes)});
    return request;
}

std::optional<Bundle> BundleRegistry::find(std::string_view name) const {
    const auto it = std::find_if(mBundles.begin(), mBundles.end(),
                                 [&](const Bundle& b) { return b.name() == name; });
    if (it == mBundles.end()) {
        return std::nullopt;
    }
    return *it;
}

bool BundleRegistry::isLoaded(std::string_view name) const {
    return find(name).has_value();
}

std::vector<Bundle> BundleRegistry::loadedBundles() const {
    return mBundles;
}

std::vector<std::string> BundleRegistry::loadedNames() const {
    std::vector<std::string> names;
    names.reserve(mBundles.size());
    for (const Bundle& bundle : mBundles) {
        names.push_back(bundle.name());
    }
    return names;
}

std::optional<Asset> BundleRegistry::asset(std::string_view bundleName,
                                           std::string_view assetName) const {
    const auto bundle = find(bundleName);
    return bundle ? bundle->asset(assetName) : std::nullopt;
}

std::optional<Asset> BundleRegistry::asset(std::string_view bundleName, std::string_view assetName,
                                           AssetKind kind) const {
    const auto bundle = find(bundleName);
    return bundle ? bundle->asset(assetName, kind) : std::nullopt;
}

std::shared_ptr<const AssetRequest> BundleRegistry::loadAssetAsync(std::string_view bundleName,
                                                                   std::string_view assetName,
                                                                   std::optional<AssetKind> kind) {
    auto request = std::make_shared<AssetRequest>();
    mPendingAssets.push_back(PendingAsset{request, find(bundleName), std::string(bundleName),
                                          std::string(assetName), kind});
    return request;
}

bool BundleRegistry::unload(std::string_view name, bool destroyObjects) {
    const auto it = std::find_if(mBundles.begin(), mBundles.end(),
                                 [&](const Bundle& b) { return b.name() == name; });
    if (it == mBundles.end()) {
        return false;
    }
    const std::string unloaded = it->name();
    mBundles.erase(it);
    // A copy, so a listener may add or remove listeners while it runs.
    const std::vector<Listener> listeners = mListeners;
    for (const Listener& listener : listeners) {
        listener.callback(unloaded, destroyObjects);
    }
    return true;
}

void BundleRegistry::unloadAll(bool destroyObjects) {
    for (const std::string& name : loadedNames()) {
        unload(name, destroyObjects);
    }
}

BundleRegistry::ListenerId BundleRegistry::addUnloadListener(UnloadListener listener) {
    const ListenerId id = mNextListenerId++;
    mListeners.push_back(Listener{id, std::move(listener)});
    return id;
}

void BundleRegistry::removeUnloadListener(ListenerId id) {
    std::erase_if(mListeners, [id](const Listener& l) { return l.id == id; });
}

void BundleRegistry::poll() {
    std::vector<PendingBundle> bundles = std::move(mPendingBundles);
    mPendingBundles.clear();
    for (PendingBundle& pending : bundles) {
        auto bundle = Bundle::fromBytes(std::move(pending.bytes));
        auto added = bundle ? add(std::move(bundle).value()) : Result<Bundle>(bundle.error());
        if (added) {
            pending.request->mBundle = std::move(added).value();
            pending.request->finish();
        } else {
            pending.request->fail(added.error().message);
        }
    }

    std::vector<PendingAsset> assets = std::move(mPendingAssets);
    mPendingAssets.clear();
    for (PendingAsset& pending : assets) {
        AssetRequest& request = *pending.request;
        if (!pending.bundle) {
            request.fail(fmt::format("bundle \"{}\" is not loaded", pending.bundleName));
            continue;
        }
        request.mAsset = pending.kind ? pending.bundle->asset(pending.assetName, *pending.kind)
                                      : pending.bundle->asset(pending.assetName);
        if (request.mAsset) {
            request.finish();
        } else {
            request.fail(fmt::format(
                "bundle \"{}\" has no asset \"{}\"{}", pending.bundleName, pending.assetName,
                pending.kind ? fmt::format(" of kind {}", assetKindName(*pending.kind))
                             : std::string()));
        }
    }
}

}  // namespace pel::assets
