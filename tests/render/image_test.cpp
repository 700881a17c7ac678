#include <gtest/gtest.h>

#include "engine/render/image.h"
#include "engine/render/texture.h"
#include "engine/storage/file_io.h"
#include "tests/support/temp_dir.h"

namespace pel::render {
namespace {

Image gradient() {
    Image image = Image::filled(5, 3, {0, 0, 0, 255});
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
            image.setPixel(x, y,
                           {static_cast<std::uint8_t>(x * 50), static_cast<std::uint8_t>(y * 100),
                            7, static_cast<std::uint8_t>(255 - x)});
        }
    }
    return image;
}

TEST(ImageTest, PngKeepsPixelsAndRowOrder) {
    const Image image = gradient();
    for (PngFormat format : {PngFormat::Rgb, PngFormat::Rgba}) {
        auto png = encodePng(image, format);
        ASSERT_TRUE(png) << png.error().message;
        auto back = decodeImage(*png);
        ASSERT_TRUE(back) << back.error().message;
        ASSERT_EQ(back->width, 5);
        ASSERT_EQ(back->height, 3);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 5; ++x) {
                Rgba8 expected = image.pixel(x, y);
                if (format == PngFormat::Rgb) {
                    expected.a = 255;
                }
                EXPECT_EQ(back->pixel(x, y), expected) << x << "," << y;
            }
        }
    }
    EXPECT_EQ(image.flipped().pixel(0, 0), image.pixel(0, 2));
}

// Photos' fast settings change how the file is packed, never what it shows.
TEST(ImageTest, EveryEncodingKeepsThePixels) {
    Image image = Image::filled(96, 64, {0, 0, 0, 255});
    std::uint32_t seed = 7;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            // Flat areas, edges and a little noise, as in a photo.
            const auto base = static_cast<std::uint8_t>(x < 48 ? 40 : 200);
            const auto noise = static_cast<std::uint8_t>(seed >> 29);
            image.setPixel(x, y,
                           {static_cast<std::uint8_t>(base + noise),
                            static_cast<std::uint8_t>(y * 3), 90, 255});
        }
    }
    auto defaults = encodePng(image, PngFormat::Rgb);
    auto fast = encodePng(image, PngFormat::Rgb, PngEncoding::fast());
    ASSERT_TRUE(defaults && fast);
    EXPECT_NE(*fast, *defaults) << "the settings are applied";
    for (const auto* png : {&*defaults, &*fast}) {
        auto back = decodeImage(*png);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->pixels, image.pixels);
    }
}

TEST(ImageTest, RefusesWhatIsNotAnImage) {
    EXPECT_FALSE(decodeImage({}));
    const std::vector<std::uint8_t> junk(64, 0x5a);
    EXPECT_FALSE(decodeImage(junk));
    // A PNG header claiming 100000 x 100000 pixels is refused before decoding.
    auto png = encodePng(Image::filled(1, 1, {1, 2, 3, 4}));
    ASSERT_TRUE(png);
    std::vector<std::uint8_t> huge = *png;
    huge[16] = 0x00, huge[17] = 0x01, huge[18] = 0x86, huge[19] = 0xA0;
    huge[20] = 0x00, huge[21] = 0x01, huge[22] = 0x86, huge[23] = 0xA0;
    auto refused = decodeImage(huge);
    ASSERT_FALSE(refused);
    EXPECT_FALSE(encodePng(Image{}));
    Image wrong = Image::filled(2, 2, {});
    wrong.pixels.pop_back();
    EXPECT_FALSE(encodePng(wrong));
}

TEST(ImageTest, WritePngReplacesTheFileWhole) {
    pel::testing::TempDir dir;
    const auto path = dir / "shot.png";
    ASSERT_TRUE(writeFileAtomic(path, std::string_view("old")));
    ASSERT_TRUE(writePng(path, gradient(), PngFormat::Rgb));
    auto bytes = readFile(path);
    ASSERT_TRUE(bytes);
    auto back = decodeImage(*bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixel(4, 2), (Rgba8{200, 200, 7, 255}));
}

TEST(TextureTest, ImagesAndRenderTargets) {
    auto texture = Texture::fromImage(gradient(), "Gradient");
    EXPECT_EQ(texture->width(), 5);
    EXPECT_FALSE(texture->isRenderTarget());
    const auto version = texture->version();
    texture->setImage(Image{});
    EXPECT_GT(texture->version(), version);
    EXPECT_EQ(texture->width(), 1) << "an empty image samples as one white pixel";
    auto target = Texture::renderTarget(0, 20);
    EXPECT_TRUE(target->isRenderTarget());
    EXPECT_EQ(target->width(), 1);
    EXPECT_EQ(target->height(), 20);
    EXPECT_FALSE(Texture::fromEncoded(std::vector<std::uint8_t>(10, 1), "Bad"));
}

}  // namespace
}  // namespace pel::render
