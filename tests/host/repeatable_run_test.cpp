#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/server/server_fixture.h"
#include "tests/support/content_site.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_dir.h"

namespace pel::testing {
namespace {

namespace fs = std::filesystem;

// Every captured frame by name.
std::map<std::string, std::string> frames(const fs::path& folder) {
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        found[entry.path().filename().string()] = fileText(entry.path());
    }
    return found;
}

// The system content's progress lines ("37% 2/4") in the order logged.
std::vector<std::string> progressLines(const std::string& log) {
    static const std::regex kLine(R"((\d+)% (\d)/4)");
    std::vector<std::string> lines;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), kLine);
         it != std::sregex_iterator(); ++it) {
        lines.push_back(it->str());
    }
    return lines;
}

// One headless play of the demo session as a fresh install, every 32nd frame captured.
struct Session {
    std::map<std::string, std::string> frames;
    std::string log;
};

Session play(const ContentSite& site, const std::string& extraArguments = {}) {
    TempDir data;
    const std::string command = fmt::format(
        "'{}' --headless --script '{}' --capture-dir '{}' --capture-every 32 --content-url '{}' "
        "--ca-file '{}' --data-dir '{}' --gallery-dir '{}' --log '{}' {} >'{}' 2>&1",
        PELMORAS_PROGRAM, PELMORAS_DEMO_SESSION, (data / "frames").string(), site.baseUrl(),
        TestCertificates::primary().caFile.string(), (data / "data").string(),
        (data / "gallery").string(), (data / "app.log").string(), extraArguments,
        (data / "output.txt").string());
    const int status = std::system(command.c_str());
    EXPECT_EQ(status, 0) << fileText(data / "output.txt");
    Session run;
    run.log = fileText(data / "app.log");
    if (fs::is_directory(data / "frames")) {
        run.frames = frames(data / "frames");
    }
    return run;
}

void expectSameFrames(const Session& expected, const Session& actual) {
    ASSERT_FALSE(expected.frames.empty());
    std::vector<std::string> differing;
    for (const auto& [name, bytes] : expected.frames) {
        auto other = actual.frames.find(name);
        if (other == actual.frames.end() || other->second != bytes) {
            differing.push_back(name);
        }
    }
    EXPECT_EQ(expected.frames.size(), actual.frames.size());
    EXPECT_TRUE(differing.empty()) << differing.size() << " of " << expected.frames.size()
                                   << " frames differ, the first " << differing.front();
    EXPECT_EQ(progressLines(expected.log), progressLines(actual.log));
}

// System content, sign-in and a start, played twice, then once more with the server answering
// slowly: the frames depend on the script, the content and the simulated network only.
TEST(RepeatableRun, DemoSessionCapturesTheSameFramesEveryTimeAlsoFromASlowServer) {
    ContentSite site(PELMORAS_CONTENT_DIR);
    const Session first = play(site);
    const Session second = play(site);
    expectSameFrames(first, second);

    // The progress rises through every bundle in steps the simulated link sets.
    const std::vector<std::string> progress = progressLines(first.log);
    int intermediate = 0;
    int lastBundle = 0;
    int lastPercent = -1;
    for (const std::string& line : progress) {
        const int percent = std::stoi(line.substr(0, line.find('%')));
        const int bundle = line[line.find('/') - 1] - '0';
        ASSERT_GE(bundle, lastBundle) << line;
        if (bundle == lastBundle) {
            EXPECT_GE(percent, lastPercent) << line;
        }
        intermediate += percent > 0 && percent < 100 ? 1 : 0;
        lastBundle = bundle;
        lastPercent = percent;
    }
    EXPECT_EQ(lastBundle, 4);
    EXPECT_GE(intermediate, 4);

    site.restart(std::chrono::milliseconds(150));
    const auto started = std::chrono::steady_clock::now();
    const Session slow = play(site);
    EXPECT_GT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1500));
    expectSameFrames(first, slow);
}

// A slower simulated link stretches the download: the same script ends on a later frame.
TEST(RepeatableRun, TheSimulatedLinkSpeedSetsWhenTheDownloadsEnd) {
    ContentSite site(PELMORAS_CONTENT_DIR);
    const auto framesUntilScriptEnd = [](const Session& run) {
        static const std::regex kEnd(R"(Script passed after (\d+) frames)");
        std::smatch match;
        EXPECT_TRUE(std::regex_search(run.log, match, kEnd)) << run.log.substr(0, 2000);
        return match.empty() ? 0 : std::stoi(match[1].str());
    };
    const int fast = framesUntilScriptEnd(play(site, "--network-speed 0 --network-latency 0"));
    const int slow = framesUntilScriptEnd(play(site, "--network-speed 4"));
    EXPECT_GT(slow, fast + 64);
}

}  // namespace
}  // namespace pel::testing
