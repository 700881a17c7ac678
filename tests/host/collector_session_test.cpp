#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/file_text.h"
#include "tests/support/session_play.h"
#include "tests/support/temp_dir.h"

// The collector's first session as the shipped tour plays it against a local content and shop
// server: its own expectations check each step (the figure box out of the item box, put, opened,
// its figure put beside it and back into the box, a chair thrown away and its copy back in
// the stock); the log shows that the box opened and closed as a person would see it.
namespace pel::testing {
namespace {

TEST(CollectorSession, TheTourTakesAFigureOutOfItsBoxAndPutsEverythingBack) {
    ContentSite site(PELMORAS_CONTENT_DIR);
    TempDir run;
    const ProgramRun played =
        playSession(PELMORAS_PROGRAM, PELMORAS_COLLECTOR_SESSION, site, run.path());
    ASSERT_EQ(played.exitCode, 0) << played.out << played.err;

    // The tour's key frames, as docs/images/collector-tour.png shows them.
    for (const char* frame : {"tour-1-item-box.png", "tour-6-open.png", "tour-7-figure.png"}) {
        EXPECT_GT(std::filesystem::file_size(run / "frames" / frame), 1000u) << frame;
    }
    const std::string log = fileText(run / "app.log");
    EXPECT_NE(log.find("mProgress 3"), std::string::npos) << "the put-down box was tapped open";
    EXPECT_EQ(log.find("[error]"), std::string::npos) << log;
}

}  // namespace
}  // namespace pel::testing
