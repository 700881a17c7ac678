#include "engine/device/device.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "engine/core/world.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace pel {
namespace {

TEST(Device, OpensOnlyWebAddresses) {
    struct Case {
        const char* address;
        bool opened;
    };
    const Case cases[] = {
        {"https://pelmoras.example/howto", true},
        {"HTTP://pelmoras.example", true},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"https://", false},
        {"https:///path", false},
        {"https://a.example/x y", false},
        {"https://a.example/\r\nX", false},
        {"", false},
        {"intent://scan", false},
    };
    World world;
    Device& device = world.service<Device>();
    std::vector<std::string> handedOver;
    device.setAddressOpener([&](const std::string& a) { handedOver.push_back(a); });
    testing::LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(device.openAddress(c.address), c.opened);
    }
    EXPECT_EQ(handedOver, (std::vector<std::string>{"https://pelmoras.example/howto",
                                                    "HTTP://pelmoras.example"}));
    EXPECT_EQ(device.openedAddresses(), handedOver);
    EXPECT_TRUE(log.contains("only http and https addresses are opened"));
}

// Headless: the address is recorded and logged, and nothing is started.
TEST(Device, HeadlessRunsOnlyLogTheAddress) {
    World world;
    testing::LogCapture log;
    EXPECT_TRUE(world.service<Device>().openAddress("https://pelmoras.example/faq"));
    EXPECT_TRUE(log.contains("Opening https://pelmoras.example/faq in the browser"));
}

// A fake opener in place of xdg-open writes out the arguments it got. Shell syntax in the
// address must arrive as one argument and run nothing.
TEST(Device, DesktopOpenerGetsTheAddressAsItsOneArgumentWithoutAShell) {
    testing::TempDir dir;
    const std::filesystem::path opener = dir / "fake-opener";
    const std::filesystem::path seen = dir / "seen.txt";
    {
        std::ofstream script(opener);
        script << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"" << seen.string() << ".tmp\"\nmv \""
               << seen.string() << ".tmp\" \"" << seen.string() << "\"\n";
    }
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    World world;
    Device& device = world.service<Device>();
    std::vector<std::string> failures;
    device.setAddressOpener([&](const std::string& address) {
        if (auto launched = launchOpener(opener.string(), address); !launched) {
            failures.push_back(launched.error().message);
        }
    });
    const std::string address =
        "https://a.example/?q=1&x=$(touch${IFS}" + (dir / "pwned").string() + ");y=`id`|z";
    ASSERT_TRUE(device.openAddress(address));
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(seen) && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream in(seen);
    std::string count;
    std::string argument;
    std::getline(in, count);
    std::getline(in, argument);
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(count, "1");
    EXPECT_EQ(argument, address);
    EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
}

TEST(Device, OpenerThatCannotStartIsAnErrorWithItsName) {
    testing::LogCapture log;
    Result<void> launched = launchOpener("/nonexistent/opener", "https://a.example/");
    ASSERT_FALSE(launched.ok());
    EXPECT_NE(launched.error().message.find("/nonexistent/opener"), std::string::npos);
    EXPECT_TRUE(log.contains("Cannot start /nonexistent/opener"));
}

// An opener that starts but cannot open the address (xdg-open without a browser) is told to
// whoever started it, so the window can show it.
TEST(Device, AnOpenerThatFailsReportsWhy) {
    // Shared: the reaping thread may outlive a failed wait.
    auto reason = std::make_shared<std::promise<std::string>>();
    auto told = reason->get_future();
    ASSERT_TRUE(launchOpener("false", "https://a.example/", [reason](const std::string& why) {
                    reason->set_value(why);
                }).ok());
    ASSERT_EQ(told.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(told.get(), "false ended with 1");
}

TEST(Device, VersionComesFromTheBuildAndIsSettable) {
    World world;
    Device& device = world.service<Device>();
    EXPECT_GT(device.versionCode(), 0);
    EXPECT_FALSE(device.versionName().empty());
    device.setVersion(121, "1.2.1");
    EXPECT_EQ(device.versionCode(), 121);
}

}  // namespace
}  // namespace pel
