#include "engine/render/image.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include <png.h>
#include <stb_image.h>
#include <zlib.h>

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

Result<Image> decodeImage(std::span<const std::uint8_t> encoded) {
    if (encoded.empty() ||
        encoded.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return Error{"no image data"};
    }
    const auto* data = reinterpret_cast<const stbi_uc*>(encoded.data());
    const int size = static_cast<int>(encoded.size());
    int width = 0;
    int height = 0;
    int channels = 0;
    if (stbi_info_from_memory(data, size, &width, &height, &channels) == 0) {
        return Error{std::string("not an image: ") + stbi_failure_reason()};
    }
    if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide) {
        return Error{"image of " + std::to_string(width) + "x" + std::to_string(height) +
                     " pixels is refused"};
    }
    stbi_uc* decoded = stbi_load_from_memory(data, size, &width, &height, &channels, 4);
    if (decoded == nullptr) {
        return Error{std::string("the image cannot be decoded: ") + stbi_failure_reason()};
    }
    Image image;
    image.width = width;
    image.height = height;
    image.pixels.assign(decoded, decoded + static_cast<std::size_t>(width) * height * 4);
    stbi_image_free(decoded);
    return image;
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
