#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "engine/assets/bundle.h"
#include "engine/assets/manifest.h"
#include "engine/storage/file_io.h"
#include "tests/account/shop_fixture.h"
#include "tests/server/server_fixture.h"
#include "tests/support/temp_dir.h"
#include "tools/server/local_server.h"

namespace pel::testing {

// A copy of built content served on a free port, its account address list pointing at that
// server rather than at the fixed port the build wrote into it: runs of the program against it
// do not depend on what else holds that port. It answers with the shop's test accounts, and
// can be started again on the same port, answering slowly.
class ContentSite {
public:
    explicit ContentSite(const std::filesystem::path& content) {
        std::filesystem::copy(content, mRoot.path(), std::filesystem::copy_options::recursive);
        restart(std::chrono::milliseconds(0));
        pointAccountsAtServer();
    }

    void restart(std::chrono::milliseconds answerDelay) {
        server::ServerOptions options = serverOptions(mRoot.path());
        options.accountsDatabase = ShopAccounts::database();
        options.port = mServer ? mServer->port() : 0;
        options.answerDelay = answerDelay;
        mServer.reset();
        auto started = server::LocalServer::start(options);
        ASSERT_TRUE(started.ok()) << started.error().message;
        mServer = std::move(*started);
    }

    std::string baseUrl() const { return mServer->baseUrl(); }

private:
    void pointAccountsAtServer() {
        const std::filesystem::path file =
            mRoot / "apps/pelmoras/assetbundles_ver1.2.0/android/system/_sys_common";
        auto common = assets::Bundle::fromBytes(*pel::readFile(file));
        ASSERT_TRUE(common.ok()) << common.error().message;
        assets::BundleWriter writer("_sys_common");
        for (const auto& info : common->assets()) {
            const bool list = info.name == "Pelmoras - UserDataURL";
            auto added = list ? writer.add(info.name, info.kind,
                                           addressList(baseUrl() + server::kAccountCheckPath))
                              : writer.add(info.name, info.kind, common->asset(info.name)->bytes());
            ASSERT_TRUE(added.ok()) << added.error().message;
        }
        auto bytes = writer.toBytes();
        ASSERT_TRUE(bytes.ok());
        ASSERT_TRUE(writeFileAtomic(file, *bytes).ok());
        ASSERT_TRUE(writeFileAtomic(std::filesystem::path(file) += ".manifest",
                                    assets::manifestText(assets::crc32(*bytes)))
                        .ok());
    }

    TempDir mRoot;
    std::unique_ptr<server::LocalServer> mServer;
};

}  // namespace pel::testing
