/*
 * Plays shipped session scripts in the built program and looks at single pixels of the frames they
 * leave. play copies a session into the scratch folder with its paths pointed at this build, runs
 * it and keeps the exit result, the log and the frame folder; frame then decodes one picture by
 * name. The tests check the exit code first, because a failed session may not have written the
 * pictures they open.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/render/image.h"
#include "engine/storage/file_io.h"
#include "tests/support/program_run.h"
#include "tests/support/shipped_session.h"
#include "tests/support/temp_dir.h"

// The shipped sessions behind the colour-volume and device-camera pictures, played by the
// program: their own expectations hold and the frames show what the pictures show.
namespace pel::testing {
namespace {

namespace fs = std::filesystem;

struct Played {
    ProgramRun program;
    fs::path frames;
    std::string log;
};

Played play(const TempDir& scratch, const std::string& session, std::vector<std::string> extra) {
    auto text = readTextFile(fs::path(PELMORAS_SOURCE_DIR) / "data/scripts" / session);
    EXPECT_TRUE(text) << session;
    const fs::path script = scratch / session;
    EXPECT_TRUE(writeFileAtomic(script, std::string_view(pointedAtBuild(
                                            text ? *text : std::string(), PELMORAS_BINARY_DIR))));
    Played played;
    played.frames = scratch / "frames";
    // The very large interval keeps the regular captures from filling the folder; the tests open
    // pictures there by their own names, such as volume-in.png.
    std::vector<std::string> args{"--headless",
                                  "--script",
                                  script.string(),
                                  "--capture-dir",
                                  played.frames.string(),
                                  "--capture-every",
                                  "100000",
                                  "--log",
                                  (scratch / "run.log").string(),
                                  "--data-dir",
                                  (scratch / "data").string()};
    // Scene, window size and simulated camera differ between the sessions, so each test adds its
    // own arguments after the common ones.
    args.insert(args.end(), extra.begin(), extra.end());
    played.program = runProgram(PELMORAS_BIN, args, scratch.path());
    played.log = slurp(scratch / "run.log");
    return played;
}

render::Image frame(const Played& played, const std::string& name) {
    auto bytes = readFile(played.frames / name);
    auto image = bytes ? render::decodeImage(*bytes) : Result<render::Image>(bytes.error());
    EXPECT_TRUE(image) << name;
    return image ? std::move(*image) : render::Image{};
}

// Pixels in the light box's pink: the figure's skin and white top under its lamp.
int pinkPixels(const render::Image& image) {
    int n = 0;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const render::Rgba8 p = image.pixel(x, y);
            // Pink needs strong red, some blue and little green: (230, 120, 180) counts, while a
            // near white (230, 210, 210) fails on green.
            n += p.r > 200 && p.g < 160 && p.b > 140 ? 1 : 0;
        }
    }
    return n;
}

TEST(ScenePictures, AFigureInTheLightBoxIsTintedAndItsWallsGiveWayFromBehind) {
    TempDir scratch;
    const Played played = play(scratch, "color-volume.session", {"--scene", "PoseStudio"});
    ASSERT_EQ(played.program.exitCode, 0) << played.log;
    const int inside = pinkPixels(frame(played, "volume-in.png"));
    const int outside = pinkPixels(frame(played, "volume-out.png"));
    // The lower limit gives the next check its weight. With 600 pink pixels inside, fewer than 60
    // may remain outside; with hardly any inside, the comparison would say little.
    EXPECT_GT(inside, 500);
    EXPECT_LT(outside, inside / 10) << "outside the figure has its own colours";
}

TEST(ScenePictures, TheDeviceCameraViewShowsASidewaysCameraUprightAndFullScreen) {
    TempDir scratch;
    // The camera sends 1280 x 720 turned by 270 degrees, which upright is 720 x 1280. That is the
    // same 9 to 16 shape as the 540 x 960 window, so the picture can fill it without bars or
    // cropping.
    const Played played = play(scratch, "webcam.session",
                               {"--scene", "WebCamera", "--window-width", "540", "--window-height",
                                "960", "--simulated-camera", "Front:1280x720:rotation=270:front"});
    ASSERT_EQ(played.program.exitCode, 0) << played.log;
    const render::Image image = frame(played, "webcam.png");
    // The size is a fatal check because the pixel positions below, up to x 530 and y 700, are
    // chosen for exactly this window.
    ASSERT_EQ(image.width, 540);
    ASSERT_EQ(image.height, 960);
    const render::Rgba8 black{0, 0, 0, 255};
    // The chart's black square at the top left, its arrow's stem under the top middle, white
    // down the left, the grey ramp across the bottom: upright, filling the screen.
    EXPECT_EQ(image.pixel(44, 44), black);
    EXPECT_EQ(image.pixel(270, 150), black);
    EXPECT_GT(image.pixel(20, 400).g, 200);
    EXPECT_GT(image.pixel(20, 400).b, 200);
    // The ramp must grow brighter from left to right, so a picture mirrored sideways would fail
    // here.
    EXPECT_LT(image.pixel(10, 700).r, image.pixel(530, 700).r);
}

}  // namespace
}  // namespace pel::testing
