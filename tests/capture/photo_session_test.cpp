#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/render/image.h"
#include "engine/storage/file_io.h"
#include "tests/support/program_run.h"
#include "tests/support/shipped_session.h"
#include "tests/support/temp_dir.h"

// The shipped example session run by the program itself, as the batch command is used.
namespace pel::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 320;
constexpr int kHeight = 180;

// The example script with its repository-relative build paths pointed at this build.
fs::path exampleScript(const TempDir& scratch) {
    auto text = readTextFile(fs::path(PELMORAS_SOURCE_DIR) / "data/scripts/photos.session");
    EXPECT_TRUE(text);
    const std::string script = pointedAtBuild(text ? *text : std::string(), PELMORAS_BINARY_DIR);
    const fs::path file = scratch / "photos.session";
    EXPECT_TRUE(writeFileAtomic(file, std::string_view(script)));
    return file;
}

std::vector<fs::path> pngsIn(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        if (entry.path().extension() == ".png") {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

render::Image decoded(const fs::path& file) {
    auto bytes = readFile(file);
    auto image = bytes ? render::decodeImage(*bytes) : Result<render::Image>(bytes.error());
    EXPECT_TRUE(image) << file;
    return image ? std::move(*image) : render::Image{};
}

struct SessionRun {
    ProgramRun program;
    std::string log;
};

SessionRun runSession(const TempDir& scratch, const fs::path& script, const std::string& name,
                      bool captureFrames) {
    std::vector<std::string> args = {"--headless",
                                     "--scene",
                                     "Main",
                                     "--script",
                                     script.string(),
                                     "--gallery-dir",
                                     (scratch / name).string(),
                                     "--data-dir",
                                     (scratch / (name + "-data")).string(),
                                     "--log",
                                     (scratch / (name + ".log")).string(),
                                     "--window-width",
                                     std::to_string(kWidth),
                                     "--window-height",
                                     std::to_string(kHeight)};
    if (captureFrames) {
        args.insert(args.end(), {"--capture-dir", (scratch / (name + "-frames")).string(),
                                 "--capture-every", "1"});
    }
    fs::create_directories(scratch / (name + "-out"));
    SessionRun run{runProgram(PELMORAS_BIN, args, scratch / (name + "-out")), {}};
    run.log = slurp(scratch / (name + ".log"));
    return run;
}

// Where the session's expect-in-view found the figure, in screen pixels.
struct ScreenRect {
    float x0, x1, y0, y1;
    // The largest move of an edge, in pixels.
    float difference(const ScreenRect& o) const {
        return std::max(
            {std::abs(x0 - o.x0), std::abs(x1 - o.x1), std::abs(y0 - o.y0), std::abs(y1 - o.y1)});
    }
};

std::vector<ScreenRect> figureViews(const std::string& log) {
    std::vector<ScreenRect> views;
    const std::string marker = "in view at x ";
    for (std::size_t at = log.find(marker); at != std::string::npos;
         at = log.find(marker, at + 1)) {
        ScreenRect r{};
        if (std::sscanf(log.c_str() + at + marker.size(), "%f to %f, y %f to %f", &r.x0, &r.x1,
                        &r.y0, &r.y1) == 4) {
            views.push_back(r);
        }
    }
    return views;
}

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

TEST(PhotoSession, TheExampleWritesThreeAnnouncedPhotosTheSameOnEveryRun) {
    TempDir scratch;
    const fs::path script = exampleScript(scratch);
    SessionRun first = runSession(scratch, script, "first", true);
    ASSERT_EQ(first.program.exitCode, 0) << first.log;
    SessionRun second = runSession(scratch, script, "second", false);
    ASSERT_EQ(second.program.exitCode, 0) << second.log;

    const std::vector<fs::path> photos = pngsIn(scratch / "first" / "Pelmoras");
    const std::vector<fs::path> again = pngsIn(scratch / "second" / "Pelmoras");
    ASSERT_EQ(photos.size(), 3u);
    ASSERT_EQ(again.size(), 3u);
    EXPECT_EQ(count(first.log, "Added to the gallery: " + (scratch / "first").string()), 3);
    for (std::size_t i = 0; i < photos.size(); ++i) {
        const render::Image image = decoded(photos[i]);
        EXPECT_EQ(image.width, kWidth);
        EXPECT_EQ(image.height, kHeight);
        // Bit for bit, though one run also wrote every frame.
        EXPECT_EQ(*readFile(photos[i]), *readFile(again[i])) << photos[i].filename();
    }
    // Three different views of the whole figure: where the session saw it on the screen.
    const std::vector<ScreenRect> views = figureViews(first.log);
    ASSERT_EQ(views.size(), 3u) << first.log;
    for (std::size_t i = 0; i < views.size(); ++i) {
        for (std::size_t j = i + 1; j < views.size(); ++j) {
            EXPECT_GT(views[i].difference(views[j]), 4.0f) << i << " and " << j << " look alike";
        }
    }

    // The flash shows on the screen after each photo: frames whose corner is near white,
    // while the photos' corners show the background.
    const render::Rgba8 background = decoded(photos[0]).pixel(0, 0);
    EXPECT_LT(background.r, 128);
    int flashed = 0;
    for (const fs::path& frame : pngsIn(scratch / "first-frames")) {
        flashed += decoded(frame).pixel(0, 0).r > 200 ? 1 : 0;
    }
    EXPECT_GE(flashed, 3);
}

TEST(PhotoSession, ABundleThatCannotBeReadFailsTheSessionAtItsLine) {
    TempDir scratch;
    const fs::path script = scratch / "broken.session";
    ASSERT_TRUE(writeFileAtomic(script, std::string_view("wait 0.1\n"
                                                         "place " +
                                                         (scratch / "missing.bundle").string() +
                                                         " Figure 0 0 1 0\nphoto\n")));
    SessionRun run = runSession(scratch, script, "broken", false);
    EXPECT_EQ(run.program.exitCode, 1);
    EXPECT_NE(run.log.find("Script line 2 (place): the bundle"), std::string::npos) << run.log;
    EXPECT_TRUE(pngsIn(scratch / "broken" / "Pelmoras").empty());
}

}  // namespace
}  // namespace pel::testing
