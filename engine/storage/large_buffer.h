#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace pel {

// A byte block for whole files and bundles that is never zero-filled: its bytes are
// unspecified until written. Blocks of several megabytes sit on huge pages where the system
// offers them, so first touching one costs a few page faults instead of thousands. Move-only.
class LargeBuffer {
public:
    LargeBuffer() = default;
    // Throws std::bad_alloc when there is no memory for it.
    explicit LargeBuffer(std::size_t size);

    std::uint8_t* data() { return mBlock.get(); }
    const std::uint8_t* data() const { return mBlock.get(); }
    std::size_t size() const { return mSize; }
    bool empty() const { return mSize == 0; }
    std::span<std::uint8_t> bytes() { return {data(), mSize}; }
    std::span<const std::uint8_t> bytes() const { return {data(), mSize}; }

    // Keeps the first min(size, new size) bytes; growing moves them to a new block.
    void resize(std::size_t size);

private:
    struct Free {
        void operator()(std::uint8_t* block) const;
    };
    std::unique_ptr<std::uint8_t, Free> mBlock;
    std::size_t mSize = 0;
    std::size_t mCapacity = 0;
};

}  // namespace pel
