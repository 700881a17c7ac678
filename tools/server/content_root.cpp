#include "tools/server/content_root.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <fmt/format.h>

namespace pel::server {

namespace {

// The path below the root, its empty segments dropped; none when its words alone refuse it.
std::optional<std::string> relativePath(std::string_view decodedPath) {
    if (decodedPath.empty() || decodedPath.front() != '/' ||
        decodedPath.find('\0') != std::string_view::npos ||
        decodedPath.find('\\') != std::string_view::npos) {
        return std::nullopt;
    }
    std::string relative;
    std::size_t start = 1;
    while (start <= decodedPath.size()) {
        std::size_t end = decodedPath.find('/', start);
        if (end == std::string_view::npos) {
            end = decodedPath.size();
        }
        const std::string_view segment = decodedPath.substr(start, end - start);
        if (segment == "." || segment == "..") {
            return std::nullopt;
        }
        if (!segment.empty()) {
            if (!relative.empty()) {
                relative += '/';
            }
            relative += segment;
        }
        start = end + 1;
    }
    return relative.empty() ? std::string(".") : relative;
}

// Opens below `root` only: the kernel fails every resolution that would leave it.
int openBeneath(int root, const char* relative) {
    open_how how{};
    // Non-blocking, so that a FIFO in the content cannot stall the server.
    how.flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    return static_cast<int>(::syscall(SYS_openat2, root, relative, &how, sizeof how));
}

}  // namespace

Result<ContentRoot> ContentRoot::open(const std::filesystem::path& root) {
    std::error_code error;
    std::filesystem::path canonical = std::filesystem::canonical(root, error);
    if (error || !std::filesystem::is_directory(canonical, error)) {
        return Error{fmt::format("content root {} is not a folder", root.string())};
    }
    FileHandle handle(::open(canonical.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!handle) {
        return Error{fmt::format("cannot open the content root {}", canonical.string())};
    }
    // Without openat2 (Linux 5.6) nothing could keep links from leading out of the root.
    FileHandle probe(openBeneath(handle.get(), "."));
    if (!probe) {
        return Error{fmt::format("cannot open files below {} safely: openat2 failed ({})",
                                 canonical.string(), std::strerror(errno))};
    }
    return ContentRoot(std::move(handle), std::move(canonical));
}

ContentFile ContentRoot::find(std::string_view decodedPath) const {
    ContentFile found;
    const auto relative = relativePath(decodedPath);
    if (!relative) {
        found.outcome = ContentFile::Outcome::Forbidden;
        return found;
    }
    FileHandle file(openBeneath(mRoot.get(), relative->c_str()));
    if (!file) {
        // EXDEV: a step out of the root; ELOOP: a link loop or a link to a process's files.
        const bool escape = errno == EXDEV || errno == ELOOP;
        found.outcome = escape ? ContentFile::Outcome::Forbidden : ContentFile::Outcome::Missing;
        return found;
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return found;
    }
    found.outcome = ContentFile::Outcome::Found;
    found.file = std::move(file);
    found.size = static_cast<std::uint64_t>(status.st_size);
    return found;
}

}  // namespace pel::server
