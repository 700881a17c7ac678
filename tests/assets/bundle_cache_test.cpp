#include "engine/assets/bundle_cache.h"

#include <fstream>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace pel::assets {
namespace {

namespace fs = std::filesystem;

Bytes bundleBytes(const std::string& name, std::string_view text) {
    BundleWriter writer(name);
    EXPECT_TRUE(writer.add("payload", AssetKind::Text, text));
    auto bytes = writer.toBytes();
    EXPECT_TRUE(bytes);
    return bytes ? std::move(bytes).value() : Bytes{};
}

std::string payload(BundleCache& cache, const std::string& name, std::uint32_t version) {
    auto bundle = cache.load(name, version);
    if (!bundle) {
        return "error: " + bundle.error().message;
    }
    return std::string(bundle->asset("payload")->text());
}

std::vector<std::string> filesUnder(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            names.push_back(fs::relative(entry.path(), folder).string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

class BundleCacheTest : public ::testing::Test {
protected:
    BundleCache openCache() {
        auto cache = BundleCache::open(mDir / "bundles");
        EXPECT_TRUE(cache) << cache.error().message;
        return std::move(cache).value();
    }

    testing::TempDir mDir;
    fs::path folder() const { return mDir / "bundles"; }
};

TEST_F(BundleCacheTest, StoredEntryLoadsAndSurvivesARestart) {
    {
        BundleCache cache = openCache();
        EXPECT_FALSE(cache.isCached("_sys_font", 1));
        auto stored = cache.store("_sys_font", 1, bundleBytes("_sys_font", "glyphs"));
        ASSERT_TRUE(stored) << stored.error().message;
        EXPECT_EQ(stored->name(), "_sys_font");
        EXPECT_TRUE(cache.isCached("_sys_font", 1));
        EXPECT_FALSE(cache.isCached("_sys_font", 2));
    }
    BundleCache reopened = openCache();
    EXPECT_TRUE(reopened.isCached("_sys_font", 1));
    EXPECT_EQ(payload(reopened, "_sys_font", 1), "glyphs");
    EXPECT_EQ(filesUnder(folder()), (std::vector<std::string>{"_sys_font/1.bundle"}));
}

TEST_F(BundleCacheTest, VersionsAreSeparateAndClearRemovesOnlyThatName) {
    BundleCache cache = openCache();
    ASSERT_TRUE(cache.store("a", 1, bundleBytes("a", "a1")));
    ASSERT_TRUE(cache.store("a", 4294967295u, bundleBytes("a", "a-max")));
    ASSERT_TRUE(cache.store("b", 1, bundleBytes("b", "b1")));
    EXPECT_EQ(cache.cachedVersions("a"), (std::vector<std::uint32_t>{1, 4294967295u}));
    EXPECT_EQ(payload(cache, "a", 1), "a1");
    EXPECT_EQ(payload(cache, "a", 4294967295u), "a-max");

    ASSERT_TRUE(cache.clear("a"));
    EXPECT_FALSE(cache.isCached("a", 1));
    EXPECT_FALSE(cache.isCached("a", 4294967295u));
    EXPECT_TRUE(cache.cachedVersions("a").empty());
    EXPECT_EQ(payload(cache, "b", 1), "b1");
    EXPECT_TRUE(cache.clear("never-stored"));
}

TEST_F(BundleCacheTest, StoreReplacesTheSameVersion) {
    BundleCache cache = openCache();
    ASSERT_TRUE(cache.store("a", 1, bundleBytes("a", "old")));
    ASSERT_TRUE(cache.store("a", 1, bundleBytes("a", "new")));
    EXPECT_EQ(payload(cache, "a", 1), "new");
    EXPECT_EQ(filesUnder(folder()), (std::vector<std::string>{"a/1.bundle"}));
}

TEST_F(BundleCacheTest, InterruptedStoreLeavesNoEntryAndKeepsTheOldOne) {
    BundleCache cache = openCache();
    ASSERT_TRUE(cache.store("kept", 1, bundleBytes("kept", "old")));
    int faults = 0;
    cache.setFaultBeforeRename([&]() -> Result<void> {
        ++faults;
        // The temporary file is complete at this point; only the rename is missing.
        EXPECT_EQ(filesUnder(folder()).size(), 2u);
        return Error{"power cut"};
    });
    const auto fresh = cache.store("fresh", 1, bundleBytes("fresh", "x"));
    ASSERT_FALSE(fresh);
    EXPECT_NE(fresh.error().message.find("power cut"), std::string::npos);
    EXPECT_FALSE(cache.store("kept", 1, bundleBytes("kept", "new")));
    EXPECT_EQ(faults, 2);

    EXPECT_FALSE(cache.isCached("fresh", 1));
    EXPECT_EQ(payload(cache, "kept", 1), "old");
    BundleCache reopened = openCache();
    EXPECT_FALSE(reopened.isCached("fresh", 1));
    EXPECT_EQ(payload(reopened, "kept", 1), "old");
    EXPECT_EQ(filesUnder(folder()), (std::vector<std::string>{"kept/1.bundle"}));
}

TEST_F(BundleCacheTest, OpeningRemovesLeftoverTemporaryFiles) {
    {
        BundleCache cache = openCache();
        ASSERT_TRUE(cache.store("a", 1, bundleBytes("a", "a1")));
    }
    // What a store cut off by a crash leaves: a temporary file beside the entries.
    std::ofstream(folder() / "a" / ".2.bundle.tmp-Xy12Zq") << "half a bundle";
    fs::create_directories(folder() / "b");
    std::ofstream(folder() / "b" / ".1.bundle.tmp-AAAAAA") << "half";
    testing::LogCapture log;
    BundleCache cache = openCache();
    EXPECT_EQ(filesUnder(folder()), (std::vector<std::string>{"a/1.bundle"}));
    EXPECT_TRUE(log.contains(".2.bundle.tmp-Xy12Zq"));
    EXPECT_EQ(payload(cache, "a", 1), "a1");
}

TEST_F(BundleCacheTest, RefusesBytesThatAreNotTheExpectedBundle) {
    BundleCache cache = openCache();
    const auto wrongName = cache.store("_sys_common", 1, bundleBytes("_sys_font", "x"));
    ASSERT_FALSE(wrongName);
    EXPECT_NE(wrongName.error().message.find("_sys_font"), std::string::npos);

    Bytes truncated = bundleBytes("_sys_common", "catalogue");
    truncated.pop_back();
    EXPECT_FALSE(cache.store("_sys_common", 1, truncated));
    const std::string html = "<html>404</html>";
    EXPECT_FALSE(cache.store("_sys_common", 1, Bytes(html.begin(), html.end())));
    EXPECT_FALSE(cache.store("_sys_common", 1, Bytes{}));

    EXPECT_FALSE(cache.isCached("_sys_common", 1));
    EXPECT_TRUE(filesUnder(folder()).empty());
}

TEST_F(BundleCacheTest, InvalidNamesNeverReachTheDisk) {
    BundleCache cache = openCache();
    std::ofstream(mDir / "outside.bundle") << "x";
    for (const std::string name : {"", ".", "..", "../x", "a/b", "/tmp"}) {
        EXPECT_FALSE(cache.store(name, 1, bundleBytes("a", "x"))) << name;
        EXPECT_FALSE(cache.isCached(name, 1)) << name;
        EXPECT_FALSE(cache.load(name, 1)) << name;
        EXPECT_FALSE(cache.clear(name)) << name;
        EXPECT_TRUE(cache.cachedVersions(name).empty()) << name;
    }
    EXPECT_TRUE(fs::exists(mDir / "outside.bundle"));
    EXPECT_TRUE(fs::exists(folder()));
}

TEST_F(BundleCacheTest, DamagedEntryIsDroppedSoItCanBeFetchedAgain) {
    BundleCache cache = openCache();
    ASSERT_TRUE(cache.store("a", 1, bundleBytes("a", "a1")));
    std::ofstream(folder() / "a" / "1.bundle", std::ios::binary | std::ios::trunc) << "garbage";
    testing::LogCapture log;
    const auto loaded = cache.load("a", 1);
    ASSERT_FALSE(loaded);
    EXPECT_FALSE(cache.isCached("a", 1));
    EXPECT_TRUE(log.contains("1.bundle"));
    EXPECT_FALSE(cache.load("a", 2));
}

TEST_F(BundleCacheTest, OpenFailsWhenTheFolderIsAFile) {
    std::ofstream(mDir / "file") << "x";
    EXPECT_FALSE(BundleCache::open(mDir / "file"));
}

// Cached bundles are the user's content: folders 0700 and entries 0600 under a lax umask.
TEST_F(BundleCacheTest, EntriesAndFoldersAreTheUsersAlone) {
    const mode_t previous = ::umask(022);
    BundleCache cache = openCache();
    auto stored = cache.store("_sys_font", 3, bundleBytes("_sys_font", "glyphs"));
    ::umask(previous);
    ASSERT_TRUE(stored) << stored.error().message;
    const auto modeOf = [](const fs::path& path) {
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
        return info.st_mode & 0777;
    };
    EXPECT_EQ(modeOf(folder()), 0700u);
    EXPECT_EQ(modeOf(folder() / "_sys_font"), 0700u);
    EXPECT_EQ(modeOf(folder() / "_sys_font" / "3.bundle"), 0600u);
    EXPECT_EQ(payload(cache, "_sys_font", 3), "glyphs");
}

}  // namespace
}  // namespace pel::assets
