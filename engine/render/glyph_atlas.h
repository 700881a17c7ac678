#pragma once

// Inside engine/render only: rasterised glyphs packed into one texture (coverage in red).
// An atlas with mip levels serves text that is drawn smaller than it was rasterised (world-space
// canvases seen from afar or at a slant): without them the sampler skips texels and the strokes
// that are left read as other letters.

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include <filament/Texture.h>

#include "engine/math/math.h"
#include "engine/render/backend.h"
#include "engine/text/font.h"

namespace pel::render::detail {

class GlyphAtlas {
public:
    struct Glyph {
        // Texture coordinates: bottom left and top right.
        Vec2 uvMin{0};
        Vec2 uvMax{0};
        // Pixels: the bitmap's size and its offset from the pen (left, top above baseline).
        Vec2 size{0};
        Vec2 bearing{0};
    };

    // With `mipLevels` above 1 each glyph sits in a cell aligned to a texel of the smallest level,
    // with at least that texel empty around it, so no level mixes neighbouring glyphs.
    explicit GlyphAtlas(Backend& backend, int side = 2048, int mipLevels = 1);
    ~GlyphAtlas();
    GlyphAtlas(const GlyphAtlas&) = delete;
    GlyphAtlas& operator=(const GlyphAtlas&) = delete;

    // The glyph at a pixel size (rounded to whole pixels), rasterised on first use; none when it
    // cannot be drawn or does not fit.
    std::optional<Glyph> glyph(const text::Font& font, std::uint32_t glyph, float pixelSize);
    // Sends what changed since the last upload to the GPU.
    void upload();
    filament::Texture* texture() const { return mTexture; }
    int mipLevels() const { return mMipLevels; }
    // Started over (full); what callers kept from earlier is stale.
    std::uint64_t generation() const { return mGeneration; }

private:
    struct Key {
        std::uint64_t font;
        std::uint32_t glyph;
        int size;
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const {
            return std::hash<std::uint64_t>()(k.font * 1000003u ^ k.glyph * 31u ^
                                              static_cast<std::uint64_t>(k.size));
        }
    };
    std::optional<Glyph> place(const text::GlyphBitmap& bitmap);
    void clear();

    Backend& mBackend;
    int mSide;
    int mMipLevels;
    // Glyph cells start and end on multiples of this, and at least this many empty texels
    // surround each glyph, so filtering does not bleed.
    int mCell;
    filament::Texture* mTexture = nullptr;
    std::vector<std::uint8_t> mPixels;  // rows top first
    std::unordered_map<Key, std::optional<Glyph>, KeyHash> mGlyphs;
    int mShelfX = 0;
    int mShelfY = 0;
    int mShelfHeight = 0;
    int mDirtyMin = -1;  // rows to upload
    int mDirtyMax = -1;
    std::uint64_t mGeneration = 0;
};

}  // namespace pel::render::detail
