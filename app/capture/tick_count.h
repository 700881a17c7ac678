#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

namespace pel::app {

// The moment as local date and time, counted in 100-nanosecond intervals since
// 0001-01-01 00:00:00 (photo file names carry it).
std::int64_t localTickCount(std::chrono::system_clock::time_point moment);

// "ScreenShot" + tick count + ".png" for a photo taken at `moment` into `folder`: at least one
// tick after `lastTick` and free in the folder, so photos faster than the clock (or after it
// went back) never replace one another. `lastTick` becomes the tick used.
std::string photoFileName(const std::filesystem::path& folder,
                          std::chrono::system_clock::time_point moment, std::int64_t& lastTick);

}  // namespace pel::app
