#include "engine/render/asset_cache.h"

#include "engine/core/log.h"

namespace pel::render::detail {

std::optional<assets::Asset> AssetCache::find(std::string_view name, assets::AssetKind kind) const {
    return mLookup ? mLookup(name, kind) : std::nullopt;
}

void AssetCache::prune() {
    std::erase_if(mEntries, [](const auto& item) {
        return !item.second.failed && item.second.value.expired();
    });
}

template <class T>
std::shared_ptr<T> AssetCache::findAsset(
    std::string_view name, assets::AssetKind kind,
    const std::function<std::shared_ptr<T>(const assets::Asset&)>& make) {
    std::optional<assets::Asset> asset = find(name, kind);
    if (!asset) {
        return nullptr;
    }
    const auto key = std::make_pair(asset->bytes().data(), kind);
    if (auto it = mEntries.find(key); it != mEntries.end()) {
        if (it->second.failed) {
            return nullptr;
        }
        if (auto existing = it->second.value.lock()) {
            return std::static_pointer_cast<T>(std::const_pointer_cast<void>(existing));
        }
    }
    std::shared_ptr<T> made = make(*asset);
    mEntries.insert_or_assign(key, Entry{*asset, made, made == nullptr});
    return made;
}

std::shared_ptr<Texture> AssetCache::findTexture(std::string_view name) {
    if (auto it = mRegistered.find(std::string(name)); it != mRegistered.end()) {
        return it->second;
    }
    return findAsset<Texture>(name, assets::AssetKind::Image,
                              [&](const assets::Asset& asset) -> std::shared_ptr<Texture> {
                                  auto texture = Texture::fromEncoded(asset.bytes(), asset.name());
                                  if (!texture) {
                                      log::error("Image not usable: {}", texture.error().message);
                                      return nullptr;
                                  }
                                  return *texture;
                              });
}

void AssetCache::registerTexture(std::string name, std::shared_ptr<Texture> texture) {
    if (texture == nullptr) {
        mRegistered.erase(name);
    } else {
        mRegistered[std::move(name)] = std::move(texture);
    }
}

}  // namespace pel::render::detail
