#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/render/image.h"
#include "engine/storage/file_io.h"
#include "tests/support/file_text.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

// The shipped faces session played by the program in the pose studio: its own expectations
// check every weight, facial type and switched spot; here its frames are checked to show what
// it set, as the docs' pictures are made of them.
namespace pel::testing {
namespace {

namespace fs = std::filesystem;

// Mean difference of two frames' colours inside a rectangle (x, y, width, height from the top
// left), 0 to 255.
double difference(const render::Image& a, const render::Image& b, int x0, int y0, int w, int h) {
    double sum = 0;
    for (int y = y0; y < y0 + h; ++y) {
        for (int x = x0; x < x0 + w; ++x) {
            const render::Rgba8 p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b);
        }
    }
    return sum / (3.0 * w * h);
}

TEST(FacesSession, TheSessionSetsTheFacesAndPartsItsPicturesShow) {
    TempDir run;
    // The session names the content as seen from the build folder.
    std::string session = fileText(PELMORAS_FACES_SESSION);
    const std::string relative = "place content/";
    const std::size_t at = session.find(relative);
    ASSERT_NE(at, std::string::npos);
    session.replace(at, relative.size(), "place " + std::string(PELMORAS_BUILD_DIR) + "/content/");
    const fs::path script = run / "faces.session";
    std::ofstream(script, std::ios::binary) << session;
    const ProgramRun played =
        runProgram(PELMORAS_PROGRAM,
                   {"--headless", "--scene", "PoseStudio", "--script", script.string(),
                    "--capture-dir", (run / "frames").string(), "--capture-every", "100000",
                    "--data-dir", (run / "data").string(), "--log", (run / "app.log").string()},
                   run.path());
    ASSERT_EQ(played.exitCode, 0) << played.out << played.err;
    const std::string log = fileText(run / "app.log");
    EXPECT_NE(log.find("Script passed"), std::string::npos);
    EXPECT_EQ(log.find("[error]"), std::string::npos) << log;

    const auto frame = [&](const std::string& name) {
        auto bytes = readFile(run / "frames" / (name + ".png"));
        EXPECT_TRUE(bytes) << name;
        auto image = bytes ? render::decodeImage(*bytes) : Result<render::Image>(bytes.error());
        EXPECT_TRUE(image) << name;
        return image ? std::move(*image) : render::Image::filled(720, 1280, {});
    };
    // The portraits are 720 × 1280 with the eyes at about y 600 to 745 and the mouth below,
    // down to about 890, between x 160 and 530.
    const render::Image neutral = frame("faces/type-normal");
    ASSERT_EQ(neutral.width, 720);
    EXPECT_GT(difference(neutral, frame("faces/type-cool"), 160, 550, 370, 200), 10)
        << "the cool face's eyes are other eyes";
    for (const char* expression : {"smile", "wink", "surprised", "angry", "sad"}) {
        EXPECT_GT(
            difference(neutral, frame(std::string("faces/") + expression), 160, 540, 370, 360), 5)
            << expression;
    }
    // The wink closes the figure's left eye, on the right of the picture, and leaves the right.
    const render::Image wink = frame("faces/wink");
    EXPECT_GT(difference(neutral, wink, 350, 600, 170, 145), 20);
    EXPECT_LT(difference(neutral, wink, 170, 600, 170, 145), 2);
    // Each alternative of each spot shows.
    const std::vector<std::vector<const char*>> spots = {
        {"parts/hand-relaxed", "parts/hand-fist", "parts/hand-peace", "parts/hand-open"},
        {"parts/flower-on", "parts/flower-off"},
        {"parts/skirt-1", "parts/skirt-2", "parts/skirt-3"}};
    for (const auto& alternatives : spots) {
        for (std::size_t i = 0; i < alternatives.size(); ++i) {
            for (std::size_t j = i + 1; j < alternatives.size(); ++j) {
                EXPECT_GT(
                    difference(frame(alternatives[i]), frame(alternatives[j]), 0, 0, 720, 1280),
                    0.5)
                    << alternatives[i] << " and " << alternatives[j];
            }
        }
    }
}

}  // namespace
}  // namespace pel::testing
