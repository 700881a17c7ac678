#pragma once

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "app/content/asset_bundle_manager.h"
#include "app/content/register.h"
#include "engine/assets/bundle.h"
#include "engine/assets/manifest.h"
#include "engine/core/world.h"
#include "engine/crypto/scrambler.h"
#include "engine/platform/platform.h"
#include "tests/support/https_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace pel::testing {

using namespace pel::app;

inline const std::string kBase = "/apps/pelmoras/";
inline const std::string kSystem = "assetbundles_ver1.2.0/android/system/";

// A bundle file with a few text assets.
inline assets::Bytes makeBundle(const std::string& name,
                                const std::map<std::string, std::string>& texts) {
    assets::BundleWriter writer(name);
    for (const auto& [asset, text] : texts) {
        EXPECT_TRUE(writer.add(asset, assets::AssetKind::Text, text).ok());
    }
    return *writer.toBytes();
}

// The scrambled form of a bundle, as the content tool writes it.
inline assets::Bytes scrambledBundle(const std::string& name, const assets::Bytes& inner) {
    assets::BundleWriter writer(name);
    EXPECT_TRUE(writer
                    .add(std::string(AssetBundleManager::CRYPTO_SIGN) + name,
                         assets::AssetKind::Text, std::string_view("scrambled"))
                    .ok());
    assets::Bytes scrambled = crypto::scramble(inner, crypto::kContentKey);
    EXPECT_TRUE(writer.add(name, assets::AssetKind::Text, scrambled).ok());
    return *writer.toBytes();
}

// A static content host on loopback: files by path, with every request recorded.
class ContentHost {
public:
    ContentHost() { EXPECT_TRUE(mServer.start()); }
    // Serves a bundle and its manifest (with the bundle's real CRC unless one is given).
    void putBundle(const std::string& directory, const std::string& name,
                   const assets::Bytes& bytes, std::optional<std::string> manifest = {}) {
        std::string path = kBase + directory + name;
        put(path, std::string(bytes.begin(), bytes.end()));
        put(path + ".manifest", manifest ? *manifest : assets::manifestText(assets::crc32(bytes)));
    }
    void put(const std::string& path, std::string body) {
        mServer.get(path, [body](const httplib::Request&, httplib::Response& response) {
            response.set_content(body, "application/octet-stream");
        });
    }
    void putStatus(const std::string& path, int status) {
        mServer.get(path, [status](const httplib::Request&, httplib::Response& response) {
            response.status = status;
            response.set_content("<html>error</html>", "text/html");
        });
    }
    // Claims more bytes than it sends, so the connection ends early.
    void putTruncated(const std::string& path, std::string body) {
        mServer.get(path, [body](const httplib::Request&, httplib::Response& response) {
            std::size_t full = body.size();
            response.set_content_provider(
                full, "application/octet-stream",
                [body, full](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    if (offset >= full / 2) {
                        return false;  // drop the connection half-way
                    }
                    sink.write(body.data() + offset, full / 2 - offset);
                    return true;
                });
        });
    }
    int count(const std::string& path) const { return mServer.requestCount(path); }
    std::vector<TestHttpsServer::Received> received() const { return mServer.received(); }
    std::string baseUrl() const { return mServer.url(kBase); }
    std::string rootUrl() const { return mServer.url(""); }

private:
    TestHttpsServer mServer;
};

// A world with its platform services in a temporary folder, trusting the test CA.
class ContentTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerContentComponents();
        startWorld();
    }

    // A new world on the same folders: what the app sees when it starts again.
    void startWorld() {
        world = std::make_unique<World>();
        PlatformSettings settings;
        settings.folders.dataDir = dir.path() / "data";
        settings.resourcesDir = PELMORAS_RESOURCES_DIR;
        settings.extraCaFile = TestCertificates::primary().caFile;
        settings.contentUrl = host.rootUrl();
        ASSERT_TRUE(world->service<Platform>().configure(settings).ok());
    }

    Platform& platform() { return world->service<Platform>(); }

    void initialize() { AssetBundleManager::of(*world).Initialize(host.baseUrl(), 1); }

    struct Report {
        float progress;
        int fileIndex;
        bool isComplete;
        std::optional<std::string> error;
    };

    // Downloads a batch and runs frames until its last report; returns every report.
    std::vector<Report> download(std::vector<AssetBundleInfo> batch) {
        std::vector<Report> reports;
        bool ended = false;
        AssetBundleManager::of(*world).DownloadAssetBundle(
            std::move(batch), [&](const DownloadProgressReport& got) {
                const auto& progress = got.progress;
                const auto& index = got.fileIndex;
                const auto& complete = got.isComplete;
                const auto& error = got.error;
                reports.push_back({progress, index, complete, error});
                ended = ended || complete || error.has_value();
            });
        world->runUntil([&] { return ended; }, 20.0f);
        world->runFrames(2);
        return reports;
    }

    std::pair<bool, std::optional<std::string>> load(std::vector<AssetBundleInfo> batch) {
        std::optional<std::pair<bool, std::optional<std::string>>> result;
        AssetBundleManager::of(*world).LoadAssetBundle(std::move(batch),
                                                       [&](const LoadCompleteReport& got) {
                                                           const auto& ok = got.isSuccess;
                                                           const auto& error = got.error;
                                                           result.emplace(ok, error);
                                                       });
        world->runUntil([&] { return result.has_value(); }, 20.0f);
        return result.value_or(std::make_pair(false, std::optional<std::string>("no answer")));
    }

    TempDir dir;
    ContentHost host;
    std::unique_ptr<World> world;
};

}  // namespace pel::testing
