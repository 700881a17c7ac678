#include "engine/platform/platform.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine/assets/manifest.h"
#include "engine/core/world.h"
#include "tests/support/https_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace pel {
namespace {

using ::testing::HasSubstr;
using testing::TestCertificates;
using testing::TestHttpsServer;

assets::Bytes bundleBytes(const std::string& name, std::string_view text) {
    assets::BundleWriter writer(name);
    EXPECT_TRUE(writer.add("payload", assets::AssetKind::Text, text));
    auto bytes = writer.toBytes();
    return bytes ? std::move(bytes).value() : assets::Bytes{};
}

class PlatformTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.start());
        server.get("/b/_sys_font", [this](const httplib::Request&, httplib::Response& r) {
            r.set_content(std::string(served.begin(), served.end()), "application/octet-stream");
        });
        startWorld();
    }

    // A new world on the same folders: the next run of the app.
    void startWorld() {
        world = std::make_unique<World>();
        PlatformSettings settings;
        settings.folders.dataDir = dir / "data";
        settings.extraCaFile = TestCertificates::primary().caFile;
        settings.contentUrl = server.url("");
        ASSERT_TRUE(platform().configure(settings).ok());
    }

    Platform& platform() { return world->service<Platform>(); }

    std::shared_ptr<const CachedBundleRequest> fetch(std::optional<std::uint32_t> crc) {
        auto request =
            platform().requestCachedBundle(server.url("/b/_sys_font"), "_sys_font", 1, crc);
        world->runUntil([&] { return request->isDone(); }, 30.0f);
        EXPECT_TRUE(request->isDone());
        return request;
    }

    std::string payloadOf(const CachedBundleRequest& request) {
        return std::string(request.bundle()->asset("payload")->text());
    }

    testing::TempDir dir;
    TestHttpsServer server;
    std::unique_ptr<World> world;
    assets::Bytes served = bundleBytes("_sys_font", "unvouched");
};

// No manifest vouched for the bytes: they serve this run, are never cached, and a later run
// (or a manifest arriving in this one) fetches them again and checks them.
TEST_F(PlatformTest, BundleWithoutAManifestServesThisRunOnly) {
    testing::LogCapture log;
    auto first = fetch(std::nullopt);
    ASSERT_TRUE(first->succeeded()) << first->error();
    EXPECT_EQ(payloadOf(*first), "unvouched");
    EXPECT_FALSE(platform().bundleCache().isCached("_sys_font", 1));
    EXPECT_TRUE(log.contains("for this run only"));

    auto again = fetch(std::nullopt);
    ASSERT_TRUE(again->succeeded());
    EXPECT_TRUE(again->servedFromCache());
    EXPECT_EQ(server.requestCount("/b/_sys_font"), 1) << "kept for the run";

    // A manifest now names other bytes: the kept copy is not trusted, the download is checked.
    auto checked = fetch(assets::crc32(bundleBytes("_sys_font", "vouched")));
    EXPECT_FALSE(checked->succeeded());
    EXPECT_THAT(checked->error(), HasSubstr("does not match its manifest CRC"));
    EXPECT_EQ(server.requestCount("/b/_sys_font"), 2);

    startWorld();
    served = bundleBytes("_sys_font", "vouched");
    auto nextRun = fetch(assets::crc32(served));
    ASSERT_TRUE(nextRun->succeeded()) << nextRun->error();
    EXPECT_FALSE(nextRun->servedFromCache());
    EXPECT_EQ(payloadOf(*nextRun), "vouched");
    EXPECT_TRUE(platform().bundleCache().isCached("_sys_font", 1));
}

// A start's download step makes sure a checked copy is cached and its load reads it: each bundle
// is read from the cache at most once per run, and not at all right after it was downloaded.
TEST_F(PlatformTest, ABundleIsReadAtMostOncePerRun) {
    served = bundleBytes("_sys_font", "fonts");
    const std::uint32_t crc = assets::crc32(served);
    const auto step = [this, crc](Platform::BundleUse use) {
        auto request =
            platform().requestCachedBundle(server.url("/b/_sys_font"), "_sys_font", 1, crc, use);
        world->runUntil([&] { return request->isDone(); }, 30.0f);
        EXPECT_TRUE(request->succeeded()) << request->error();
        return request;
    };
    // First run: downloaded, stored and kept for its load.
    step(Platform::BundleUse::KeepInCache);
    auto loaded = step(Platform::BundleUse::Load);
    EXPECT_EQ(payloadOf(*loaded), "fonts");
    EXPECT_EQ(platform().bundleCache().bytesRead(), 0u) << "never read back after storing";
    EXPECT_EQ(server.requestCount("/b/_sys_font"), 1);

    // Next run: the download step reads nothing, the load reads it once.
    startWorld();
    auto kept = step(Platform::BundleUse::KeepInCache);
    EXPECT_TRUE(kept->servedFromCache());
    EXPECT_FALSE(kept->bundle().has_value());
    EXPECT_EQ(platform().bundleCache().bytesRead(), 0u);
    EXPECT_EQ(payloadOf(*step(Platform::BundleUse::Load)), "fonts");
    EXPECT_EQ(platform().bundleCache().bytesRead(), served.size());
    EXPECT_EQ(server.requestCount("/b/_sys_font"), 1) << "served from the cache";
}

TEST_F(PlatformTest, BundleOfAnotherNameIsRefusedEvenWithoutAManifest) {
    served = bundleBytes("_sys_other", "x");
    auto request = fetch(std::nullopt);
    EXPECT_FALSE(request->succeeded());
    EXPECT_THAT(request->error(), HasSubstr("holds bundle \"_sys_other\""));
}

// Under a lax umask every folder and file the platform makes in the data folder is private.
TEST(PlatformFoldersTest, DataFolderFilesAreTheUsersAlone) {
    testing::TempDir dir;
    const mode_t previous = ::umask(022);
    {
        World world;
        PlatformSettings settings;
        settings.folders.dataDir = dir / "data";
        ASSERT_TRUE(world.service<Platform>().configure(settings).ok());
        ASSERT_TRUE(world.service<Platform>().settings().setString("k", "v").ok());
        ASSERT_TRUE(world.service<Platform>()
                        .bundleCache()
                        .store("_sys_font", 1, bundleBytes("_sys_font", "x"))
                        .ok());
    }
    ::umask(previous);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir / "data")) {
        struct stat info {};
        ASSERT_EQ(::stat(entry.path().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, entry.is_directory() ? 0700u : 0600u) << entry.path();
    }
    EXPECT_TRUE(std::filesystem::exists(dir / "data" / SettingsStore::kFileName));
}

// "--content-url https://" used to fail later as "Could not resolve host".
TEST(PlatformSettingsTest, ContentAddressWithoutAHostIsRefusedAtOnce) {
    testing::TempDir dir;
    World world;
    PlatformSettings settings;
    settings.folders.dataDir = dir / "data";
    settings.contentUrl = "https://";
    Result<void> configured = world.service<Platform>().configure(settings);
    ASSERT_FALSE(configured.ok());
    EXPECT_THAT(configured.error().message, HasSubstr("\"https://\" cannot be used"));
    EXPECT_THAT(configured.error().message, HasSubstr("has no host"));
}

}  // namespace
}  // namespace pel
