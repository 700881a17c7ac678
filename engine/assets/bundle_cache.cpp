#include "engine/assets/bundle_cache.h"

#include <algorithm>
#include <charconv>
#include <string>

#include <fmt/format.h>

#include "engine/core/log.h"
#include "engine/storage/file_io.h"

namespace fs = std::filesystem;

namespace pel::assets {
namespace {

constexpr std::string_view kEntrySuffix = ".bundle";
std::optional<std::uint32_t> entryVersion(const fs::path& file) {
    const std::string name = file.filename().string();
    if (name.size() <= kEntrySuffix.size() || !name.ends_with(kEntrySuffix)) {
        return std::nullopt;
    }
    const std::string_view digits(name.data(), name.size() - kEntrySuffix.size());
    std::uint32_t version = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), version);
    if (ec != std::errc{} || end != digits.data() + digits.size() ||
        fmt::format("{}", version) != digits) {
        return std::nullopt;
    }
    return version;
}

// Directory iteration that reports errors by stopping, never by throwing.
template <class Visit>
void forEachEntry(const fs::path& folder, Visit visit) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        visit(*it);
    }
}

Error invalidName(std::string_view name) {
    return Error{fmt::format("bundle cache: invalid bundle name \"{}\"", name)};
}

}  // namespace

Result<BundleCache> BundleCache::open(fs::path folder) {
    if (auto created = createFolders(folder, FileAccess::OwnerOnly); !created) {
        return Error{fmt::format("bundle cache: {}", created.error().message)};
    }
    forEachEntry(folder, [](const fs::directory_entry& bundleFolder) {
        std::error_code folderError;
        if (!bundleFolder.is_directory(folderError)) {
            return;
        }
        forEachEntry(bundleFolder.path(), [](const fs::directory_entry& file) {
            std::error_code fileError;
            if (isAtomicWriteLeftover(file.path()) && file.is_regular_file(fileError) &&
                fs::remove(file.path(), fileError)) {
                log::info("Bundle cache: removed the leftover {}", file.path().string());
            }
        });
    });
    return BundleCache(std::move(folder));
}

fs::path BundleCache::entryPath(std::string_view name, std::uint32_t version) const {
    return mFolder / std::string(name) / fmt::format("{}{}", version, kEntrySuffix);
}

bool BundleCache::isCached(std::string_view name, std::uint32_t version) const {
    std::error_code ec;
    return isValidBundleName(name) && fs::is_regular_file(entryPath(name, version), ec);
}

std::vector<std::uint32_t> BundleCache::cachedVersions(std::string_view name) const {
    std::vector<std::uint32_t> versions;
    if (!isValidBundleName(name)) {
        return versions;
    }
    forEachEntry(mFolder / std::string(name), [&](const fs::directory_entry& file) {
        std::error_code ec;
        const auto version = entryVersion(file.path());
        if (version && file.is_regular_file(ec)) {
            versions.push_back(*version);
        }
    });
    std::sort(versions.begin(), versions.end());
    return versions;
}

Result<Bundle> BundleCache::store(std::string_view name, std::uint32_t version, Bytes bytes) {
    if (!isValidBundleName(name)) {
        return invalidName(name);
    }
    auto bundle = Bundle::fromBytes(std::move(bytes));
    if (!bundle) {
        return Error{fmt::format("bundle cache: refused \"{}\": {}", name, bundle.error().message)};
    }
    if (bundle->name() != name) {
        return Error{fmt::format("bundle cache: refused \"{}\": the bytes hold bundle \"{}\"", name,
                                 bundle->name())};
    }
    const fs::path target = entryPath(name, version);
    if (auto created = createFolders(target.parent_path(), FileAccess::OwnerOnly); !created) {
        return Error{fmt::format("bundle cache: {}", created.error().message)};
    }
    if (auto written =
            writeFileAtomic(target, bundle->bytes(), FileAccess::OwnerOnly, mFaultBeforeRename);
        !written) {
        return Error{fmt::format("bundle cache: {}", written.error().message)};
    }
    return bundle;
}

Result<Bundle> BundleCache::load(std::string_view name, std::uint32_t version) {
    if (!isValidBundleName(name)) {
        return invalidName(name);
    }
    if (!isCached(name, version)) {
        return Error{fmt::format("bundle cache: \"{}\" version {} is not cached", name, version)};
    }
    const fs::path path = entryPath(name, version);
    auto bytes = readLargeFile(path, kMaxBundleBytes);
    if (!bytes) {
        return Error{fmt::format("bundle cache: {}", bytes.error().message)};
    }
    mBytesRead += bytes->size();
    auto bundle = Bundle::fromBuffer(std::move(bytes).value());
    if (bundle && bundle->name() == name) {
        return bundle;
    }
    const std::string reason =
        bundle ? fmt::format("it holds bundle \"{}\"", bundle->name()) : bundle.error().message;
    std::error_code ec;
    fs::remove(path, ec);
    log::warning("Bundle cache: dropped the unreadable entry {}: {}", path.string(), reason);
    return Error{fmt::format("bundle cache: cached \"{}\" version {} is unreadable: {}", name,
                             version, reason)};
}

Result<void> BundleCache::clear(std::string_view name) {
    if (!isValidBundleName(name)) {
        return invalidName(name);
    }
    std::error_code ec;
    fs::remove_all(mFolder / std::string(name), ec);
    if (ec) {
        return Error{fmt::format("bundle cache: cannot clear \"{}\": {}", name, ec.message())};
    }
    return {};
}

}  // namespace pel::assets
