#include <gtest/gtest.h>

#include "app/capture/android_file_manajer.h"
#include "app/capture/tick_count.h"
#include "engine/core/world.h"
#include "engine/device/device.h"
#include "tests/support/log_capture.h"
#include "tests/support/time_zone.h"

namespace pel::testing {
namespace {

using namespace std::chrono;

// The tick count is local time: these cases run in UTC.
class UtcTest : public ::testing::Test {
    TimeZone mUtc{"UTC"};
};

TEST_F(UtcTest, TickCountsFromYearOneInHundredNanoseconds) {
    struct Case {
        system_clock::time_point moment;
        std::int64_t ticks;
    };
    const Case cases[] = {
        // The Unix epoch as a tick count.
        {system_clock::time_point{}, 621355968000000000},
        {system_clock::time_point{} + nanoseconds(1'234'567'899), 621355968012345678},
        // 2024-01-02 09:05:03.007: a leap year, after its end of February is not reached.
        {system_clock::time_point{} + seconds(1704186303) + milliseconds(7), 638397831030070000},
        // 2024-03-01 00:00:00: after the leap day.
        {system_clock::time_point{} + seconds(1709251200), 638448480000000000},
        // 2000-03-01: a leap year of the 400 rule.
        {system_clock::time_point{} + seconds(951868800), 630874656000000000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(app::localTickCount(c.moment), c.ticks)
            << duration_cast<seconds>(c.moment.time_since_epoch()).count();
    }
}

TEST_F(UtcTest, TickCountFollowsTheLocalZone) {
    ::setenv("TZ", "JST-9", 1);
    ::tzset();
    EXPECT_EQ(app::localTickCount(system_clock::time_point{}),
              621355968000000000 + 9LL * 3600 * 10'000'000);
}

TEST(StoragePath, SplitsAtBothSeparatorsKeepingEmptyParts) {
    struct Case {
        const char* path;
        std::vector<std::string> parts;
    };
    const Case cases[] = {
        {"/storage/1234-ABCD/Android/data/app/files", {"/storage/1234-ABCD", "data/app/files"}},
        {"/storage/sdcardクギリ/mnt/extAndroid/", {"/storage/sdcard", "/mnt/extAndroid/"}},
        {"/Android//Android/", {"", "", ""}},
        {"no separator", {"no separator"}},
        {"", {""}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(app::splitStoragePath(c.path), c.parts) << c.path;
    }
}

TEST(StoragePath, TheFileManagerAnswersFromTheDevice) {
    World world;
    Device& device = world.service<Device>();
    device.setGalleryFolder("/photos/DCIM/");
    device.setApiLevel(33);
    auto* manager = world.createObject("Files")->addComponent<app::AndroidFileManajer>();
    LogCapture log;
    EXPECT_EQ(manager->GetDCIMPath(), "/photos/DCIM");
    EXPECT_TRUE(manager->GetSDPath().empty()) << "no memory card";
    EXPECT_TRUE(log.contains("BrelBrel:apiLevel=33"));
    EXPECT_FALSE(log.contains("BrelBrel:result[0]:"));

    device.setSdCardStoragePaths({"/storage/AB12/Android/data/x", "/storage/other"});
    EXPECT_EQ(manager->GetSDPath(), (std::vector<std::string>{"/storage/AB12", "data/x"}));
    EXPECT_TRUE(log.contains("BrelBrel:result[0]:/storage/AB12/Android/data/x"));
    EXPECT_TRUE(log.contains("BrelBrel:parts[0]:/storage/AB12"));
    EXPECT_TRUE(log.contains("BrelBrel:parts[1]:data/x"));
    EXPECT_EQ(manager->GetApiLevel(), 33);
}

}  // namespace
}  // namespace pel::testing
