/*
 * Checks that a moment is written as fourteen digits, year first and seconds last, in the local
 * zone set for each case.
 */
#include "engine/storage/local_time.h"

#include <string>

#include <gtest/gtest.h>

#include "tests/support/time_zone.h"

namespace pel {
namespace {

struct StampCase {
    const char* zone;
    std::int64_t secondsSinceEpoch;
    std::int64_t extraMilliseconds;
    const char* expected;
};

class LocalStamp : public ::testing::TestWithParam<StampCase> {};

TEST_P(LocalStamp, FormatsFourteenDigitsInTheLocalZone) {
    const StampCase& c = GetParam();
    // Has to be in place before formatting, which reads the local zone.
    testing::TimeZone zone(c.zone);
    const auto moment = std::chrono::system_clock::time_point(
        std::chrono::seconds(c.secondsSinceEpoch) + std::chrono::milliseconds(c.extraMilliseconds));
    const std::string stamp = formatLocalStamp(moment);
    EXPECT_EQ(stamp, c.expected);
    EXPECT_EQ(stamp.size(), 14u);
    EXPECT_EQ(stamp.find_first_not_of("0123456789"), std::string::npos);
}

// In this zone notation the sign is reversed, so JST-9 lies nine hours ahead of UTC: 23:59:58 on
// 29 February becomes 08:59:58 on 1 March. The last case is one second before 2024.
INSTANTIATE_TEST_SUITE_P(
    Moments, LocalStamp,
    ::testing::Values(StampCase{"UTC", 0, 0, "19700101000000"},
                      // 2024-02-29 23:59:58.999 UTC: fractions are cut, not rounded.
                      StampCase{"UTC", 1709251198, 999, "20240229235958"},
                      // The same moment nine hours east is the next day.
                      StampCase{"JST-9", 1709251198, 0, "20240301085958"},
                      StampCase{"UTC", 1704067199, 0, "20231231235959"}));

}  // namespace
}  // namespace pel
