#include "engine/storage/app_folders.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "engine/storage/file_io.h"

namespace pel {
namespace {

constexpr const char* kAppFolderName = "pelmoras";

std::optional<std::filesystem::path> absoluteFromEnvironment(const EnvironmentLookup& environment,
                                                             const char* name) {
    std::optional<std::string> value = environment(name);
    if (!value || value->empty()) {
        return std::nullopt;
    }
    std::filesystem::path path(*value);
    if (!path.is_absolute()) {
        return std::nullopt;
    }
    return path;
}

std::optional<std::filesystem::path> homeFolder(const EnvironmentLookup& environment) {
    if (auto home = absoluteFromEnvironment(environment, "HOME")) {
        return home;
    }
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/') {
        return std::filesystem::path(found->pw_dir);
    }
    return std::nullopt;
}

// An XDG folder: the variable when it holds an absolute path, else home + fallback.
Result<std::filesystem::path> xdgFolder(const EnvironmentLookup& environment, const char* variable,
                                        const char* homeRelative) {
    if (auto path = absoluteFromEnvironment(environment, variable)) {
        return *path;
    }
    std::optional<std::filesystem::path> home = homeFolder(environment);
    if (!home) {
        return Error{fmt::format("cannot find the home folder for {}; give the folder explicitly",
                                 variable)};
    }
    return *home / homeRelative;
}

std::filesystem::path absoluteOverride(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
    return absolute.empty() ? path : absolute.lexically_normal();
}

}  // namespace

std::optional<std::string> processEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

Result<AppFolders> AppFolders::resolve(const FolderOverrides& overrides,
                                       const EnvironmentLookup& environment) {
    AppFolders folders;
    if (!overrides.dataDir.empty()) {
        folders.mData = absoluteOverride(overrides.dataDir);
    } else {
        Result<std::filesystem::path> base =
            xdgFolder(environment, "XDG_DATA_HOME", ".local/share");
        if (!base) {
            return base.error();
        }
        folders.mData = *base / kAppFolderName;
    }

    if (!overrides.cacheDir.empty()) {
        folders.mCache = absoluteOverride(overrides.cacheDir);
    } else if (!overrides.dataDir.empty()) {
        // A run with its own data folder keeps its cache there too and touches nothing else.
        folders.mCache = folders.mData / "cache";
    } else {
        Result<std::filesystem::path> base = xdgFolder(environment, "XDG_CACHE_HOME", ".cache");
        if (!base) {
            return base.error();
        }
        folders.mCache = *base / kAppFolderName;
    }

    if (!overrides.galleryDir.empty()) {
        folders.mGallery = absoluteOverride(overrides.galleryDir);
    } else {
        Result<std::filesystem::path> pictures =
            xdgFolder(environment, "XDG_PICTURES_DIR", "Pictures");
        if (!pictures) {
            return pictures.error();
        }
        folders.mGallery = *pictures;
    }
    return folders;
}

const std::filesystem::path& AppFolders::path(Kind kind) const {
    switch (kind) {
        case Kind::Data:
            return mData;
        case Kind::Cache:
            return mCache;
        case Kind::Gallery:
            return mGallery;
    }
    return mData;
}

Result<std::filesystem::path> AppFolders::ensure(Kind kind) const {
    const std::filesystem::path& folder = path(kind);
    // The data folder holds the settings and the sealed credentials.
    const FileAccess access = kind == Kind::Gallery ? FileAccess::Shared : FileAccess::OwnerOnly;
    if (Result<void> created = createFolders(folder, access); !created) {
        return created.error();
    }
    return folder;
}

}  // namespace pel
