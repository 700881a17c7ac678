#include "engine/storage/file_io.h"

#include <cerrno>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace pel {
namespace {

Error systemError(std::string_view what, const std::filesystem::path& path, int code) {
    return Error{fmt::format("{} {}: {}", what, path.string(), std::strerror(code))};
}

// Closes the descriptor when it goes out of scope unless it was closed explicitly.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : mFd(fd) {}
    ~FileDescriptor() {
        if (mFd >= 0) {
            ::close(mFd);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return mFd; }
    // Returns 0 or the errno of a failed close (which can report a late write error).
    int close() {
        int result = ::close(mFd);
        mFd = -1;
        return result == 0 ? 0 : errno;
    }

private:
    int mFd;
};

int writeAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

// Makes the rename itself durable. Some file systems cannot sync a folder; that is not a
// failure of the write.
void syncFolder(const std::filesystem::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

template <class Container>
Result<Container> readInto(const std::filesystem::path& path, std::uint64_t maxBytes) {
    int raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (raw < 0) {
        return systemError("cannot open", path, errno);
    }
    FileDescriptor fd(raw);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        return systemError("cannot read", path, errno);
    }
    if (!S_ISREG(info.st_mode)) {
        return Error{fmt::format("cannot read {}: not a regular file", path.string())};
    }
    if (static_cast<std::uint64_t>(info.st_size) > maxBytes) {
        return Error{fmt::format("cannot read {}: larger than {} bytes", path.string(), maxBytes)};
    }
    Container content;
    // The size is a hint only: the file may grow or shrink while it is read.
    content.resize(static_cast<std::size_t>(info.st_size) + 1);
    std::size_t used = 0;
    while (true) {
        if (used == content.size()) {
            content.resize(content.size() * 2);
        }
        ssize_t got = ::read(fd.get(), content.data() + used, content.size() - used);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return systemError("cannot read", path, errno);
        }
        if (got == 0) {
            break;
        }
        used += static_cast<std::size_t>(got);
        if (used > maxBytes) {
            return Error{
                fmt::format("cannot read {}: it grew past {} bytes", path.string(), maxBytes)};
        }
    }
    content.resize(used);
    return content;
}

enum class Publish { Replace, OnlyIfAbsent };

// Writes a synced temporary file and publishes it at `path`; false when OnlyIfAbsent found a
// file there.
Result<bool> writeAndPublish(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                             FileAccess access, const BeforeRename& beforeRename, Publish publish) {
    std::filesystem::path folder = path.parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    std::string pattern =
        (folder / fmt::format(".{}.tmp-XXXXXX", path.filename().string())).string();
    int raw = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (raw < 0) {
        return systemError("cannot create a temporary file for", path, errno);
    }
    const std::filesystem::path temp = pattern;
    FileDescriptor fd(raw);
    auto fail = [&](std::string_view what, int code) -> Result<bool> {
        ::unlink(temp.c_str());
        return systemError(what, path, code);
    };

    const mode_t mode = access == FileAccess::OwnerOnly ? 0600 : 0644;
    if (::fchmod(fd.get(), mode) != 0) {
        return fail("cannot set the mode of", errno);
    }
    if (int code = writeAll(fd.get(), bytes.data(), bytes.size()); code != 0) {
        return fail("cannot write", code);
    }
    if (::fsync(fd.get()) != 0) {
        return fail("cannot flush", errno);
    }
    if (int code = fd.close(); code != 0) {
        return fail("cannot write", code);
    }
    if (beforeRename) {
        if (auto interrupted = beforeRename(); !interrupted) {
            ::unlink(temp.c_str());
            return interrupted.error();
        }
    }
    if (publish == Publish::OnlyIfAbsent) {
        const bool created = ::link(temp.c_str(), path.c_str()) == 0;
        const int code = errno;
        ::unlink(temp.c_str());
        if (!created && code != EEXIST) {
            return systemError("cannot create", path, code);
        }
        syncFolder(folder);
        return created;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        return fail("cannot replace", errno);
    }
    syncFolder(folder);
    return true;
}

}  // namespace

Result<void> writeFileAtomic(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                             FileAccess access, const BeforeRename& beforeRename) {
    Result<bool> written = writeAndPublish(path, bytes, access, beforeRename, Publish::Replace);
    if (!written) {
        return written.error();
    }
    return {};
}

Result<bool> createFileAtomic(const std::filesystem::path& path,
                              std::span<const std::uint8_t> bytes, FileAccess access) {
    return writeAndPublish(path, bytes, access, {}, Publish::OnlyIfAbsent);
}

Result<void> writeFileAtomic(const std::filesystem::path& path, std::string_view text,
                             FileAccess access) {
    return writeFileAtomic(
        path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), access);
}

Result<void> createFolders(const std::filesystem::path& path, FileAccess access) {
    const mode_t mode = access == FileAccess::OwnerOnly ? 0700 : 0755;
    std::filesystem::path prefix;
    std::error_code error;
    for (const std::filesystem::path& part : path) {
        prefix /= part;
        if (std::filesystem::is_directory(prefix, error)) {
            continue;
        }
        // mkdir itself, so that new levels get `mode` and not what the umask leaves.
        if (::mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST) {
            return Error{
                fmt::format("cannot create folder {}: {}", prefix.string(), std::strerror(errno))};
        }
    }
    if (!std::filesystem::is_directory(path, error)) {
        return Error{fmt::format("cannot create folder {}: a file is in the way", path.string())};
    }
    return {};
}

bool isAtomicWriteLeftover(const std::filesystem::path& file) {
    std::string name = file.filename().string();
    return name.size() > 1 && name.front() == '.' && name.find(".tmp-") != std::string::npos;
}

Result<std::vector<std::uint8_t>> readFile(const std::filesystem::path& path,
                                           std::uint64_t maxBytes) {
    return readInto<std::vector<std::uint8_t>>(path, maxBytes);
}

Result<std::string> readTextFile(const std::filesystem::path& path) {
    return readInto<std::string>(path, UINT64_MAX);
}

Result<LargeBuffer> readLargeFile(const std::filesystem::path& path, std::uint64_t maxBytes) {
    // Large files are mapped: their cached pages become the buffer without a copy, which is
    // never slower than reading them.
    constexpr std::uint64_t kMapFrom = std::uint64_t{1} << 20;
    int raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (raw >= 0) {
        FileDescriptor fd(raw);
        struct stat info {};
        if (::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) &&
            static_cast<std::uint64_t>(info.st_size) >= kMapFrom &&
            static_cast<std::uint64_t>(info.st_size) <= maxBytes) {
            LargeBuffer mapped =
                LargeBuffer::mapFile(fd.get(), static_cast<std::size_t>(info.st_size));
            if (!mapped.empty()) {
                return mapped;
            }
        }
    }
    try {
        return readInto<LargeBuffer>(path, maxBytes);
    } catch (const std::bad_alloc&) {
        return Error{fmt::format("cannot read {}: no memory for it", path.string())};
    }
}

}  // namespace pel
