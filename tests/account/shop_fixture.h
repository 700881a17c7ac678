#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/account/cs_user_account_info.h"
#include "app/content/asset_bundle_manager.h"
#include "engine/assets/bundle.h"
#include "engine/core/world.h"
#include "engine/platform/platform.h"
#include "tests/server/server_fixture.h"
#include "tests/support/temp_dir.h"
#include "tools/server/accounts.h"

namespace pel::testing {

using namespace pel::app;

struct Credentials {
    std::string email;
    std::string password;
};

// Account `index` of data/accounts/demo.json: 0 the demo account, 1 the guest.
inline nlohmann::json seededAccount(std::size_t index) {
    std::ifstream in(PELMORAS_DEMO_ACCOUNTS);
    const nlohmann::json seed = nlohmann::json::parse(in, nullptr, false);
    EXPECT_FALSE(seed.is_discarded()) << PELMORAS_DEMO_ACCOUNTS;
    if (seed.is_discarded() || seed["accounts"].size() <= index) {
        ADD_FAILURE() << "no account " << index << " in " << PELMORAS_DEMO_ACCOUNTS;
        return nlohmann::json::object(
            {{"email", ""}, {"password", ""}, {"voice", nlohmann::json::array()}});
    }
    return seed["accounts"][index];
}

inline Credentials seededCredentials(std::size_t index) {
    const nlohmann::json account = seededAccount(index);
    return {account["email"], account["password"]};
}

// The demo account as data/accounts/demo.json seeds it.
inline Credentials demoAccount() {
    return seededCredentials(0);
}

// The voice groups an account of the seed owns, in the seed's order.
inline std::vector<std::int32_t> seededVoices(std::size_t index) {
    std::vector<std::int32_t> voices;
    const nlohmann::json account = seededAccount(index);
    for (const nlohmann::json& voice : account["voice"]) {
        voices.push_back(voice["id"].get<std::int32_t>());
    }
    return voices;
}

struct OwnedItem {
    std::int32_t id = 0;
    std::string lotNumber;
};

// The items the demo account owns, in the seed's order.
inline std::vector<OwnedItem> demoItems() {
    std::ifstream in(PELMORAS_DEMO_ACCOUNTS);
    const nlohmann::json seed = nlohmann::json::parse(in, nullptr, false);
    std::vector<OwnedItem> items;
    if (seed.is_discarded()) {
        ADD_FAILURE() << PELMORAS_DEMO_ACCOUNTS;
        return items;
    }
    for (const nlohmann::json& item : seed["accounts"][0]["item"]) {
        items.push_back({item["id"].get<std::int32_t>(), item["lot_number"].get<std::string>()});
    }
    return items;
}

// An address and a password that need form encoding ("+", "&", "=", "%", a space).
inline const Credentials kCollector{"collector+figures@pelmoras.test", "p&ss=w%rd 100%"};

// The shop stand-in's accounts: the demo accounts and the collector, who owns the items 101
// (two copies), 301, 401 and 999 and the voice groups 7, 3 and 7. Made once per test program:
// hashing passwords is slow on purpose.
class ShopAccounts {
public:
    static const std::filesystem::path& database() {
        static ShopAccounts accounts;
        return accounts.mDatabase;
    }

private:
    ShopAccounts() : mDatabase(mDir.path() / "accounts.db") {
        const nlohmann::json collector = {
            {"accounts",
             {{{"email", kCollector.email},
               {"password", kCollector.password},
               {"user", {{"sex", 2}, {"nickname", "コレクター"}, {"birthday", "1990-01-02"}}},
               {"item",
                {{{"id", 101}, {"lot_number", "LOT-101-A"}},
                 {{"id", 301}, {"lot_number", "LOT-301"}},
                 {{"id", 401}, {"lot_number", "LOT-401"}},
                 {{"id", 999}, {"lot_number", "LOT-999"}},
                 {{"id", 101}, {"lot_number", "LOT-101-B"}}}},
               {"voice", {{{"id", 7}}, {{"id", 3}}, {{"id", 7}}}}}}}};
        std::ofstream(mDir.path() / "collector.json") << collector.dump();
        for (const std::filesystem::path& seed :
             {std::filesystem::path(PELMORAS_DEMO_ACCOUNTS), mDir.path() / "collector.json"}) {
            auto seeded = server::seedAccounts(mDatabase, seed);
            EXPECT_TRUE(seeded.ok()) << (seeded ? "" : seeded.error().message);
        }
    }
    TempDir mDir;
    std::filesystem::path mDatabase;
};

// The local content and shop server, started in-process on a free port.
class ShopServer {
public:
    explicit ShopServer(std::filesystem::path contentRoot = {}) {
        server::ServerOptions options =
            serverOptions(contentRoot.empty() ? mEmptyRoot.path() : contentRoot);
        options.accountsDatabase = ShopAccounts::database();
        auto started = server::LocalServer::start(options);
        EXPECT_TRUE(started.ok()) << (started ? "" : started.error().message);
        if (started) {
            mServer = std::move(started.value());
        }
    }
    std::string baseUrl() const { return mServer ? mServer->baseUrl() : std::string(); }
    std::string accountUrl() const { return baseUrl() + server::kAccountCheckPath; }

private:
    TempDir mEmptyRoot;
    std::unique_ptr<server::LocalServer> mServer;
};

// The account-address list as content writes it, with Windows line ends.
inline std::string addressList(const std::string& url) {
    return "URL,COMMENT\r\n" + url + ",shop\r\n";
}

// Puts a bundle in place of a loaded one of the same name, as if it had been downloaded.
inline void replaceLoadedBundle(World& world, const assets::Bytes& bytes) {
    auto bundle = assets::Bundle::fromBytes(bytes);
    ASSERT_TRUE(bundle.ok()) << bundle.error().message;
    world.service<Platform>().bundles().unload(bundle->name(), false);
    ASSERT_TRUE(world.service<Platform>().bundles().add(*bundle).ok());
}

// Runs an account check to its end.
inline std::int32_t signIn(World& world, const Credentials& credentials) {
    EXPECT_TRUE(
        CsUserAccountInfo::of(world).AccessUserAccount(credentials.email, credentials.password));
    world.runUntil([&world] { return !CsUserAccountInfo::of(world).IsProgessAccess(); }, 30.0f);
    return CsUserAccountInfo::of(world).Progress();
}

}  // namespace pel::testing
