#pragma once

// Inside engine/render only: assets found by name through the render system's lookup, made
// into textures, meshes and materials once and shared while anything uses them.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/assets/bundle.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/texture.h"

namespace pel::render {

// Finds an asset by name and kind in what is loaded (the bundles).
using AssetLookup =
    std::function<std::optional<assets::Asset>(std::string_view name, assets::AssetKind kind)>;

}  // namespace pel::render

namespace pel::render::detail {

class AssetCache {
public:
    void setLookup(AssetLookup lookup) { mLookup = std::move(lookup); }
    std::optional<assets::Asset> find(std::string_view name, assets::AssetKind kind) const;

    // An image asset as a texture, or a texture registered under the name.
    std::shared_ptr<Texture> findTexture(std::string_view name);
    // Null unregisters the name.
    void registerTexture(std::string name, std::shared_ptr<Texture> texture);

    // Forgets what nothing uses any more (assets that failed stay failed).
    void prune();

private:
    template <class T>
    std::shared_ptr<T> findAsset(
        std::string_view name, assets::AssetKind kind,
        const std::function<std::shared_ptr<T>(const assets::Asset&)>& make);

    // Keyed by the asset's bytes: the same name in two bundles is two assets. The asset is
    // kept, so its bytes (and the key) stay valid while the entry exists.
    struct Entry {
        assets::Asset asset;
        std::weak_ptr<const void> value;
        bool failed = false;  // reported once, not tried again
    };
    AssetLookup mLookup;
    std::map<std::pair<const std::uint8_t*, assets::AssetKind>, Entry> mEntries;
    std::unordered_map<std::string, std::shared_ptr<Texture>> mRegistered;
};

}  // namespace pel::render::detail
