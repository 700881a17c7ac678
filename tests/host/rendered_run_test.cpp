#include <gtest/gtest.h>

#include "app/app.h"
#include "engine/core/world.h"
#include "engine/device/device.h"
#include "engine/platform/platform.h"
#include "engine/render/render_system.h"
#include "host/world_setup.h"
#include "tests/account/shop_fixture.h"
#include "tests/host/headless_options.h"
#include "tests/support/https_server.h"
#include "tests/support/temp_dir.h"

namespace pel::testing {

using namespace pel::app;
namespace {

// The app as a person starts it, drawn offscreen: boot, system content and title against the
// local content server, with frames read back as the screen shows them.
class RenderedRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerAppComponents();
        host::Options options = headlessOptions(shop.baseUrl(), data.path());
        ASSERT_TRUE(host::setUpWorld(world, options).ok());
        render::connectRenderer(world, world.service<Platform>().bundles());
        auto started = world.service<render::RenderSystem>().startOffscreen();
        ASSERT_TRUE(started.ok()) << started.error().message;
    }

    render::Image grab() {
        std::optional<Result<render::Image>> frame;
        world.service<render::RenderSystem>().readNextFrame(
            [&frame](Result<render::Image> image) { frame.emplace(std::move(image)); });
        world.runUntil([&frame] { return frame.has_value(); }, 2.0f);
        EXPECT_TRUE(frame && frame->ok());
        return frame && frame->ok() ? frame->value() : render::Image{};
    }

    static void expectColour(const render::Image& image, int x, int y, int r, int g, int b) {
        auto p = image.pixel(x, y);
        SCOPED_TRACE(::testing::Message() << "pixel " << x << "," << y << " is " << int(p.r) << ","
                                          << int(p.g) << "," << int(p.b));
        EXPECT_NEAR(p.r, r, 8);
        EXPECT_NEAR(p.g, g, 8);
        EXPECT_NEAR(p.b, b, 8);
    }

    ShopServer shop{PELMORAS_CONTENT_DIR};
    TempDir data;
    World world;
};

TEST_F(RenderedRunTest, BootToTitleShowsTheFadeAndTheTitleCanvas) {
    ASSERT_TRUE(world.loadSceneNow("Boot"));
    ASSERT_TRUE(
        world.runUntil([this] { return world.sceneName() == "AssetBundleDL_System"; }, 5.0f));
    const Vec2 screen = world.service<Device>().screenSize();

    // The system content starts behind an opaque black fade.
    render::Image black = grab();
    ASSERT_EQ(black.width, static_cast<int>(screen.x));
    ASSERT_EQ(black.height, static_cast<int>(screen.y));
    expectColour(black, black.width / 2, black.height / 2, 0, 0, 0);

    ASSERT_TRUE(world.runUntil([this] { return world.sceneName() == "Title"; }, 60.0f));
    world.runSeconds(4.0f);  // the splash
    render::Image title = grab();
    ASSERT_EQ(title.width, static_cast<int>(screen.x));
    // A solid background image in the top left corner.
    expectColour(title, 8, 8, 252, 237, 242);

    // The "Pelmoras" logo: its pink glyphs fill part of its box, none spill above it.
    int logoPixels = 0;
    int strayPixels = 0;
    for (int y = 0; y < title.height / 2; ++y) {
        for (int x = 0; x < title.width; ++x) {
            auto p = title.pixel(x, y);
            bool logoPink = p.r > 180 && p.g < 140 && p.b > 90 && p.b < 170;
            bool inBox = y >= 320 && y < 460 && x >= 60 && x < 660;
            logoPixels += logoPink && inBox ? 1 : 0;
            strayPixels += logoPink && y < 100 ? 1 : 0;
        }
    }
    EXPECT_GT(logoPixels, 2000);
    EXPECT_EQ(strayPixels, 0);
}

}  // namespace
}  // namespace pel::testing
