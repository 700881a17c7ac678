#include "tests/support/freed_text_probe.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace pel::testing {
namespace {

// Plain statics: the probe itself must not allocate through the operators it replaces.
constexpr std::size_t kMaxWatched = 256;
char gWatched[kMaxWatched];
std::size_t gWatchedSize = 0;
thread_local bool tWatching = false;
std::atomic<int> gUnwiped{0};

void* allocate(std::size_t size) {
    if (void* block = std::malloc(size == 0 ? 1 : size)) {
        return block;
    }
    throw std::bad_alloc();
}

void release(void* block) noexcept {
    if (block != nullptr && tWatching && gWatchedSize > 0 &&
        memmem(block, malloc_usable_size(block), gWatched, gWatchedSize) != nullptr) {
        ++gUnwiped;
    }
    std::free(block);
}

}  // namespace

FreedTextProbe::FreedTextProbe(std::string_view text) {
    gWatchedSize = std::min(text.size(), kMaxWatched);
    std::memcpy(gWatched, text.data(), gWatchedSize);
    gUnwiped = 0;
    tWatching = true;
}

FreedTextProbe::~FreedTextProbe() {
    tWatching = false;
    std::memset(gWatched, 0, sizeof gWatched);
    gWatchedSize = 0;
}

int FreedTextProbe::unwipedCopies() const {
    return gUnwiped.load();
}

}  // namespace pel::testing

void* operator new(std::size_t size) {
    return pel::testing::allocate(size);
}
void* operator new[](std::size_t size) {
    return pel::testing::allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* block) noexcept {
    pel::testing::release(block);
}
void operator delete[](void* block) noexcept {
    pel::testing::release(block);
}
void operator delete(void* block, std::size_t) noexcept {
    pel::testing::release(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    pel::testing::release(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    pel::testing::release(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    pel::testing::release(block);
}
