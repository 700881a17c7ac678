#pragma once

#include <chrono>
#include <cstdint>

namespace pel::app {

// The moment as local date and time, counted in 100-nanosecond intervals since
// 0001-01-01 00:00:00 (photo file names carry it).
std::int64_t localTickCount(std::chrono::system_clock::time_point moment);

}  // namespace pel::app
