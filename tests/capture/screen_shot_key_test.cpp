#include <filesystem>

#include "app/capture/cs_create_screen_shot.h"
#include "engine/input/input.h"
#include "engine/storage/file_io.h"
#include "tests/capture/capture_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/time_zone.h"

namespace pel::testing {
namespace {

namespace fs = std::filesystem;
using app::CsCreateScreenShot;

// The capture writes into the working folder: each case runs in its own.
class ScreenShotKeyTest : public CaptureTest {
protected:
    void SetUp() override {
        CaptureTest::SetUp();
        mWasIn = fs::current_path();
        fs::current_path(mWorking.path());
    }
    void TearDown() override { fs::current_path(mWasIn); }

    TempDir mWorking;
    TimeZone mUtc{"UTC"};
    fs::path mWasIn;
};

TEST_F(ScreenShotKeyTest, NamesTheFileAfterTheLocalTimeToTheMillisecond) {
    // 09:05:03.007 on 2 January 2024.
    clock = std::chrono::system_clock::time_point{} + std::chrono::seconds(1704186303) +
            std::chrono::milliseconds(7);
    EXPECT_EQ(CsCreateScreenShot::stampOf(clock), "2024_01_02_09_05_03_007");
    LogCapture log;
    auto* shot = world.createObject("Dev")->addComponent<CsCreateScreenShot>();
    EXPECT_TRUE(fs::is_directory("images")) << "made at creation";
    world.runFrames(1);
    shot->Capture();
    world.runFrames(1);
    EXPECT_TRUE(log.contains("20240102090503007"));
    const fs::path file = mWorking / "images" / "SS2024_01_02_09_05_03_007.png";
    ASSERT_TRUE(fs::exists(file));
    auto bytes = readFile(file);
    ASSERT_TRUE(bytes);
    auto image = render::decodeImage(*bytes);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 64);
    EXPECT_TRUE(near(image->pixel(40, 24), kBlue));
}

TEST_F(ScreenShotKeyTest, AFolderThatWentAwayIsMadeAgainBeforeTheNextCapture) {
    LogCapture log;
    auto* shot = world.createObject("Dev")->addComponent<CsCreateScreenShot>();
    world.runFrames(1);
    fs::remove_all("images");
    shot->Capture();  // made again now; nothing captured this time
    world.runFrames(1);
    EXPECT_TRUE(fs::is_directory("images"));
    EXPECT_TRUE(fs::is_empty("images"));
    shot->Capture();
    world.runFrames(1);
    EXPECT_EQ(std::distance(fs::directory_iterator("images"), fs::directory_iterator()), 1);
}

TEST_F(ScreenShotKeyTest, TheSpaceKeyCapturesOncePerPressButNotIntoAMissingFolder) {
    LogCapture log;
    world.createObject("Dev")->addComponent<CsCreateScreenShot>();
    world.runFrames(1);
    auto& input = world.service<input::Input>();
    const auto shots = [] {
        return std::distance(fs::directory_iterator("images"), fs::directory_iterator());
    };
    input.keyDown(input::Key::Space);
    world.runFrames(3);
    EXPECT_EQ(shots(), 1) << "one press, one file";
    fs::remove_all("images");
    input.keyDown(input::Key::Space);
    world.runFrames(3);
    EXPECT_TRUE(fs::is_directory("images"));
    EXPECT_EQ(shots(), 0) << "the frame that makes the folder does nothing else";
}

}  // namespace
}  // namespace pel::testing
