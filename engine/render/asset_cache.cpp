#include "engine/render/asset_cache.h"

#include "engine/core/log.h"

namespace pel::render::detail {

std::optional<assets::Asset> AssetCache::find(std::string_view name, assets::AssetKind kind) const {
    return mLookup ? mLookup(name, kind) : std::nullopt;
}

std::shared_ptr<Texture> AssetCache::findTexture(std::string_view name,
                                                 assets::BundleAssets& assets) {
    if (auto it = mRegistered.find(std::string(name)); it != mRegistered.end()) {
        return it->second;
    }
    if (!find(name, assets::AssetKind::Image)) {
        return nullptr;
    }
    auto texture = assets.find<Texture>(nullptr, name);
    if (!texture) {
        if (mReported.insert(texture.error().message).second) {
            log::error("Image not usable: {}", texture.error().message);
        }
        return nullptr;
    }
    return *texture;
}

void AssetCache::registerTexture(std::string name, std::shared_ptr<Texture> texture) {
    if (texture == nullptr) {
        mRegistered.erase(name);
    } else {
        mRegistered[std::move(name)] = std::move(texture);
    }
}

}  // namespace pel::render::detail
