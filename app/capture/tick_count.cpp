/*
 * Turns a moment into a local-time tick count and builds unused photo names from it. photoFileName
 * takes the clock's tick, raises it above the last one used, then steps past names already in the
 * folder.
 */
#include "app/capture/tick_count.h"

#include <algorithm>
#include <ctime>

namespace pel::app {
namespace {

// Days from 0001-01-01 to the given proleptic Gregorian date.
std::int64_t daysSinceYearOne(std::int64_t year, int month, int day) {
    // For 2024-03-01, y is 2023: 738395 + 505 - 20 + 5 + 59 gives 738944, and the leap day makes
    // it 738945.
    static constexpr int kBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const std::int64_t y = year - 1;
    std::int64_t days = y * 365 + y / 4 - y / 100 + y / 400 + kBeforeMonth[month - 1] + day - 1;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (leap && month > 2) {
        ++days;
    }
    return days;
}

}  // namespace

std::int64_t localTickCount(std::chrono::system_clock::time_point moment) {
    using namespace std::chrono;
    // floor rounds towards the past, so the sub-second part is never negative, even before 1970.
    const auto seconds = floor<std::chrono::seconds>(moment);
    const std::int64_t sub = duration_cast<nanoseconds>(moment - seconds).count() / 100;
    const std::time_t t = system_clock::to_time_t(seconds);
    std::tm local{};
    localtime_r(&t, &local);
    const std::int64_t days =
        daysSinceYearOne(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    const std::int64_t secs =
        days * 86400 + local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    return secs * 10'000'000 + sub;
}

std::string photoFileName(const std::filesystem::path& folder,
                          std::chrono::system_clock::time_point moment, std::int64_t& lastTick) {
    std::int64_t tick = std::max(localTickCount(moment), lastTick + 1);
    const auto name = [](std::int64_t t) { return "ScreenShot" + std::to_string(t) + ".png"; };
    std::error_code error;
    // With lastTick 100 and a clock at or behind it, 101 is tried first, then 102 if that file
    // exists. An error reads as "free" and ends the loop.
    while (std::filesystem::exists(folder / name(tick), error)) {
        ++tick;
    }
    lastTick = tick;
    return name(tick);
}

}  // namespace pel::app
