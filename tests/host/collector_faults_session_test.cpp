#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/file_text.h"
#include "tests/support/session_play.h"
#include "tests/support/temp_dir.h"

// A collector's paths through faults of the standard mode, played by the program against a
// local content and shop server; each session's own expectations check the outcome.
namespace pel::testing {
namespace {

ProgramRun playFaultSession(const char* name, const TempDir& run) {
    ContentSite site(PELMORAS_CONTENT_DIR);
    const std::filesystem::path session = std::filesystem::path(PELMORAS_SESSIONS_DIR) / name;
    return playSession(PELMORAS_PROGRAM, session.string(), site, run.path());
}

TEST(CollectorFaultsSession, TheScenesOwnBoxOpensAndATwinStillOpensAfterItsCopyIsThrownAway) {
    TempDir run;
    const ProgramRun played = playFaultSession("box-twins.session", run);
    ASSERT_EQ(played.exitCode, 0) << played.out << played.err;
    const std::string log = fileText(run / "app.log");
    EXPECT_EQ(log.find("[error]"), std::string::npos) << log;
    EXPECT_EQ(log.find("Notice:"), std::string::npos) << "no opening failed";
}

TEST(CollectorFaultsSession, TheDisplayStandIsTakenOutOfTheItemBoxAndPutDown) {
    TempDir run;
    const ProgramRun played = playFaultSession("display-stand.session", run);
    ASSERT_EQ(played.exitCode, 0) << played.out << played.err;
    EXPECT_EQ(fileText(run / "app.log").find("[error]"), std::string::npos);
}

}  // namespace
}  // namespace pel::testing
