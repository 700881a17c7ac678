#include "engine/core/memory_budget.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

namespace pel {

Result<void> MemoryBudget::reserve(std::size_t count, std::size_t elementBytes,
                                   std::string_view what) {
    const std::size_t left = mLimit - mUsed;
    if (elementBytes != 0 && count > left / elementBytes) {
        const bool overflows = count > std::numeric_limits<std::size_t>::max() / elementBytes;
        return Error{fmt::format("{} would take {}, more than the {} left of a memory budget of {}",
                                 what,
                                 overflows ? std::string("more than the address space")
                                           : formatBytes(count * elementBytes),
                                 formatBytes(left), formatBytes(mLimit))};
    }
    mUsed += count * elementBytes;
    return {};
}

void MemoryBudget::release(std::size_t bytes) {
    mUsed -= std::min(bytes, mUsed);
}

Result<void> ScratchMemory::reserve(std::size_t count, std::size_t elementBytes,
                                    std::string_view what) {
    if (auto reserved = mBudget.reserve(count, elementBytes, what); !reserved) {
        return reserved;
    }
    mBytes += count * elementBytes;
    return {};
}

std::string formatBytes(std::size_t bytes) {
    if (bytes < 1024) {
        return fmt::format("{} bytes", bytes);
    }
    const double b = static_cast<double>(bytes);
    if (bytes < (std::size_t{1} << 20)) {
        return fmt::format("{:.1f} KiB", b / 1024);
    }
    if (bytes < (std::size_t{1} << 30)) {
        return fmt::format("{:.1f} MiB", b / (1 << 20));
    }
    return fmt::format("{:.1f} GiB", b / (1 << 30));
}

}  // namespace pel
