#pragma once

#include <atomic>
#include <cstddef>

namespace pel::detail {

// Small dense numbers for C++ classes, one series per use (Series is a tag), given out on first
// use: an index into a table instead of a hash of the type's name.
template <class Series>
std::size_t nextTypeSlot() {
    static std::atomic<std::size_t> next{0};
    return next.fetch_add(1, std::memory_order_relaxed);
}

template <class Series, class T>
std::size_t typeSlot() {
    static const std::size_t slot = nextTypeSlot<Series>();
    return slot;
}

}  // namespace pel::detail
