#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>

#include "engine/assets/bundle.h"
#include "engine/assets/bundle_registry.h"
#include "engine/core/component_registry.h"
#include "engine/core/content_limits.h"
#include "engine/core/memory_budget.h"
#include "engine/core/result.h"

namespace pel {
class World;
}

namespace pel::assets {

class BundleAssets;

// How one field type is made from a bundle asset. `part` is what follows '#' in the name
// ("Figure01A#Body": the mesh "Body" of the asset "Figure01A"), empty when there is none. The
// maker reserves in `budget` what it allocates before it allocates it; the budget holds what
// the bundle's other assets leave.
struct AssetMaker {
    AssetKind kind;
    bool hasParts = false;  // whether a name may carry a "#part"
    std::function<Result<std::shared_ptr<const void>>(BundleAssets& assets, const Bundle& from,
                                                      const Asset& asset, std::string_view part,
                                                      MemoryBudget& budget)>
        make;
};

// The one place where asset names become assets, for template fields and for the components
// that look names up later. A name is looked up in the given home bundle first, then in the
// registry's other bundles, the most recently loaded first. What is made is kept while anyone
// holds it, so every user of a name shares one value; a failure is remembered with its reason.
// What the assets of one bundle hold at once stays within the bundle's memory budget: an asset
// that would go beyond it is refused, naming the bundle and the asset.
class BundleAssets {
public:
    explicit BundleAssets(World&) {}

    // Makers are process-wide: each module adds its types when it registers its components.
    template <class T>
    static void addType(AssetKind kind, decltype(AssetMaker::make) make, bool hasParts = false) {
        addMaker(typeid(T), {kind, hasParts, std::move(make)});
    }

    void setRegistry(const BundleRegistry* registry) { mRegistry = registry; }
    const BundleRegistry* registry() const { return mRegistry; }

    // Bytes that the assets of one bundle may hold at once (kBundleMemoryBytes unless set).
    void setBundleBudget(std::size_t bytes) { mBundleBudget = bytes; }
    // Bytes held now by what was made from the bundle of this name.
    std::size_t bytesHeld(std::string_view bundleName) const;

    // Errors name the bundle and the asset.
    Result<std::shared_ptr<const void>> resolve(std::type_index type, const Bundle* home,
                                                std::string_view name);
    template <class T>
    Result<std::shared_ptr<T>> find(const Bundle* home, std::string_view name) {
        auto found = resolve(typeid(T), home, name);
        if (!found) {
            return found.error();
        }
        return std::static_pointer_cast<T>(std::const_pointer_cast<void>(*found));
    }
    // What one asset makes as a T (cached like a lookup by name).
    template <class T>
    Result<std::shared_ptr<T>> make(const Bundle& from, const Asset& asset,
                                    std::string_view part = {}) {
        auto made = makeFrom(typeid(T), from, asset, part);
        if (!made) {
            return made.error();
        }
        return std::static_pointer_cast<T>(std::const_pointer_cast<void>(*made));
    }

    // A resolver for one file read from `home`.
    class Scope : public AssetResolver {
    public:
        Scope(BundleAssets& assets, Bundle home) : mAssets(assets), mHome(std::move(home)) {}
        Result<std::shared_ptr<const void>> resolve(std::type_index type,
                                                    std::string_view name) override {
            return mAssets.resolve(type, &mHome, name);
        }

    private:
        BundleAssets& mAssets;
        Bundle mHome;
    };
    Scope scope(Bundle home) { return Scope(*this, std::move(home)); }

private:
    static void addMaker(std::type_index type, AssetMaker maker);
    static const AssetMaker* makerOf(std::type_index type);
    Result<std::shared_ptr<const void>> makeFrom(std::type_index type, const Bundle& from,
                                                 const Asset& asset, std::string_view part);

    struct Entry {
        Asset asset;  // keeps the bytes that the key points into alive
        std::string bundle;
        std::weak_ptr<const void> value;
        std::size_t bytes = 0;  // what making it reserved
        std::string error;
    };
    using Key = std::tuple<const std::uint8_t*, std::type_index, std::string>;

    const BundleRegistry* mRegistry = nullptr;
    std::size_t mBundleBudget = kBundleMemoryBytes;
    std::map<Key, Entry> mEntries;
};

}  // namespace pel::assets
