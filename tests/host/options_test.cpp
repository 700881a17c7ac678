#include "host/options.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/keys.h"

namespace pel::testing {
namespace {

host::ParseOutcome parse(std::vector<std::string> args) {
    args.insert(args.begin(), "pelmoras");
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    return host::parseOptions(static_cast<int>(argv.size()), argv.data());
}

TEST(OptionsTest, HelpListsEveryKeyOfTheWindow) {
    const host::ParseOutcome help = parse({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_FALSE(help.options);
    EXPECT_NE(help.message.find("--window-width"), std::string::npos);
    EXPECT_NE(help.message.find(std::string(host::keyHelp())), std::string::npos);
    for (const char* key : {"W A S D", "R F", "I K", "J L", "F1", "Esc", "Ctrl + drag",
                            "right drag", "Shift + keys", "H  "}) {
        EXPECT_NE(host::keyHelp().find(key), std::string::npos) << key;
    }
    EXPECT_NE(host::keyHelp().find(std::string(host::kTurnKey) + ": landscape"), std::string::npos);
}

// The README's key list is the one --help and F1 show, line for line.
TEST(OptionsTest, TheReadmeListsTheSameKeys) {
    std::ifstream in(std::filesystem::path(PELMORAS_SOURCE_DIR) / "README.md");
    std::stringstream text;
    text << in.rdbuf();
    const std::string readme = text.str();
    const std::size_t section = readme.find("## The window");
    ASSERT_NE(section, std::string::npos);
    const std::size_t open = readme.find("```\n", section);
    ASSERT_NE(open, std::string::npos);
    const std::size_t close = readme.find("\n```", open + 4);
    ASSERT_NE(close, std::string::npos);
    EXPECT_EQ(readme.substr(open + 4, close - open - 4), host::keyHelp());
}

TEST(OptionsTest, HeadlessRunsTakeTheScreenSizeOnlyWhenGiven) {
    struct Case {
        std::vector<std::string> args;
        bool given;
        int width;
        int height;
    };
    const Case cases[] = {
        {{"--headless"}, false, 540, 960},
        {{"--headless", "--window-width", "720"}, true, 720, 960},
        {{"--window-height", "1280", "--window-width", "720"}, true, 720, 1280},
    };
    for (const Case& c : cases) {
        const host::ParseOutcome parsed = parse(c.args);
        ASSERT_TRUE(parsed.options) << parsed.message;
        EXPECT_EQ(parsed.options->windowSizeGiven, c.given);
        EXPECT_EQ(parsed.options->windowWidth, c.width);
        EXPECT_EQ(parsed.options->windowHeight, c.height);
    }
    EXPECT_NE(parse({"--window-width", "10"}).exitCode, 0) << "too small a window";
}

TEST(OptionsTest, NumbersMustBeFiniteAndInRange) {
    const std::vector<std::string> refused[] = {
        {"--frame-step", "nan"},        {"--frame-step", "inf"},
        {"--seconds", "nan"},           {"--seconds", "-1"},
        {"--network-latency", "nan"},   {"--network-speed", "inf"},
        {"--network-latency", "1e300"}, {"--frames", "-3"},
        {"--log-state-every", "0"},     {"--log-state-every", "x"},
    };
    for (const auto& args : refused) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        const host::ParseOutcome parsed = parse(args);
        EXPECT_FALSE(parsed.options);
        EXPECT_NE(parsed.exitCode, 0);
    }
    const host::ParseOutcome fine = parse({"--frame-step", "0.02", "--seconds", "5"});
    ASSERT_TRUE(fine.options) << fine.message;
    EXPECT_FLOAT_EQ(fine.options->frameStep, 0.02f);
}

}  // namespace
}  // namespace pel::testing
