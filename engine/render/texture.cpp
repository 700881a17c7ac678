#include "engine/render/texture.h"

#include <algorithm>

namespace pel::render {

Texture::Texture(std::string name, int width, int height, bool renderTarget)
    : mName(std::move(name)),
      mWidth(std::max(width, 1)),
      mHeight(std::max(height, 1)),
      mRenderTarget(renderTarget) {}

std::shared_ptr<Texture> Texture::fromImage(Image image, std::string name) {
    auto texture = std::make_shared<Texture>(std::move(name), image.width, image.height, false);
    texture->setImage(std::move(image));
    return texture;
}

Result<std::shared_ptr<Texture>> Texture::fromEncoded(std::span<const std::uint8_t> encoded,
                                                      std::string name, MemoryBudget* budget) {
    auto image = decodeImage(encoded, budget);
    if (!image) {
        return image.error();
    }
    return fromImage(std::move(*image), std::move(name));
}

std::shared_ptr<Texture> Texture::renderTarget(int width, int height, std::string name) {
    return std::make_shared<Texture>(std::move(name), width, height, true);
}

void Texture::setImage(Image image) {
    if (mRenderTarget) {
        return;
    }
    if (image.empty()) {
        // An empty image samples as one white pixel rather than as nothing.
        image = Image::filled(1, 1, {255, 255, 255, 255});
    }
    mWidth = image.width;
    mHeight = image.height;
    mImage = std::move(image);
    ++mVersion;
}

void Texture::setWrap(TextureWrap wrap) {
    mWrap = wrap;
    ++mVersion;
}

void Texture::setFilter(TextureFilter filter) {
    mFilter = filter;
    ++mVersion;
}

}  // namespace pel::render
