#include "engine/storage/large_buffer.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/mman.h>

namespace pel {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Below this a block is an ordinary allocation; above it, rounding up to whole huge pages
// wastes little.
constexpr std::size_t kHugePageThreshold = std::size_t{4} << 20;

std::uint8_t* allocateBlock(std::size_t size) {
    if (size == 0) {
        return nullptr;
    }
    void* block = nullptr;
    if (size >= kHugePageThreshold) {
        const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
        block = std::aligned_alloc(kHugePage, rounded);
        if (block != nullptr) {
            // Only advice: without huge pages the block works the same, just slower to fill.
            ::madvise(block, rounded, MADV_HUGEPAGE);
        }
    } else {
        block = std::malloc(size);
    }
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return static_cast<std::uint8_t*>(block);
}

}  // namespace

void LargeBuffer::Free::operator()(std::uint8_t* block) const {
    std::free(block);
}

LargeBuffer::LargeBuffer(std::size_t size)
    : mBlock(allocateBlock(size)), mSize(size), mCapacity(size) {}

void LargeBuffer::resize(std::size_t size) {
    if (size > mCapacity) {
        LargeBuffer grown(size);
        if (mSize > 0) {
            std::memcpy(grown.data(), data(), mSize);
        }
        *this = std::move(grown);
        return;
    }
    mSize = size;
}

}  // namespace pel
