#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "engine/core/result.h"
#include "tools/server/file_handle.h"

namespace pel::server {

// A file a request asked for, opened for reading, or why it is not served.
struct ContentFile {
    enum class Outcome { Found, Forbidden, Missing };
    Outcome outcome = Outcome::Missing;
    FileHandle file;
    std::uint64_t size = 0;
};

// The files below a content root. The root is opened once; each request's path is checked by
// its words, then opened relative to the root by the kernel, which refuses every step out of
// it: "..", absolute symbolic links and links that lead outside. Links that stay below the
// root are followed.
class ContentRoot {
public:
    static Result<ContentRoot> open(const std::filesystem::path& root);

    // `decodedPath` is a request's path, percent-decoded, starting with "/". Forbidden: NUL
    // bytes, backslashes, "." and ".." segments, or a way out of the root. Missing: nothing
    // there, or something other than a regular file (folders are never listed).
    ContentFile find(std::string_view decodedPath) const;

    // Canonical.
    const std::filesystem::path& path() const { return mPath; }

private:
    ContentRoot(FileHandle root, std::filesystem::path path)
        : mRoot(std::move(root)), mPath(std::move(path)) {}

    FileHandle mRoot;
    std::filesystem::path mPath;
};

}  // namespace pel::server
