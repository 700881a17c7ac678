#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/storage/file_io.h"
#include "tests/support/file_text.h"
#include "tests/support/session_play.h"
#include "tests/support/shipped_session.h"
#include "tests/support/temp_dir.h"

// Headless runs draw only the frames they write. Whether a frame is drawn must not change what
// the app does: a shipped session played without capture and with some frames drawn logs the
// same scene state at the end of every frame.
namespace pel::testing {
namespace {

namespace fs = std::filesystem;

struct SessionCase {
    const char* name;
    const char* session;
    const char* scene;
    // The drawn run writes every Nth frame: about ten over the session.
    const char* captureEvery;
};

void PrintTo(const SessionCase& test, std::ostream* out) {
    *out << test.session;
}

// The session pointed at this build, without its `capture` steps (a run without frames has
// nothing to capture; both runs play the same steps).
fs::path playable(const SessionCase& test, const fs::path& scratch) {
    auto text = readTextFile(fs::path(PELMORAS_SOURCE_DIR) / "data/scripts" / test.session);
    EXPECT_TRUE(text) << test.session;
    std::istringstream lines(pointedAtBuild(text ? *text : std::string(), PELMORAS_BINARY_DIR));
    std::string script;
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("capture ")) {
            script += line + "\n";
        }
    }
    const fs::path file = scratch / test.session;
    EXPECT_TRUE(writeFileAtomic(file, std::string_view(script)));
    return file;
}

struct Played {
    std::vector<std::string> states;
    int framesWritten = 0;
};

Played play(const SessionCase& test, const fs::path& script, const ContentSite& site,
            const fs::path& run, bool drawSome) {
    std::vector<std::string> args{"--headless",
                                  "--scene",
                                  test.scene,
                                  "--script",
                                  script.string(),
                                  "--log-state-every",
                                  "1",
                                  "--content-url",
                                  site.baseUrl(),
                                  "--ca-file",
                                  TestCertificates::primary().caFile.string(),
                                  "--data-dir",
                                  (run / "data").string(),
                                  "--gallery-dir",
                                  (run / "gallery").string(),
                                  "--log",
                                  (run / "app.log").string()};
    if (drawSome) {
        args.insert(args.end(), {"--capture-dir", (run / "frames").string(), "--capture-every",
                                 test.captureEvery});
    }
    fs::create_directories(run);
    const ProgramRun program = runProgram(PELMORAS_PROGRAM, args, run);
    EXPECT_EQ(program.exitCode, 0) << fileText(run / "app.log");
    Played played;
    static const std::regex kState(R"(State at frame \d+: [0-9a-f]{16})");
    const std::string log = fileText(run / "app.log");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), kState);
         it != std::sregex_iterator(); ++it) {
        played.states.push_back(it->str());
    }
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(run / "frames", error)) {
        played.framesWritten += entry.path().extension() == ".png" ? 1 : 0;
    }
    return played;
}

class DrawnFramesTest : public ::testing::TestWithParam<SessionCase> {};

TEST_P(DrawnFramesTest, TheSessionRunsTheSameWhetherItsFramesAreDrawnOrNot) {
    ContentSite site(PELMORAS_CONTENT_DIR);
    TempDir scratch;
    const fs::path script = playable(GetParam(), scratch.path());
    const Played undrawn = play(GetParam(), script, site, scratch / "undrawn", false);
    const Played drawn = play(GetParam(), script, site, scratch / "drawn", true);

    ASSERT_GT(undrawn.states.size(), 300u);
    EXPECT_GE(drawn.framesWritten, 8);
    EXPECT_EQ(undrawn.framesWritten, 0);
    // The state moves on through the session, so a digest that missed it would show.
    EXPECT_GT(std::set<std::string>(undrawn.states.begin(), undrawn.states.end()).size(),
              undrawn.states.size() / 4);
    ASSERT_EQ(undrawn.states.size(), drawn.states.size());
    for (std::size_t i = 0; i < undrawn.states.size(); ++i) {
        ASSERT_EQ(undrawn.states[i], drawn.states[i]) << "the first frame that differs";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, DrawnFramesTest,
    ::testing::Values(SessionCase{"CatchAndPut", "catch-put.session", "Boot", "400"},
                      SessionCase{"Pose", "pose.session", "PoseStudio", "20"}),
    [](const ::testing::TestParamInfo<SessionCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace pel::testing
