#include <string>
#include <vector>

#include "engine/render/capture.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/register.h"
#include "tests/render/render_fixture.h"

namespace pel::render::testing {
namespace {

constexpr Vec2 kScreen{160, 120};
// Each frame shows a few of these, so new glyphs keep entering the atlas.
const std::u32string kSigns =
    U"あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめも";

std::string utf8(std::u32string_view text) {
    std::string out;
    for (char32_t c : text) {
        // Every sign above takes three bytes.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// A camera looking at a tilted world-space sign and a screen-space caption, both changing
// their text every frame.
class Stage {
public:
    explicit Stage(bool drawOnlyFramesRead) {
        world.service<Device>().setScreenSize(kScreen);
        renderer.setDrawOnlyFramesRead(drawOnlyFramesRead);
        Object* eye = world.createObject("Camera");
        eye->setTag("MainCamera");
        eye->transform().setPosition({0, 0, -4});
        eye->addComponent<Camera>()->setBackgroundColor({0.1f, 0.2f, 0.3f, 1});
        mSign = text(world.createObject("Sign"), ui::RenderMode::WorldSpace, 28);
        mSign->object().transform().setLocalScale(Vec3{0.0137f});
        mSign->object().transform().setLocalEulerAngles({8, 23, 4});
        mCaption = text(world.createObject("Caption"), ui::RenderMode::ScreenSpace, 17);
    }

    // The texts of frame `i`; every 7th frame moves the sign a little.
    void advance(int i) {
        mSign->setText(utf8(kSigns.substr(static_cast<std::size_t>(i * 5) % 30, 6)));
        mCaption->setText(utf8(kSigns.substr(static_cast<std::size_t>(i * 3 + 11) % 30, 4)));
        if (i % 7 == 0) {
            mSign->object().transform().setLocalPosition({0.01f * static_cast<float>(i), 0, 0});
        }
    }

    World world;
    RenderSystem& renderer = world.service<RenderSystem>();

private:
    ui::Text* text(Object* root, ui::RenderMode mode, int size) {
        auto* canvas = root->addComponent<ui::Canvas>();
        canvas->setRenderMode(mode);
        ui::RectTransform& rect = ui::rectTransformOf(*root);
        rect.setSizeDelta({200, 60});
        auto* label = root->addComponent<ui::Text>();
        label->setFontSize(size);
        label->setColor({1, 1, 0.8f, 1});
        label->setAlignment(ui::TextAnchor::MiddleCenter);
        return label;
    }

    ui::Text* mSign = nullptr;
    ui::Text* mCaption = nullptr;
};

std::optional<Image> readFrame(Stage& stage) {
    std::optional<Image> got;
    stage.renderer.readNextFrame([&](Result<Image> image) {
        if (image) {
            got = std::move(*image);
        }
    });
    stage.world.runFrame(stage.world.frameStep());
    return got;
}

// A world that draws only the frames it reads shows in those frames, and in its photos, the same
// pixels as one that draws every frame, though glyphs met only in undrawn frames never reached
// its screen.
TEST(UndrawnFramesTest, FramesAndPhotosReadLaterLookAsIfEveryFrameHadBeenDrawn) {
    registerRenderComponents();
    ui::registerUiComponents();
    Stage everyFrame(false);
    Stage someFrames(true);
    for (Stage* stage : {&everyFrame, &someFrames}) {
        ASSERT_TRUE(stage->renderer.startOffscreen());
    }
    int compared = 0;
    for (int i = 1; i <= 60; ++i) {
        everyFrame.advance(i);
        someFrames.advance(i);
        std::optional<Image> expected = readFrame(everyFrame);
        ASSERT_TRUE(expected) << "frame " << i;
        if (i % 6 == 0) {
            std::optional<Image> shown = readFrame(someFrames);
            ASSERT_TRUE(shown) << "frame " << i;
            EXPECT_EQ(shown->pixels, expected->pixels) << "frame " << i;
            ++compared;
        } else {
            someFrames.world.runFrame(someFrames.world.frameStep());
        }
        if (i % 10 == 5) {
            Result<Image> photo = captureMainCameras(everyFrame.world);
            Result<Image> again = captureMainCameras(someFrames.world);
            ASSERT_TRUE(photo && again);
            EXPECT_EQ(again->pixels, photo->pixels) << "photo in frame " << i;
        }
    }
    EXPECT_EQ(compared, 10);
    EXPECT_EQ(someFrames.renderer.stats().frames, 10) << "only the frames read were drawn";
    EXPECT_EQ(everyFrame.renderer.stats().frames, 60);
}

}  // namespace
}  // namespace pel::render::testing
