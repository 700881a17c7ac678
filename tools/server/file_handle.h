#pragma once

#include <utility>

#include <unistd.h>

namespace pel::server {

// Owns a file descriptor (a file, a socket, an epoll or event descriptor) and closes it.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : mFd(fd) {}
    ~FileHandle() { reset(); }
    FileHandle(FileHandle&& other) noexcept : mFd(std::exchange(other.mFd, -1)) {}
    FileHandle& operator=(FileHandle&& other) noexcept {
        if (this != &other) {
            reset();
            mFd = std::exchange(other.mFd, -1);
        }
        return *this;
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    int get() const { return mFd; }
    explicit operator bool() const { return mFd >= 0; }
    void reset() {
        if (mFd >= 0) {
            ::close(mFd);
        }
        mFd = -1;
    }

private:
    int mFd = -1;
};

}  // namespace pel::server
