/*
 * Runs the title scene in a fresh World against a local shop server, for the tests that derive
 * from the fixture. SetUp copies the scene files and calls startWorld, which configures the
 * platform, loads two system bundles and puts the shop's address into the common one. A test then
 * calls openTitle, which sets title; signInWith needs that pointer, while find and call look
 * objects up by name in the current world. Calling startWorld again acts as a restart, because the
 * temporary folders and the server outlive the world.
 */
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/content/asset_bundle_manager.h"
#include "app/startup/title.h"
#include "engine/assets/bundle.h"
#include "engine/core/component_registry.h"
#include "engine/core/world.h"
#include "engine/platform/platform.h"
#include "engine/ui/controls.h"
#include "tests/account/shop_fixture.h"
#include "tests/support/https_server.h"
#include "tests/support/temp_dir.h"

namespace pel::testing {

using namespace pel::app;

const std::string kSystem = "assetbundles_ver1.2.0/android/system/";

// The title scene against the local content and shop server, with the common system bundles
// loaded as the system content sequence leaves them.
class TitleTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerAppComponents();
        for (const char* scene : {"Title", "Main", "MainSimple"}) {
            std::filesystem::copy_file(
                std::filesystem::path(PELMORAS_SCENES_DIR) / (std::string(scene) + ".scene.json"),
                scenes / (std::string(scene) + ".scene.json"));
        }
        startWorld();
    }

    void startWorld(std::string accountUrl = {}) {
        // The assignment destroys the previous world, and title is not set again until openTitle
        // runs.
        world = std::make_unique<World>();
        world->setSceneFolder(scenes.path());
        PlatformSettings settings;
        settings.folders.dataDir = data.path();
        settings.resourcesDir = PELMORAS_RESOURCES_DIR;
        settings.extraCaFile = TestCertificates::primary().caFile;
        ASSERT_TRUE(world->service<Platform>().configure(settings).ok());
        AssetBundleManager::of(*world).Initialize(shop.baseUrl() + "/apps/pelmoras/", 1);
        // Empty means no report yet and false means a reported failure, so the wait below ends on
        // either outcome but only success passes.
        std::optional<bool> loaded;
        AssetBundleManager::of(*world).LoadAssetBundle(
            std::vector<AssetBundleInfo>{{"_sys_common", kSystem}, {"_sys_item_icon", kSystem}},
            [&loaded](const LoadCompleteReport& got) {
                const auto& ok = got.isSuccess;
                loaded = ok;
            });
        world->runUntil([&loaded] { return loaded.has_value(); }, 20.0f);
        ASSERT_EQ(loaded, true);
        // The built content names the shop at its usual port; this test's shop has its own.
        pointCommonBundleAt(accountUrl.empty() ? shop.accountUrl() : accountUrl);
    }

    void pointCommonBundleAt(const std::string& accountUrl) {
        auto common = AssetBundleManager::of(*world).GetAssetBundle("_sys_common");
        ASSERT_TRUE(common);
        assets::BundleWriter writer("_sys_common");
        // The bundle is written anew with each asset under its old name and kind; only the address
        // list gets different bytes.
        for (const auto& info : common->assets()) {
            auto asset = common->asset(info.name);
            if (info.name == "Pelmoras - UserDataURL") {
                ASSERT_TRUE(writer.add(info.name, info.kind, addressList(accountUrl)).ok());
            } else {
                ASSERT_TRUE(writer.add(info.name, info.kind, asset->bytes()).ok());
            }
        }
        replaceLoadedBundle(*world, *writer.toBytes());
    }

    void openTitle() {
        ASSERT_TRUE(world->loadSceneNow("Title"));
        title = world->findObject("Title")->getComponent<TitleScript>();
        world->runSeconds(3.0f);  // the splash
    }

    // "Root/Child/..." from a root object of the scene.
    Object* find(std::string_view path) {
        std::string_view rootName = path.substr(0, path.find('/'));
        // For "CanvasTitle/accountWindow/errorText" the root is CanvasTitle and the rest is
        // accountWindow/errorText. A path without a slash leaves the rest empty and gives the root
        // itself.
        std::string_view rest =
            rootName.size() < path.size() ? path.substr(rootName.size() + 1) : "";
        for (Object* root : world->roots()) {
            if (root->name() == rootName) {
                Object* found = rest.empty() ? root : root->find(rest);
                EXPECT_NE(found, nullptr) << path;
                return found;
            }
        }
        ADD_FAILURE() << "no root " << rootName;
        return nullptr;
    }

    void call(const char* object, std::string_view operation) {
        for (auto& component : world->findObject(object)->components()) {
            // The first component whose type offers the operation takes the call, and later ones
            // are not tried.
            if (component->type() != nullptr && component->type()->operation(operation)) {
                ComponentRegistry::global().invoke(*component, operation);
                return;
            }
        }
        ADD_FAILURE() << object << " has no operation " << operation;
    }

    void signInWith(const Credentials& c) {
        title->inputText[0]->setText(c.email);
        title->inputText[1]->setText(c.password);
        call("Title", "LogIn");
        world->runUntil(
            [this] {
                // After a rejected or failed check the flag is true again; after a successful one
                // the sign-out button is active. Waiting for either keeps one helper usable for
                // both outcomes.
                return title->mLoginButtonFlg || find("CanvasTitle/logOutButton")->activeSelf();
            },
            20.0f);
        world->runSeconds(1.5f);  // the window slides
    }

    // Members are destroyed in reverse order, so the world goes first, then the server, and the
    // folders last.
    TempDir scenes;
    TempDir data;
    ShopServer shop{PELMORAS_CONTENT_DIR};
    std::unique_ptr<World> world;
    TitleScript* title = nullptr;
};

}  // namespace pel::testing
