/*
 * Checks how the data, cache and gallery folders are chosen and created. Resolving takes explicit
 * overrides and a lookup function in place of the process environment, so each case runs with
 * exactly the variables it lists. A table of cases shows which source wins, and separate tests
 * cover relative overrides and a relative home. The last two tests call ensure below a temporary
 * directory, since that is the step that touches the disk.
 */
#include "engine/storage/app_folders.h"

#include <fstream>
#include <map>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/temp_dir.h"

namespace pel {
namespace {

using Environment = std::map<std::string, std::string>;

// The map is moved into the closure, so the returned lookup owns its variables and outlives the
// caller's temporary. An unset name gives nullopt while a variable set to "" gives an empty
// string, and the table uses both.
EnvironmentLookup lookupIn(Environment environment) {
    return [environment = std::move(environment)](const char* name) -> std::optional<std::string> {
        auto found = environment.find(name);
        if (found == environment.end()) {
            return std::nullopt;
        }
        return found->second;
    };
}

struct FolderCase {
    const char* name;
    Environment environment;
    // Filled in the order data, cache, gallery. An empty entry means no override, so that folder
    // is worked out from the other inputs.
    FolderOverrides overrides;
    const char* data;
    const char* cache;
    const char* gallery;
};

class FolderResolution : public ::testing::TestWithParam<FolderCase> {};

TEST_P(FolderResolution, PicksTheExpectedFolders) {
    const FolderCase& c = GetParam();
    Result<AppFolders> folders = AppFolders::resolve(c.overrides, lookupIn(c.environment));
    ASSERT_TRUE(folders.ok()) << folders.error().message;
    EXPECT_EQ(folders->data(), c.data);
    EXPECT_EQ(folders->cache(), c.cache);
    EXPECT_EQ(folders->gallery(), c.gallery);
    // Access by kind must agree with the named accessors; a mixed-up kind would show here.
    EXPECT_EQ(folders->path(AppFolders::Kind::Data), folders->data());
    EXPECT_EQ(folders->path(AppFolders::Kind::Cache), folders->cache());
    EXPECT_EQ(folders->path(AppFolders::Kind::Gallery), folders->gallery());
}

// Overrides are taken exactly as given, while the data and cache variables name a parent: /d
// becomes /d/pelmoras, but the pictures variable /p/Photos is used as it stands. The final lambda
// turns each case name into part of the test name, so names must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, FolderResolution,
    ::testing::Values(FolderCase{"HomeDefaults",
                                 {{"HOME", "/home/ann"}},
                                 {},
                                 "/home/ann/.local/share/pelmoras",
                                 "/home/ann/.cache/pelmoras",
                                 "/home/ann/Pictures"},
                      FolderCase{"XdgVariables",
                                 {{"HOME", "/home/ann"},
                                  {"XDG_DATA_HOME", "/d"},
                                  {"XDG_CACHE_HOME", "/c"},
                                  {"XDG_PICTURES_DIR", "/p/Photos"}},
                                 {},
                                 "/d/pelmoras",
                                 "/c/pelmoras",
                                 "/p/Photos"},
                      // Relative and empty XDG values are invalid and ignored.
                      FolderCase{"RelativeXdgIgnored",
                                 {{"HOME", "/home/ann"},
                                  {"XDG_DATA_HOME", "relative/data"},
                                  {"XDG_CACHE_HOME", ""},
                                  {"XDG_PICTURES_DIR", "pics"}},
                                 {},
                                 "/home/ann/.local/share/pelmoras",
                                 "/home/ann/.cache/pelmoras",
                                 "/home/ann/Pictures"},
                      // One data folder keeps the whole run, cache included, in one place.
                      FolderCase{"DataDirCarriesCache",
                                 {{"HOME", "/home/ann"}, {"XDG_CACHE_HOME", "/c"}},
                                 {"/run/test", "", ""},
                                 "/run/test",
                                 "/run/test/cache",
                                 "/home/ann/Pictures"},
                      FolderCase{"EveryOverride",
                                 {},
                                 {"/run/data", "/run/cache", "/run/gallery"},
                                 "/run/data",
                                 "/run/cache",
                                 "/run/gallery"}),
    [](const auto& test) { return std::string(test.param.name); });

// No variable is set here, not even HOME. That is enough because data and gallery are overridden
// and the cache follows from data, as rel/data/cache below the current folder.
TEST(AppFolders, RelativeOverrideIsTakenFromTheCurrentFolder) {
    Result<AppFolders> folders = AppFolders::resolve({"rel/data", "", "gal"}, lookupIn({}));
    ASSERT_TRUE(folders.ok());
    const auto cwd = std::filesystem::current_path();
    EXPECT_EQ(folders->data(), cwd / "rel/data");
    EXPECT_EQ(folders->cache(), cwd / "rel/data/cache");
    EXPECT_EQ(folders->gallery(), cwd / "gal");
}

// Either outcome passes, since which one occurs depends on the account that runs the test.
TEST(AppFolders, RelativeHomeIsNeverUsed) {
    // The password database stands in for it, or resolving fails with a clear message.
    Result<AppFolders> folders = AppFolders::resolve({}, lookupIn({{"HOME", "relative"}}));
    if (folders.ok()) {
        EXPECT_TRUE(folders->data().is_absolute());
        // Being absolute is not enough: "relative" joined to the current folder would be absolute
        // too, so the text itself must not appear.
        EXPECT_EQ(folders->data().string().find("relative"), std::string::npos);
    } else {
        EXPECT_NE(folders.error().message.find("home"), std::string::npos);
    }
}

TEST(AppFolders, EnsureCreatesMissingFoldersPrivately) {
    testing::TempDir dir;
    Result<AppFolders> folders =
        AppFolders::resolve({dir / "a" / "data", "", dir / "photos" / "Pelmoras"}, lookupIn({}));
    ASSERT_TRUE(folders.ok());
    EXPECT_FALSE(std::filesystem::exists(folders->data()));  // resolving creates nothing

    // Data is two missing levels deep, so ensure has to create the parent as well. The cache then
    // lies inside it, at a/data/cache.
    for (auto kind : {AppFolders::Kind::Data, AppFolders::Kind::Cache, AppFolders::Kind::Gallery}) {
        Result<std::filesystem::path> made = folders->ensure(kind);
        ASSERT_TRUE(made.ok()) << made.error().message;
        EXPECT_TRUE(std::filesystem::is_directory(*made));
        // A second call finds it in place.
        EXPECT_TRUE(folders->ensure(kind).ok());
    }
    // The mask 0777 drops the file type from st_mode. Data and cache must be 0700; nothing is
    // asserted about the gallery's mode.
    struct stat info {};
    ASSERT_EQ(::stat(folders->data().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(folders->cache().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// Resolving still succeeds with a plain file at the data path, because it does not look at the
// disk. The conflict has to surface in ensure, with a message that names the path.
TEST(AppFolders, FileInTheWayIsAnError) {
    testing::TempDir dir;
    { std::ofstream(dir / "data") << "not a folder"; }
    Result<AppFolders> folders = AppFolders::resolve({dir / "data", "", dir / "g"}, lookupIn({}));
    ASSERT_TRUE(folders.ok());
    Result<std::filesystem::path> made = folders->ensure(AppFolders::Kind::Data);
    ASSERT_FALSE(made.ok());
    EXPECT_NE(made.error().message.find("data"), std::string::npos);
}

}  // namespace
}  // namespace pel
