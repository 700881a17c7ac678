#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/storage/file_io.h"
#include "tests/support/file_text.h"
#include "tests/support/session_play.h"
#include "tests/support/temp_dir.h"

// A new user's first run through every screen of the app, played by the program against a
// local content and shop server and drawn offscreen: the download, the splash, the title signed
// out and in, the sign-in window, the maintenance alert and the standard mode's guidance panel.
// With PELMORAS_SCREENS_PICTURES set, the frames are copied there (that is how the docs'
// picture of the screens is made).
namespace pel::testing {
namespace {

namespace fs = std::filesystem;

TEST(ScreensSession, EveryScreenOfAFirstRunIsReachedAndDrawn) {
    ContentSite site(PELMORAS_CONTENT_DIR);
    TempDir run;
    // The session names the maintenance bundle where a build puts it.
    std::string session = fileText(PELMORAS_SCREENS_SESSION);
    const std::string shipped = "build/content/";
    const std::string here = std::string(PELMORAS_CONTENT_DIR) + "/";
    for (std::size_t at = session.find(shipped); at != std::string::npos;
         at = session.find(shipped, at + here.size())) {
        session.replace(at, shipped.size(), here);
    }
    const fs::path script = run / "screens.session";
    ASSERT_TRUE(writeFileAtomic(script, session).ok());
    const ProgramRun played = playSession(PELMORAS_PROGRAM, script.string(), site, run.path());
    ASSERT_EQ(played.exitCode, 0) << played.out << played.err;

    const char* keep = std::getenv("PELMORAS_SCREENS_PICTURES");
    for (const char* frame :
         {"screen-download.png", "screen-splash.png", "screen-title.png", "screen-sign-in.png",
          "screen-signed-in.png", "screen-maintenance.png", "screen-panel.png"}) {
        const fs::path file = run / "frames" / frame;
        ASSERT_TRUE(fs::exists(file)) << frame;
        EXPECT_GT(fs::file_size(file), 1000u) << frame;
        if (keep != nullptr) {
            fs::copy_file(file, fs::path(keep) / frame, fs::copy_options::overwrite_existing);
        }
    }
    EXPECT_EQ(fileText(run / "app.log").find("[error]"), std::string::npos);
}

}  // namespace
}  // namespace pel::testing
