#include <gtest/gtest.h>

#include <string>

#include "tests/support/file_text.h"
#include "tests/support/session_play.h"
#include "tests/support/temp_dir.h"

// A figure speaks two lines of its voice list, played by the program against a local content and
// shop server; the session's own expectations check the list, the playing marks and the mouth.
namespace pel::testing {
namespace {

TEST(VoiceSession, TheFigureSpeaksItsFreeAndOwnedLinesAndGetsItsMouthBack) {
    ContentSite site(PELMORAS_CONTENT_DIR);
    TempDir run;
    const ProgramRun played =
        playSession(PELMORAS_PROGRAM, PELMORAS_VOICE_SESSION, site, run.path());
    ASSERT_EQ(played.exitCode, 0) << played.out << played.err;
    const std::string log = fileText(run / "app.log");
    EXPECT_NE(log.find("csvDatas.Count 8"), std::string::npos) << "four free, four owned lines";
    EXPECT_EQ(log.find("[error]"), std::string::npos) << log;
}

TEST(VoiceSession, AnAccountWithoutTheVoiceGroupHearsOnlyTheFreeLines) {
    ContentSite site(PELMORAS_CONTENT_DIR);
    TempDir run;
    const ProgramRun played = playSession(
        PELMORAS_PROGRAM, std::string(PELMORAS_SESSIONS_DIR) + "/voice-guest.session", site,
        run.path());
    ASSERT_EQ(played.exitCode, 0) << played.out << played.err;
    EXPECT_NE(fileText(run / "app.log").find("csvDatas.Count 4"), std::string::npos);
}

}  // namespace
}  // namespace pel::testing
