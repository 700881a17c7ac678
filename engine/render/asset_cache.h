#pragma once

// Inside engine/render only: the assets the renderer looks up by name in what is loaded, and
// the textures registered under a name.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/assets/bundle.h"
#include "engine/assets/bundle_assets.h"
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

    // A texture registered under the name, or an image asset of a loaded bundle made by the
    // asset resolver (so it counts towards its bundle's memory budget). Null when there is
    // none; an image that cannot be used is reported once.
    std::shared_ptr<Texture> findTexture(std::string_view name, assets::BundleAssets& assets);
    // Null unregisters the name.
    void registerTexture(std::string name, std::shared_ptr<Texture> texture);
    // Images shipped with the program: NAME.png in the folder, used where no loaded bundle has
    // an image of that name (the screens shown before any content is there).
    void setImageFolder(std::filesystem::path folder);

private:
    std::shared_ptr<Texture> shippedTexture(std::string_view name);

    AssetLookup mLookup;
    std::filesystem::path mImageFolder;
    // Shipped images read so far; null for a name the folder has no usable image of.
    std::unordered_map<std::string, std::shared_ptr<Texture>> mShipped;
    std::unordered_map<std::string, std::shared_ptr<Texture>> mRegistered;
    std::set<std::string> mReported;
};

}  // namespace pel::render::detail
