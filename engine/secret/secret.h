#pragma once

#include <cstddef>
#include <limits>
#include <new>
#include <string>
#include <string_view>

#include "engine/core/result.h"

// Secrets (the sign-in password) outside plain memory: each lives in its own block of
// libsodium's guarded memory (guard pages around it, locked out of swap, left out of core
// dumps) and is wiped when freed.
namespace pel {

namespace detail {
void* allocateGuarded(std::size_t bytes);
void freeGuarded(void* block);
}  // namespace detail

class Secret {
public:
    Secret() = default;
    // Copies the text into guarded memory; a string handed over as an rvalue is wiped after.
    Secret(const char* text);
    Secret(std::string_view text);
    Secret(const std::string& text);
    Secret(std::string&& text);
    ~Secret();
    Secret(Secret&& other) noexcept;
    Secret& operator=(Secret&& other) noexcept;
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;

    // `size` zero bytes, to be written through data(), so that nothing passes plain memory.
    static Secret ofSize(std::size_t size);
    // Copies are explicit: each is one more block to account for.
    Secret clone() const { return Secret(view()); }

    std::string_view view() const { return {mData, mSize}; }
    char* data() { return mData; }
    std::size_t size() const { return mSize; }
    bool empty() const { return mSize == 0; }

    // In time that depends on the lengths only.
    friend bool operator==(const Secret& secret, std::string_view text);

private:
    char* mData = nullptr;
    std::size_t mSize = 0;
};

// For containers of secret bytes: every block is guarded memory, wiped when freed.
template <class T>
struct GuardedAllocator {
    using value_type = T;
    GuardedAllocator() = default;
    template <class U>
    GuardedAllocator(const GuardedAllocator<U>&) {}
    T* allocate(std::size_t n) {
        if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) {
            throw std::bad_array_new_length();
        }
        return static_cast<T*>(detail::allocateGuarded(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t) { detail::freeGuarded(p); }
    template <class U>
    bool operator==(const GuardedAllocator<U>&) const {
        return true;
    }
};

// Overwrites bytes in a way the compiler does not drop as a dead store.
void wipeBytes(void* bytes, std::size_t size);
// Overwrites every byte a plain string holds, spare capacity included, and empties it.
void wipe(std::string& text);

// For the shipped program: no core dumps, and no other process of the user may attach to
// this one or read its memory.
Result<void> forbidMemoryDumps();

}  // namespace pel
