#include "engine/storage/large_buffer.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/mman.h>

namespace pel {
namespace {

std::uint8_t* allocateBlock(std::size_t size) {
    if (size == 0) {
        return nullptr;
    }
    // Plain pages: huge-page advice made a fresh block's first touch wait for the kernel to
    // gather free huge pages, up to forty times a read's cost on a busy machine.
    void* block = std::malloc(size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return static_cast<std::uint8_t*>(block);
}

}  // namespace

void detail::LargeBlockFree::operator()(std::uint8_t* block) const {
    if (mapped > 0) {
        ::munmap(block, mapped);
    } else {
        std::free(block);
    }
}

LargeBuffer LargeBuffer::mapFile(int fd, std::size_t size) {
    LargeBuffer buffer;
    if (size == 0) {
        return buffer;
    }
    void* block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (block == MAP_FAILED) {
        return buffer;
    }
    buffer.mBlock = std::unique_ptr<std::uint8_t, detail::LargeBlockFree>(
        static_cast<std::uint8_t*>(block), detail::LargeBlockFree{size});
    buffer.mSize = size;
    buffer.mCapacity = size;
    return buffer;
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
