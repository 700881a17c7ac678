#include "engine/assets/bundle_assets.h"

#include <new>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

namespace pel::assets {
namespace {

std::unordered_map<std::type_index, AssetMaker>& makers() {
    static std::unordered_map<std::type_index, AssetMaker> all;
    return all;
}

}  // namespace

void BundleAssets::addMaker(std::type_index type, AssetMaker maker) {
    makers().insert_or_assign(type, std::move(maker));
}

const AssetMaker* BundleAssets::makerOf(std::type_index type) {
    auto it = makers().find(type);
    return it != makers().end() ? &it->second : nullptr;
}

Result<std::shared_ptr<const void>> BundleAssets::resolve(std::type_index type, const Bundle* home,
                                                          std::string_view name) {
    const AssetMaker* maker = makerOf(type);
    if (maker == nullptr) {
        return Error{fmt::format("asset \"{}\": no asset kind is known for this field", name)};
    }
    const std::size_t hash = name.find('#');
    const std::string_view assetName = name.substr(0, hash);
    const std::string_view part =
        hash == std::string_view::npos ? std::string_view{} : name.substr(hash + 1);
    if (!part.empty() && !maker->hasParts) {
        return Error{fmt::format("asset \"{}\": a {} asset has no parts to name with '#'", name,
                                 assetKindName(maker->kind))};
    }
    std::vector<Bundle> bundles;
    if (home != nullptr) {
        bundles.push_back(*home);
    }
    if (mRegistry != nullptr) {
        std::vector<Bundle> loaded = mRegistry->loadedBundles();
        for (auto it = loaded.rbegin(); it != loaded.rend(); ++it) {
            if (home == nullptr || it->name() != home->name()) {
                bundles.push_back(*it);
            }
        }
    }
    for (const Bundle& bundle : bundles) {
        if (std::optional<Asset> asset = bundle.asset(assetName, maker->kind)) {
            return makeFrom(type, bundle, *asset, part);
        }
    }
    if (home != nullptr) {
        return Error{fmt::format("bundle {} has no {} asset \"{}\"", home->name(),
                                 assetKindName(maker->kind), assetName)};
    }
    return Error{fmt::format("no loaded bundle has a {} asset \"{}\"", assetKindName(maker->kind),
                             assetName)};
}

Result<std::shared_ptr<const void>> BundleAssets::makeFrom(std::type_index type, const Bundle& from,
                                                           const Asset& asset,
                                                           std::string_view part) {
    const AssetMaker* maker = makerOf(type);
    if (maker == nullptr || asset.kind() != maker->kind) {
        return Error{fmt::format("bundle {}: asset \"{}\" is not of the kind its field needs",
                                 from.name(), asset.name())};
    }
    Key key{asset.bytes().data(), type, std::string(part)};
    if (auto it = mEntries.find(key); it != mEntries.end()) {
        if (!it->second.error.empty()) {
            return Error{it->second.error};
        }
        if (auto existing = it->second.value.lock()) {
            return existing;
        }
    }
    // Entries whose value has gone are dropped as new ones come, so the table stays small.
    std::erase_if(mEntries, [](const auto& item) {
        return item.second.error.empty() && item.second.value.expired();
    });
    // The bundle's budget, less what its other assets hold.
    MemoryBudget budget(mBundleBudget, bytesHeld(from.name()));
    const std::size_t held = budget.used();
    Result<std::shared_ptr<const void>> made = Error{""};
    try {
        made = maker->make(*this, from, asset, part, budget);
    } catch (const std::bad_alloc&) {
        made = Error{"out of memory while making it (std::bad_alloc)"};
    }
    if (!made) {
        std::string message =
            fmt::format("bundle {}, asset \"{}\"{}: {}", from.name(), asset.name(),
                        part.empty() ? "" : fmt::format("#{}", part), made.error().message);
        mEntries.insert_or_assign(std::move(key), Entry{asset, from.name(), {}, 0, message});
        return Error{std::move(message)};
    }
    mEntries.insert_or_assign(std::move(key),
                              Entry{asset, from.name(), *made, budget.used() - held, {}});
    return made;
}

std::size_t BundleAssets::bytesHeld(std::string_view bundleName) const {
    std::size_t held = 0;
    for (const auto& [key, entry] : mEntries) {
        if (entry.bundle == bundleName && !entry.value.expired()) {
            held += entry.bytes;
        }
    }
    return held;
}

}  // namespace pel::assets
