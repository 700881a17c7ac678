#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/result.h"
#include "engine/storage/large_buffer.h"

// The one way the engine writes files that must survive a crash: the bytes go to a
// temporary file in the same folder, are flushed to disk and then renamed over the
// target, so a reader sees either the old content or the new one, never a mix.
namespace pel {

enum class FileAccess {
    Shared,     // rw-r--r--
    OwnerOnly,  // rw------- (keys, sealed secrets)
};

// The folder must exist. On failure the previous content of `path` is untouched and no
// temporary file is left behind.
// `beforeRename` runs between the flush and the rename; a failure it returns aborts the write
// (tests use it to show that an interrupted write leaves nothing behind).
using BeforeRename = std::function<Result<void>()>;
Result<void> writeFileAtomic(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                             FileAccess access = FileAccess::Shared,
                             const BeforeRename& beforeRename = {});
Result<void> writeFileAtomic(const std::filesystem::path& path, std::string_view text,
                             FileAccess access = FileAccess::Shared);
// The same, but never over an existing file: the whole file appears at `path` only when none
// was there (a link, which fails rather than replaces). False when another file won.
Result<bool> createFileAtomic(const std::filesystem::path& path,
                              std::span<const std::uint8_t> bytes,
                              FileAccess access = FileAccess::Shared);

// Creates the folder and its missing parents, each new level with the mode of `access`
// (rwx------ or rwxr-xr-x, whatever the umask); levels that exist stay as they are.
Result<void> createFolders(const std::filesystem::path& path, FileAccess access);

// True for the temporary files writeFileAtomic makes, which a crash can leave behind.
bool isAtomicWriteLeftover(const std::filesystem::path& file);
// Removes such leftovers from `folder` (not below it) when the file they were writing has a
// name that starts with `targetPrefix`; returns what was removed. Start-up calls it for the
// folders the app writes into.
std::vector<std::filesystem::path> removeAtomicWriteLeftovers(const std::filesystem::path& folder,
                                                              std::string_view targetPrefix = {});
// Files larger than `maxBytes` are refused before anything is read.
Result<std::vector<std::uint8_t>> readFile(const std::filesystem::path& path,
                                           std::uint64_t maxBytes = UINT64_MAX);
Result<std::string> readTextFile(const std::filesystem::path& path);
// The same into memory that is not zero-filled first, for whole bundles.
Result<LargeBuffer> readLargeFile(const std::filesystem::path& path,
                                  std::uint64_t maxBytes = UINT64_MAX);

}  // namespace pel
