#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "engine/core/result.h"

namespace pel {

// Bytes that loaders of content may make the app hold, charged before they are allocated: a
// loader reserves what it is about to allocate, and a reservation that does not fit is refused
// with what asked for it, so nothing too large is ever allocated.
class MemoryBudget {
public:
    // `used` bytes of it already taken (by what others hold).
    explicit MemoryBudget(std::size_t limit, std::size_t used = 0)
        : mLimit(limit), mUsed(std::min(used, limit)) {}

    // `count` elements of `elementBytes` each; refused (nothing reserved) when they do not fit
    // in what is left. Never overflows, whatever the count.
    Result<void> reserve(std::size_t count, std::size_t elementBytes, std::string_view what);
    Result<void> reserve(std::size_t bytes, std::string_view what) {
        return reserve(bytes, 1, what);
    }
    // Hands back bytes reserved earlier.
    void release(std::size_t bytes);

    std::size_t limit() const { return mLimit; }
    std::size_t used() const { return mUsed; }

private:
    std::size_t mLimit;
    std::size_t mUsed = 0;
};

// Memory a loader holds only while it works (a decoder's buffers): reserved in a budget and
// handed back when this goes out of scope.
class ScratchMemory {
public:
    explicit ScratchMemory(MemoryBudget& budget) : mBudget(budget) {}
    ScratchMemory(const ScratchMemory&) = delete;
    ScratchMemory& operator=(const ScratchMemory&) = delete;
    ~ScratchMemory() { mBudget.release(mBytes); }

    Result<void> reserve(std::size_t count, std::size_t elementBytes, std::string_view what);

private:
    MemoryBudget& mBudget;
    std::size_t mBytes = 0;
};

// "512 bytes", "12.5 KiB", "256.0 MiB", "2.0 GiB".
std::string formatBytes(std::size_t bytes);

}  // namespace pel
