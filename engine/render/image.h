#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "engine/core/memory_budget.h"
#include "engine/core/result.h"

namespace pel::render {

struct Rgba8 {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const Rgba8&, const Rgba8&) = default;
};

// RGBA pixels, 8 bits a channel, rows top first.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    static Image filled(int width, int height, Rgba8 colour);
    bool empty() const { return width <= 0 || height <= 0; }
    // (0, 0) is the top left pixel.
    Rgba8 pixel(int x, int y) const;
    void setPixel(int x, int y, Rgba8 colour);
    // The same image with its rows in the opposite order.
    Image flipped() const;
};

// PNG (libpng) or JPEG (stb_image), as RGBA: the formats glTF and the content tools use. An
// image wider or taller than kMaxImageSide (engine/core/content_limits.h) is refused before it
// is decoded, and so is one whose pixels, and the copies a decoder holds while it works, do not
// fit in `budget`; the pixels stay charged to it.
Result<Image> decodeImage(std::span<const std::uint8_t> encoded, MemoryBudget* budget = nullptr);

enum class PngFormat { Rgb, Rgba };

// How hard libpng works: zlib's level (0-9), the row filters it may choose from (PNG_FILTER_*
// bits) and zlib's strategy (Z_FILTERED, Z_RLE, ...). -1 keeps libpng's default: level 6, all
// filters, the filtered strategy.
struct PngEncoding {
    int level = -1;
    int filters = -1;
    int strategy = -1;

    // For pictures written while the app runs (photos): much faster than the defaults for files
    // somewhat larger, as measured by bench_capture.
    static PngEncoding fast();
};

Result<std::vector<std::uint8_t>> encodePng(const Image& image, PngFormat format = PngFormat::Rgba,
                                            const PngEncoding& encoding = {});
// Encodes and writes atomically (temporary file, flush, rename); the folder must exist.
Result<void> writePng(const std::filesystem::path& path, const Image& image,
                      PngFormat format = PngFormat::Rgba, const PngEncoding& encoding = {});

}  // namespace pel::render
