#include "engine/render/asset_cache.h"

#include "engine/assets/bundle.h"
#include "engine/core/log.h"
#include "engine/storage/file_io.h"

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
        return shippedTexture(name);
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

void AssetCache::setImageFolder(std::filesystem::path folder) {
    mImageFolder = std::move(folder);
    mShipped.clear();
}

std::shared_ptr<Texture> AssetCache::shippedTexture(std::string_view name) {
    // Content names the image: only a plain file name is looked for, never a path.
    if (mImageFolder.empty() || !assets::isValidBundleName(name)) {
        return nullptr;
    }
    const std::string key(name);
    if (auto it = mShipped.find(key); it != mShipped.end()) {
        return it->second;
    }
    std::shared_ptr<Texture>& texture = mShipped[key];
    const std::filesystem::path file = mImageFolder / (key + ".png");
    std::error_code missing;
    if (!std::filesystem::is_regular_file(file, missing)) {
        return nullptr;
    }
    auto bytes = readFile(file);
    auto made =
        bytes ? Texture::fromEncoded(*bytes, key) : Result<std::shared_ptr<Texture>>(bytes.error());
    if (!made) {
        log::error("Image not usable: {}: {}", file.string(), made.error().message);
        return nullptr;
    }
    texture = *made;
    return texture;
}

void AssetCache::registerTexture(std::string name, std::shared_ptr<Texture> texture) {
    if (texture == nullptr) {
        mRegistered.erase(name);
    } else {
        mRegistered[std::move(name)] = std::move(texture);
    }
}

}  // namespace pel::render::detail
