#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tools/ui_look/look.h"

// The look's images as the generator draws them (the word mark's font is the sample content's).
namespace pel::testing {
namespace {

std::vector<look::Sprite> drawn() {
    return look::sprites(PELMORAS_WORD_MARK_FONT);
}

// A sliced image is stretched between its corners: the middle band must be the same at every
// step along the stretch, or a long button shows seams and streaks.
TEST(UiLook, SlicedImagesAreUniformAlongTheirStretchedMiddle) {
    int sliced = 0;
    for (const look::Sprite& sprite : drawn()) {
        if (sprite.border == Vec4{0}) {
            continue;
        }
        SCOPED_TRACE(sprite.name);
        ++sliced;
        const render::Image image = sprite.draw();
        ASSERT_EQ(image.width, sprite.width);
        ASSERT_EQ(image.height, sprite.height);
        const int left = static_cast<int>(sprite.border.x);
        const int right = sprite.width - static_cast<int>(sprite.border.z);
        const int bottom = sprite.height - static_cast<int>(sprite.border.y);  // rows top first
        const int top = static_cast<int>(sprite.border.w);
        ASSERT_LT(left, right);
        ASSERT_LT(top, bottom);
        const auto same = [](render::Rgba8 a, render::Rgba8 b) {
            return std::abs(a.r - b.r) <= 1 && std::abs(a.g - b.g) <= 1 &&
                   std::abs(a.b - b.b) <= 1 && std::abs(a.a - b.a) <= 1;
        };
        for (int y = 0; y < image.height; ++y) {
            for (int x = left + 1; x < right; ++x) {
                ASSERT_TRUE(same(image.pixel(x, y), image.pixel(left, y))) << x << "," << y;
            }
        }
        // Down the stretch only the fill may change (a gradient stretches well); the edges
        // stand where they stood: the first and last columns past half the row's strongest
        // alpha stay put.
        const auto edges = [&image](int y) {
            int strongest = 0;
            for (int x = 0; x < image.width; ++x) {
                strongest = std::max<int>(strongest, image.pixel(x, y).a);
            }
            int first = -1;
            int last = -1;
            for (int x = 0; x < image.width; ++x) {
                if (2 * image.pixel(x, y).a >= strongest) {
                    first = first < 0 ? x : first;
                    last = x;
                }
            }
            return std::pair{first, last};
        };
        const auto reference = edges(top);
        for (int y = top + 1; y < bottom; ++y) {
            const auto [first, last] = edges(y);
            EXPECT_LE(std::abs(first - reference.first), 1) << "row " << y;
            EXPECT_LE(std::abs(last - reference.second), 1) << "row " << y;
        }
        // Rounded: the outermost corner pixel is clear, the middle is not.
        EXPECT_EQ(image.pixel(0, 0).a, 0);
        EXPECT_GT(image.pixel(image.width / 2, image.height / 2).a, 128);
    }
    EXPECT_GE(sliced, 10);
}

TEST(UiLook, EveryImageHasItsOwnNameAndDrawsSomething) {
    std::set<std::string> names;
    for (const look::Sprite& sprite : drawn()) {
        SCOPED_TRACE(sprite.name);
        EXPECT_TRUE(names.insert(sprite.name).second) << "named twice";
        const render::Image image = sprite.draw();
        int inked = 0;
        for (int y = 0; y < image.height; ++y) {
            for (int x = 0; x < image.width; ++x) {
                inked += image.pixel(x, y).a > 0 ? 1 : 0;
            }
        }
        EXPECT_GT(inked, image.width * image.height / 20);
    }
    EXPECT_TRUE(names.count("LookWordMark") == 1 && names.count("LookMark") == 1);
}

}  // namespace
}  // namespace pel::testing
