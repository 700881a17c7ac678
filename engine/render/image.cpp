#include "engine/render/image.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>

#include <png.h>
#include <stb_image.h>
#include <zlib.h>

#include "engine/core/content_limits.h"
#include "engine/storage/file_io.h"

namespace pel::render {

Image Image::filled(int width, int height, Rgba8 colour) {
    Image image;
    image.width = std::max(width, 0);
    image.height = std::max(height, 0);
    image.pixels.resize(static_cast<std::size_t>(image.width) * image.height * 4);
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
        image.pixels[i] = colour.r;
        image.pixels[i + 1] = colour.g;
        image.pixels[i + 2] = colour.b;
        image.pixels[i + 3] = colour.a;
    }
    return image;
}

Rgba8 Image::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) {
        return {};
    }
    const std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

void Image::setPixel(int x, int y, Rgba8 colour) {
    if (x < 0 || y < 0 || x >= width || y >= height) {
        return;
    }
    std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
    p[0] = colour.r;
    p[1] = colour.g;
    p[2] = colour.b;
    p[3] = colour.a;
}

Image Image::flipped() const {
    Image out;
    out.width = width;
    out.height = height;
    out.pixels.resize(pixels.size());
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    for (int y = 0; y < height; ++y) {
        std::memcpy(&out.pixels[static_cast<std::size_t>(height - 1 - y) * row],
                    &pixels[static_cast<std::size_t>(y) * row], row);
    }
    return out;
}

namespace {

bool startsWith(std::span<const std::uint8_t> bytes, std::initializer_list<std::uint8_t> prefix) {
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

std::string describe(std::uint32_t width, std::uint32_t height) {
    return "an image of " + std::to_string(width) + "x" + std::to_string(height) + " pixels";
}

// Refused before anything is decoded: a side beyond the limit, or pixels (and `copies` more
// that the decoder holds while it works) that do not fit in the budget. The pixels stay
// charged; the copies are handed back when `decoding` goes.
Result<std::size_t> charge(std::uint32_t width, std::uint32_t height, int copies,
                           MemoryBudget& budget, ScratchMemory& decoding) {
    const std::string what = describe(width, height);
    if (width == 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide) {
        return Error{what + " is refused: images are at most " + std::to_string(kMaxImageSide) +
                     " pixels on a side"};
    }
    const std::size_t bytes = std::size_t{width} * height * 4;
    if (auto kept = budget.reserve(bytes, what); !kept) {
        return kept.error();
    }
    if (auto scratch =
            decoding.reserve(static_cast<std::size_t>(copies), bytes, "decoding " + what);
        !scratch) {
        budget.release(bytes);
        return scratch.error();
    }
    return bytes;
}

// libpng reads row by row into the pixels and keeps its chunk buffers within its own limits.
Result<Image> decodePng(std::span<const std::uint8_t> encoded, MemoryBudget& budget) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&png, encoded.data(), encoded.size()) == 0) {
        return Error{std::string("not a usable PNG image: ") + png.message};
    }
    ScratchMemory decoding(budget);
    auto bytes = charge(png.width, png.height, 0, budget, decoding);
    if (!bytes) {
        png_image_free(&png);
        return bytes.error();
    }
    png.format = PNG_FORMAT_RGBA;
    Image image;
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.pixels.resize(*bytes);
    if (png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr) == 0) {
        png_image_free(&png);
        budget.release(*bytes);
        return Error{std::string("the image cannot be decoded: ") + png.message};
    }
    return image;
}

// stb_image allocates by the image's size only; it decodes into a buffer of its own, and holds
// the coefficients of a progressive JPEG besides.
Result<Image> decodeJpeg(std::span<const std::uint8_t> encoded, MemoryBudget& budget) {
    const auto* data = reinterpret_cast<const stbi_uc*>(encoded.data());
    const int size = static_cast<int>(encoded.size());
    int width = 0;
    int height = 0;
    int channels = 0;
    if (stbi_info_from_memory(data, size, &width, &height, &channels) == 0 || width <= 0 ||
        height <= 0) {
        return Error{std::string("not a usable JPEG image: ") + stbi_failure_reason()};
    }
    ScratchMemory decoding(budget);
    auto bytes = charge(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), 2,
                        budget, decoding);
    if (!bytes) {
        return bytes.error();
    }
    const int expectedWidth = width;
    const int expectedHeight = height;
    stbi_uc* decoded = stbi_load_from_memory(data, size, &width, &height, &channels, 4);
    if (decoded == nullptr || width != expectedWidth || height != expectedHeight) {
        const char* reason = decoded == nullptr ? stbi_failure_reason() : nullptr;
        stbi_image_free(decoded);
        budget.release(*bytes);
        return Error{std::string("the image cannot be decoded: ") +
                     (reason != nullptr ? reason : "its header and its data disagree")};
    }
    Image image;
    image.width = width;
    image.height = height;
    image.pixels.assign(decoded, decoded + *bytes);
    stbi_image_free(decoded);
    return image;
}

}  // namespace

Result<Image> decodeImage(std::span<const std::uint8_t> encoded, MemoryBudget* budget) {
    if (encoded.empty() ||
        encoded.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return Error{"no image data"};
    }
    MemoryBudget unlimited(std::numeric_limits<std::size_t>::max());
    MemoryBudget& charged = budget != nullptr ? *budget : unlimited;
    if (startsWith(encoded, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'})) {
        return decodePng(encoded, charged);
    }
    if (startsWith(encoded, {0xff, 0xd8, 0xff})) {
        return decodeJpeg(encoded, charged);
    }
    return Error{"not a PNG or JPEG image"};
}

namespace {

void appendToVector(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void pngError(png_structp png, png_const_charp message) {
    *static_cast<std::string*>(png_get_error_ptr(png)) = message;
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

}  // namespace

PngEncoding PngEncoding::fast() {
    return PngEncoding{-1, PNG_FILTER_UP, Z_RLE};
}

Result<std::vector<std::uint8_t>> encodePng(const Image& image, PngFormat format,
                                            const PngEncoding& encoding) {
    if (image.empty() ||
        image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
        return Error{"the image is empty or its size does not match its pixels"};
    }
    const int channels = format == PngFormat::Rgb ? 3 : 4;
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(image.width) * image.height * channels);
    for (std::size_t i = 0, o = 0; i < image.pixels.size(); i += 4, o += channels) {
        std::memcpy(&rows[o], &image.pixels[i], static_cast<std::size_t>(channels));
    }
    std::vector<png_bytep> rowPointers(static_cast<std::size_t>(image.height));
    for (int y = 0; y < image.height; ++y) {
        rowPointers[static_cast<std::size_t>(y)] =
            &rows[static_cast<std::size_t>(y) * image.width * channels];
    }

    std::string failure;
    std::vector<std::uint8_t> out;
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, pngError, pngWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return Error{"PNG encoder cannot start"};
    }
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return Error{"PNG encoding failed: " + failure};
    }
    png_set_write_fn(png, &out, appendToVector, nullptr);
    if (encoding.level >= 0) {
        png_set_compression_level(png, encoding.level);
    }
    if (encoding.filters >= 0) {
        png_set_filter(png, PNG_FILTER_TYPE_BASE, encoding.filters);
    }
    if (encoding.strategy >= 0) {
        png_set_compression_strategy(png, encoding.strategy);
    }
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
                 static_cast<png_uint_32>(image.height), 8,
                 format == PngFormat::Rgb ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_rows(png, info, rowPointers.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

Result<void> writePng(const std::filesystem::path& path, const Image& image, PngFormat format,
                      const PngEncoding& encoding) {
    auto encoded = encodePng(image, format, encoding);
    if (!encoded) {
        return encoded.error();
    }
    return writeFileAtomic(path, *encoded);
}

}  // namespace pel::render
