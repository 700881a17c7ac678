#include "engine/secret/secret.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include <sodium.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace pel {

namespace detail {

void* allocateGuarded(std::size_t bytes) {
    static const bool ready = sodium_init() >= 0;
    void* block = ready ? sodium_malloc(std::max<std::size_t>(bytes, 1)) : nullptr;
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    // sodium_malloc locks the block; keeping it out of core dumps is asked for here as well,
    // whatever the library version does.
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(block) / page * page;
    const auto end = reinterpret_cast<std::uintptr_t>(block) + std::max<std::size_t>(bytes, 1);
    ::madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTDUMP);
    return block;
}

void freeGuarded(void* block) {
    sodium_free(block);  // wipes it first
}

}  // namespace detail

Secret::Secret(const char* text) : Secret(std::string_view(text)) {}

Secret::Secret(std::string_view text) {
    if (text.empty()) {
        return;
    }
    mData = static_cast<char*>(detail::allocateGuarded(text.size()));
    mSize = text.size();
    std::memcpy(mData, text.data(), text.size());
}

Secret::Secret(const std::string& text) : Secret(std::string_view(text)) {}

Secret::Secret(std::string&& text) : Secret(std::string_view(text)) {
    wipe(text);
}

Secret::~Secret() {
    if (mData != nullptr) {
        detail::freeGuarded(mData);
    }
}

Secret::Secret(Secret&& other) noexcept : mData(other.mData), mSize(other.mSize) {
    other.mData = nullptr;
    other.mSize = 0;
}

Secret& Secret::operator=(Secret&& other) noexcept {
    if (this != &other) {
        if (mData != nullptr) {
            detail::freeGuarded(mData);
        }
        mData = other.mData;
        mSize = other.mSize;
        other.mData = nullptr;
        other.mSize = 0;
    }
    return *this;
}

Secret Secret::ofSize(std::size_t size) {
    Secret secret;
    if (size > 0) {
        secret.mData = static_cast<char*>(detail::allocateGuarded(size));
        secret.mSize = size;
        sodium_memzero(secret.mData, size);
    }
    return secret;
}

bool operator==(const Secret& secret, std::string_view text) {
    return secret.mSize == text.size() &&
           (text.empty() || sodium_memcmp(secret.mData, text.data(), text.size()) == 0);
}

void wipeBytes(void* bytes, std::size_t size) {
    sodium_memzero(bytes, size);
}

void wipe(std::string& text) {
    // The whole buffer: a shorter text leaves older bytes behind its end.
    wipeBytes(text.data(), text.capacity());
    text.clear();
}

Result<void> forbidMemoryDumps() {
    const rlimit none{0, 0};
    if (::setrlimit(RLIMIT_CORE, &none) != 0) {
        return Error{std::string("cannot turn core dumps off: ") + std::strerror(errno)};
    }
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
        return Error{std::string("cannot mark the process not dumpable: ") + std::strerror(errno)};
    }
    return {};
}

}  // namespace pel
