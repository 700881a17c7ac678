#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "engine/assets/bundle.h"
#include "engine/core/result.h"
#include "engine/storage/file_io.h"

namespace pel::assets {

// Downloaded bundles on disk, keyed by bundle name and cache version (never by address):
// FOLDER/NAME/VERSION.bundle. An entry appears only whole: it is written to a temporary file,
// synced and renamed into place after the bytes parsed as a bundle of the expected name.
class BundleCache {
public:
    // Creates the folder when missing and removes temporary files a broken store left behind.
    static Result<BundleCache> open(std::filesystem::path folder);

    const std::filesystem::path& folder() const { return mFolder; }

    bool isCached(std::string_view name, std::uint32_t version) const;
    // Ascending.
    std::vector<std::uint32_t> cachedVersions(std::string_view name) const;

    // Refuses bytes that are not a bundle named `name`; replaces an entry of the same version.
    // Gives back the parsed bundle, which owns the bytes.
    Result<Bundle> store(std::string_view name, std::uint32_t version, Bytes bytes);
    // An entry that no longer parses is removed, so the next request downloads it again.
    Result<Bundle> load(std::string_view name, std::uint32_t version);
    // Bytes read back from the cache folder so far (what a start costs in reads).
    std::uint64_t bytesRead() const { return mBytesRead; }
    // Removes every cached version of the name.
    Result<void> clear(std::string_view name);

    // Runs after a store's temporary file is written and synced, before the rename; an error
    // stops the store there as an interruption would. For tests.
    using FaultPoint = BeforeRename;
    void setFaultBeforeRename(FaultPoint fault) { mFaultBeforeRename = std::move(fault); }

private:
    explicit BundleCache(std::filesystem::path folder) : mFolder(std::move(folder)) {}
    std::filesystem::path entryPath(std::string_view name, std::uint32_t version) const;

    std::filesystem::path mFolder;
    std::uint64_t mBytesRead = 0;
    FaultPoint mFaultBeforeRename;
};

}  // namespace pel::assets
