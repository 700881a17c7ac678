#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace pel {

namespace detail {
// Frees a large buffer's block: unmaps a mapping of `mapped` bytes, frees an allocation.
struct LargeBlockFree {
    std::size_t mapped = 0;
    void operator()(std::uint8_t* block) const;
};
}  // namespace detail

// A byte block for whole files and bundles that is never zero-filled: its bytes are
// unspecified until written. A large file's block can be its private mapping (mapFile): the
// file's cached pages are the bytes, with nothing zeroed or copied, and a write copies only the
// page it touches. Move-only.
class LargeBuffer {
public:
    LargeBuffer() = default;
    // Throws std::bad_alloc when there is no memory for it.
    explicit LargeBuffer(std::size_t size);
    // The first `size` bytes of the open file `fd`, mapped privately and read in at once; an
    // empty buffer when the file cannot be mapped (the caller reads it then). The file must not
    // shrink while it is mapped: files that are only ever replaced by a rename are safe.
    static LargeBuffer mapFile(int fd, std::size_t size);

    std::uint8_t* data() { return mBlock.get(); }
    const std::uint8_t* data() const { return mBlock.get(); }
    std::size_t size() const { return mSize; }
    bool empty() const { return mSize == 0; }
    std::span<std::uint8_t> bytes() { return {data(), mSize}; }
    std::span<const std::uint8_t> bytes() const { return {data(), mSize}; }

    // Keeps the first min(size, new size) bytes; growing moves them to a new block.
    void resize(std::size_t size);

private:
    std::unique_ptr<std::uint8_t, detail::LargeBlockFree> mBlock;
    std::size_t mSize = 0;
    std::size_t mCapacity = 0;
};

}  // namespace pel
