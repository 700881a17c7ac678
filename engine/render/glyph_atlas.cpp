#include "engine/render/glyph_atlas.h"

#include <algorithm>
#include <cmath>

#include "engine/core/log.h"
#include "engine/render/gpu_cache.h"

namespace pel::render::detail {
namespace {

int roundUp(int value, int step) {
    return (value + step - 1) / step * step;
}

}  // namespace

GlyphAtlas::GlyphAtlas(Backend& backend, int side, int mipLevels)
    : mBackend(backend),
      mSide(side),
      mMipLevels(std::max(mipLevels, 1)),
      mCell(1 << (mMipLevels - 1)),
      mPixels(static_cast<std::size_t>(side) * static_cast<std::size_t>(side), 0) {
    mTexture = filament::Texture::Builder()
                   .width(static_cast<std::uint32_t>(side))
                   .height(static_cast<std::uint32_t>(side))
                   .levels(static_cast<std::uint8_t>(mMipLevels))
                   .format(filament::Texture::InternalFormat::R8)
                   .build(backend.engine());
    mDirtyMin = 0;
    mDirtyMax = side - 1;
}

GlyphAtlas::~GlyphAtlas() {
    mBackend.engine().destroy(mTexture);
}

void GlyphAtlas::clear() {
    std::fill(mPixels.begin(), mPixels.end(), 0);
    mGlyphs.clear();
    mShelfX = mShelfY = mShelfHeight = 0;
    mDirtyMin = 0;
    mDirtyMax = mSide - 1;
    ++mGeneration;
}

std::optional<GlyphAtlas::Glyph> GlyphAtlas::place(const text::GlyphBitmap& bitmap) {
    const int w = roundUp(bitmap.width + 2 * mCell, mCell);
    const int h = roundUp(bitmap.height + 2 * mCell, mCell);
    if (w > mSide || h > mSide) {
        return std::nullopt;
    }
    if (mShelfX + w > mSide) {
        mShelfY += mShelfHeight;
        mShelfX = 0;
        mShelfHeight = 0;
    }
    if (mShelfY + h > mSide) {
        return std::nullopt;
    }
    const int x0 = mShelfX + mCell;
    const int y0 = mShelfY + mCell;
    // Rows top first, as in the bitmap; Filament samples row r at v = 1 - r / side.
    for (int r = 0; r < bitmap.height; ++r) {
        std::copy_n(&bitmap.coverage[static_cast<std::size_t>(r) * bitmap.width], bitmap.width,
                    &mPixels[static_cast<std::size_t>(y0 + r) * mSide + x0]);
    }
    mDirtyMin = mDirtyMin < 0 ? mShelfY : std::min(mDirtyMin, mShelfY);
    mDirtyMax = std::max(mDirtyMax, mShelfY + h - 1);
    mShelfX += w;
    mShelfHeight = std::max(mShelfHeight, h);
    const float side = static_cast<float>(mSide);
    Glyph g;
    g.uvMin = {static_cast<float>(x0) / side, 1 - static_cast<float>(y0 + bitmap.height) / side};
    g.uvMax = {static_cast<float>(x0 + bitmap.width) / side, 1 - static_cast<float>(y0) / side};
    g.size = {static_cast<float>(bitmap.width), static_cast<float>(bitmap.height)};
    g.bearing = {static_cast<float>(bitmap.left), static_cast<float>(bitmap.top)};
    return g;
}

std::optional<GlyphAtlas::Glyph> GlyphAtlas::glyph(const text::Font& font, std::uint32_t glyph,
                                                   float pixelSize) {
    const int size = std::clamp(static_cast<int>(std::lround(pixelSize)), 1, 512);
    const Key key{font.id(), glyph, size};
    if (auto it = mGlyphs.find(key); it != mGlyphs.end()) {
        return it->second;
    }
    auto bitmap = font.rasterize(glyph, static_cast<float>(size));
    std::optional<Glyph> placed;
    if (!bitmap) {
        log::warning("Text: {}", bitmap.error().message);
    } else if (bitmap->width == 0 || bitmap->height == 0) {
        placed = Glyph{};  // a blank glyph (space): nothing to draw
    } else {
        placed = place(*bitmap);
        if (!placed) {
            // Full: start over; glyphs of earlier frames are drawn again as they are needed.
            log::info("Glyph atlas full; starting it over");
            clear();
            placed = place(*bitmap);
        }
    }
    mGlyphs.emplace(key, placed);
    return placed;
}

void GlyphAtlas::upload() {
    if (mDirtyMin < 0) {
        return;
    }
    const auto first = static_cast<std::size_t>(mDirtyMin);
    const auto rows = static_cast<std::size_t>(mDirtyMax - mDirtyMin + 1);
    std::vector<std::uint8_t> band(
        mPixels.begin() + static_cast<std::ptrdiff_t>(first * mSide),
        mPixels.begin() + static_cast<std::ptrdiff_t>((first + rows) * mSide));
    mTexture->setImage(mBackend.engine(), 0, 0, static_cast<std::uint32_t>(first),
                       static_cast<std::uint32_t>(mSide), static_cast<std::uint32_t>(rows),
                       ownedPixels(std::move(band), filament::Texture::Format::R));
    if (mMipLevels > 1) {
        mTexture->generateMipmaps(mBackend.engine());
    }
    mDirtyMin = mDirtyMax = -1;
}

}  // namespace pel::render::detail
