#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "engine/core/result.h"
#include "engine/render/image.h"

namespace pel::render {

enum class TextureWrap { Repeat, Clamp };
enum class TextureFilter { Point, Bilinear };

// A texture a material or a UI image samples: pixels from an image (sampled with v = 0 at the
// image's bottom row), or a render target that cameras draw into. The renderer uploads it when
// first used and again after each change.
class Texture {
public:
    static std::shared_ptr<Texture> fromImage(Image image, std::string name = {});
    // A bundle image (PNG, JPEG …), its pixels charged to `budget` when one is given.
    static Result<std::shared_ptr<Texture>> fromEncoded(std::span<const std::uint8_t> encoded,
                                                        std::string name = {},
                                                        MemoryBudget* budget = nullptr);
    // A render target of this size in pixels (at least 1 on each side).
    static std::shared_ptr<Texture> renderTarget(int width, int height, std::string name = {});

    const std::string& name() const { return mName; }
    int width() const { return mWidth; }
    int height() const { return mHeight; }
    bool isRenderTarget() const { return mRenderTarget; }
    // The pixels; empty for a render target.
    const Image& image() const { return mImage; }
    // Replaces the pixels (an image texture only; a render target keeps its size).
    void setImage(Image image);

    TextureWrap wrap() const { return mWrap; }
    void setWrap(TextureWrap wrap);
    TextureFilter filter() const { return mFilter; }
    void setFilter(TextureFilter filter);

    // Goes up on every change, so the renderer knows to upload again.
    std::uint64_t version() const { return mVersion; }

    Texture(std::string name, int width, int height, bool renderTarget);

private:
    std::string mName;
    int mWidth;
    int mHeight;
    bool mRenderTarget;
    Image mImage;
    TextureWrap mWrap = TextureWrap::Repeat;
    TextureFilter mFilter = TextureFilter::Bilinear;
    std::uint64_t mVersion = 1;
};

}  // namespace pel::render
