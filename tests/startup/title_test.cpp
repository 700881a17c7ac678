/*
 * Plays the title scene as a user would and checks what it shows, saves and starts: signing in and
 * out, reusing a saved sign-in, the cross-fade to the mode choice, and both start modes up to
 * their main scenes. Its fixture builds a World per test, with a local shop server and temporary
 * folders. Time passes only when a test runs the world, so each check depends on how many seconds
 * were run before it. Tests of saved data call startWorld again, which gives a new world over the
 * same data folder, and then openTitle to refresh the title pointer.
 */
#include <fstream>

#include <gtest/gtest.h>

#include "app/account/cs_save_data.h"
#include "app/account/cs_user_account_info.h"
#include "app/app.h"
#include "app/content/asset_bundle_manager.h"
#include "app/items/cs_asset_bundle_dl_manager_item.h"
#include "app/startup/title.h"
#include "engine/assets/bundle.h"
#include "engine/core/component_registry.h"
#include "engine/core/world.h"
#include "engine/device/device.h"
#include "engine/input/input.h"
#include "engine/platform/platform.h"
#include "engine/ui/canvas.h"
#include "engine/ui/controls.h"
#include "engine/ui/graphic.h"
#include "engine/ui/ui_system.h"
#include "tests/account/shop_fixture.h"
#include "tests/support/https_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace pel::testing {

using namespace pel::app;
namespace {

const std::string kSystem = "assetbundles_ver1.2.0/android/system/";

// The title scene against the local content and shop server, with the common system bundles
// loaded as the system content sequence leaves them.
class TitleTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerAppComponents();
        // The world reads its scenes from the temporary folder, so the three files must be there
        // before startWorld and before any scene is loaded.
        for (const char* scene : {"Title", "Main", "MainSimple"}) {
            std::filesystem::copy_file(
                std::filesystem::path(PELMORAS_SCENES_DIR) / (std::string(scene) + ".scene.json"),
                scenes / (std::string(scene) + ".scene.json"));
        }
        startWorld();
    }

    void startWorld(std::string accountUrl = {}) {
        world = std::make_unique<World>();
        world->setSceneFolder(scenes.path());
        PlatformSettings settings;
        settings.folders.dataDir = data.path();
        settings.resourcesDir = PELMORAS_RESOURCES_DIR;
        settings.extraCaFile = TestCertificates::primary().caFile;
        ASSERT_TRUE(world->service<Platform>().configure(settings).ok());
        AssetBundleManager::of(*world).Initialize(shop.baseUrl() + "/apps/pelmoras/", 1);
        std::optional<bool> loaded;
        AssetBundleManager::of(*world).LoadAssetBundle(
            std::vector<AssetBundleInfo>{{"_sys_common", kSystem}, {"_sys_item_icon", kSystem}},
            [&loaded](const LoadCompleteReport& got) {
                const auto& ok = got.isSuccess;
                loaded = ok;
            });
        // The callback writes to a local variable, so the function stays here, running frames,
        // until the report has come or 20 seconds are over.
        world->runUntil([&loaded] { return loaded.has_value(); }, 20.0f);
        ASSERT_EQ(loaded, true);
        // The built content names the shop at its usual port; this test's shop has its own.
        pointCommonBundleAt(accountUrl.empty() ? shop.accountUrl() : accountUrl);
    }

    void pointCommonBundleAt(const std::string& accountUrl) {
        auto common = AssetBundleManager::of(*world).GetAssetBundle("_sys_common");
        ASSERT_TRUE(common);
        assets::BundleWriter writer("_sys_common");
        for (const auto& info : common->assets()) {
            auto asset = common->asset(info.name);
            if (info.name == "Pelmoras - UserDataURL") {
                ASSERT_TRUE(writer.add(info.name, info.kind, addressList(accountUrl)).ok());
            } else {
                ASSERT_TRUE(writer.add(info.name, info.kind, asset->bytes()).ok());
            }
        }
        // The rewritten bundle takes the place of the loaded one before any title scene opens, so
        // the account check finds this test's server address.
        replaceLoadedBundle(*world, *writer.toBytes());
    }

    void openTitle() {
        ASSERT_TRUE(world->loadSceneNow("Title"));
        // The pointer belongs to the scene just loaded and has to be fetched again after each
        // startWorld.
        title = world->findObject("Title")->getComponent<TitleScript>();
        world->runSeconds(3.0f);  // the splash
    }

    // "Root/Child/..." from a root object of the scene.
    Object* find(std::string_view path) {
        std::string_view rootName = path.substr(0, path.find('/'));
        // When the path has no slash, rootName is as long as the path and the rest stays empty;
        // otherwise the one extra character skipped is the slash.
        std::string_view rest =
            rootName.size() < path.size() ? path.substr(rootName.size() + 1) : "";
        for (Object* root : world->roots()) {
            if (root->name() == rootName) {
                Object* found = rest.empty() ? root : root->find(rest);
                // A missing child is recorded as a failure but null is still returned, so a caller
                // that uses the result directly needs the path to exist.
                EXPECT_NE(found, nullptr) << path;
                return found;
            }
        }
        ADD_FAILURE() << "no root " << rootName;
        return nullptr;
    }

    void call(const char* object, std::string_view operation) {
        for (auto& component : world->findObject(object)->components()) {
            // Components without a type are passed over, and the search stops at the first one
            // that has the operation.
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
        // The wait ends on both outcomes: a rejected or failed check sets the flag again, a
        // successful one shows the sign-out button.
        world->runUntil(
            [this] {
                return title->mLoginButtonFlg || find("CanvasTitle/logOutButton")->activeSelf();
            },
            20.0f);
        world->runSeconds(1.5f);  // the window slides
    }

    // The folders and the server are declared before the world, so they are still there while the
    // world is being destroyed.
    TempDir scenes;
    TempDir data;
    ShopServer shop{PELMORAS_CONTENT_DIR};
    std::unique_ptr<World> world;
    TitleScript* title = nullptr;
};

TEST_F(TitleTest, SignInShowsTheUserAndSlidesTheWindowOut) {
    openTitle();
    Object* window = find("CanvasTitle/accountWindow");
    EXPECT_EQ(window->transform().localPosition(), title->hidePosition);
    call("Title", "OpenWindow");
    // The slide takes time, so the position is compared only after 1.2 seconds, when the window
    // must stand exactly at showPosition.
    world->runSeconds(1.2f);
    EXPECT_EQ(window->transform().localPosition(), title->showPosition);

    // Capturing begins before the sign-in, so the whole check is covered, and the password must
    // not appear in anything logged during it.
    LogCapture log;
    signInWith(demoAccount());
    EXPECT_TRUE(find("CanvasTitle/logOutButton")->activeSelf());
    EXPECT_FALSE(find("CanvasTitle/logInButton")->activeSelf());
    EXPECT_EQ(find("CanvasTitle/userName")->getComponent<ui::Text>()->text(),
              "デモ ユーザー 連携中");
    EXPECT_EQ(window->transform().localPosition(), title->hidePosition);
    EXPECT_EQ(CsSaveData::of(*world).GetLoginFlg(), 1);
    EXPECT_FALSE(log.contains(demoAccount().password));

    // Sign-out keeps the address, drops the password, and shows the sign-in button again.
    call("Title", "LogOut");
    EXPECT_TRUE(find("CanvasTitle/logInButton")->activeSelf());
    EXPECT_EQ(find("CanvasTitle/userName")->getComponent<ui::Text>()->text(), "");
    EXPECT_EQ(CsSaveData::of(*world).GetLoginFlg(), 0);
    EXPECT_EQ(CsSaveData::of(*world).GetLoginID(), demoAccount().email);
    EXPECT_EQ(CsSaveData::of(*world).GetLoginPass(), "");
}

// As at a keyboard: the mail field, Tab to the password, Enter. Enter in a half-filled form
// sends nothing.
TEST_F(TitleTest, EnterInTheSignInWindowSignsIn) {
    openTitle();
    call("Title", "OpenWindow");
    world->runSeconds(1.2f);
    ui::UiSystem& ui = world->service<ui::UiSystem>();
    title->inputText[0]->activate();
    ui.typeText(demoAccount().email);
    ui.submit();
    // Half a second of frames gives a check time to show itself if the first Enter had started
    // one. The flag still being true means the form can be sent.
    world->runSeconds(0.5f);
    EXPECT_FALSE(CsUserAccountInfo::of(*world).IsProgessAccess());
    EXPECT_TRUE(title->mLoginButtonFlg);

    // The mail field gets the focus again because the step to the next field starts from the
    // focused one; it must land on the password field.
    title->inputText[0]->activate();
    ui.focusNextField();
    ASSERT_EQ(ui.focusedInputField(), title->inputText[1].get());
    ui.typeText(demoAccount().password);
    ui.submit();
    // No frame has run since the submit, so the flag must drop within that call itself. That is
    // what blocks a second press while the check is under way.
    EXPECT_FALSE(title->mLoginButtonFlg) << "the check runs";
    world->runUntil([this] { return find("CanvasTitle/logOutButton")->activeSelf(); }, 20.0f);
    EXPECT_TRUE(find("CanvasTitle/logOutButton")->activeSelf());
    EXPECT_EQ(CsSaveData::of(*world).GetLoginFlg(), 1);
}

TEST_F(TitleTest, RejectedAndFailedSignInsShowTheirLabelAndAllowAnotherTry) {
    openTitle();
    // The server answers here and turns the password down, which shows errorText. The second half
    // gets no answer at all and must show netWorkErrorText instead, so the two labels are told
    // apart.
    signInWith({demoAccount().email, "wrong password"});
    EXPECT_TRUE(find("CanvasTitle/accountWindow/errorText")->activeSelf());
    EXPECT_FALSE(find("CanvasTitle/accountWindow/accessText")->activeSelf());
    EXPECT_TRUE(title->mLoginButtonFlg);
    EXPECT_TRUE(find("CanvasTitle/logInButton")->activeSelf());

    // Nothing listens at port 1.
    startWorld("https://127.0.0.1:1/pelmoras/app/chkUser.php");
    openTitle();
    signInWith(demoAccount());
    EXPECT_TRUE(find("CanvasTitle/accountWindow/netWorkErrorText")->activeSelf());
    EXPECT_FALSE(find("CanvasTitle/accountWindow/errorText")->activeSelf());
    EXPECT_TRUE(title->mLoginButtonFlg);

    // An empty field does nothing at all.
    title->inputText[1]->setText("");
    call("Title", "LogIn");
    // The error state is still the one left by the failed check above, which shows that the press
    // with an empty password began no new check.
    EXPECT_TRUE(CsUserAccountInfo::of(*world).IsProgessError());
}

TEST_F(TitleTest, ASavedSignInIsReusedAndARejectedOneChangesNothing) {
    ASSERT_TRUE(world->loadSceneNow("Title"));
    world->runSeconds(0.5f);
    ASSERT_TRUE(
        CsSaveData::of(*world).SaveLoginInfo(1, demoAccount().email, demoAccount().password));
    // The new world reads the same data folder, so the sign-in saved by the previous one is found
    // as after an app restart.
    startWorld();
    openTitle();
    // Opening the title starts the check by itself, with no call to LogIn. The wait covers a check
    // that outlasts the three seconds of openTitle.
    world->runUntil([this] { return !CsUserAccountInfo::of(*world).IsProgessAccess(); }, 20.0f);
    world->runSeconds(1.5f);
    EXPECT_TRUE(find("CanvasTitle/logOutButton")->activeSelf()) << "signed in from the saved data";
    EXPECT_EQ(title->inputText[0]->text(), demoAccount().email);

    // The address is kept and only the password differs from the server's, so the automatic check
    // is sent and rejected.
    ASSERT_TRUE(
        CsSaveData::of(*world).SaveLoginInfo(1, demoAccount().email, "changed at the shop"));
    startWorld();
    openTitle();
    world->runUntil([this] { return !CsUserAccountInfo::of(*world).IsProgessAccess(); }, 20.0f);
    world->runSeconds(0.5f);
    EXPECT_TRUE(find("CanvasTitle/accountWindow/errorText")->activeSelf());
    EXPECT_TRUE(find("CanvasTitle/logInButton")->activeSelf());
    EXPECT_EQ(CsSaveData::of(*world).GetLoginFlg(), 1) << "the saved data stays as it was";
    EXPECT_EQ(CsSaveData::of(*world).GetLoginPass(), "changed at the shop");
}

TEST_F(TitleTest, AnIncompleteSavedSignInIsNotSent) {
    ASSERT_TRUE(world->loadSceneNow("Title"));
    world->runSeconds(0.5f);
    // The flag says signed in but the password is empty, so the saved data contradicts itself and
    // must not reach the server.
    ASSERT_TRUE(CsSaveData::of(*world).SaveLoginInfo(1, demoAccount().email, ""));
    startWorld();
    // The capture has to exist before openTitle, since the message is logged while the title
    // starts.
    LogCapture log;
    openTitle();
    EXPECT_TRUE(CsUserAccountInfo::of(*world).IsProgessStand());
    EXPECT_TRUE(log.contains("not signing in automatically"));
}

TEST_F(TitleTest, SignOutDuringACheckCancelsIt) {
    openTitle();
    title->inputText[0]->setText(demoAccount().email);
    title->inputText[1]->setText(demoAccount().password);
    call("Title", "LogIn");
    // Sign-out follows in the same frame as the sign-in, so the world has had no chance to handle
    // an answer yet.
    call("Title", "LogOut");
    world->runUntil([this] { return !CsUserAccountInfo::of(*world).IsProgessAccess(); }, 20.0f);
    // One more second after the check has ended lets a late reaction to its result show up before
    // the flag and the button are read.
    world->runSeconds(1.0f);
    EXPECT_EQ(CsSaveData::of(*world).GetLoginFlg(), 0)
        << "the finished check does not sign back in";
    EXPECT_TRUE(find("CanvasTitle/logInButton")->activeSelf());
}

TEST_F(TitleTest, TheStartButtonCrossFadesOnce) {
    openTitle();
    auto* button = world->findObject("Title")->getComponent<CsTitleStartButton>();
    call("Title", "PushStartButton");
    // The second press arrives while the first fade is running and must leave the state at
    // START_RUN.
    call("Title", "PushStartButton");
    EXPECT_EQ(button->mProgress, CsTitleStartButton::ePROGRESS::START_RUN);
    world->runSeconds(0.5f);
    // The states go round: START_NEUTRAL, START_RUN during the fade, RETURN_NEUTRAL on the mode
    // choice, and back to START_NEUTRAL after the return button. The canvas that has faded out is
    // also made inactive.
    EXPECT_EQ(button->mProgress, CsTitleStartButton::ePROGRESS::RETURN_NEUTRAL);
    EXPECT_FALSE(find("CanvasTitle")->activeSelf());
    EXPECT_EQ(find("CanvasModeSelect")->getComponent<ui::CanvasGroup>()->alpha(), 1.0f);
    call("Title", "PushReturnButton");
    world->runSeconds(0.5f);
    EXPECT_EQ(button->mProgress, CsTitleStartButton::ePROGRESS::START_NEUTRAL);
    EXPECT_TRUE(find("CanvasTitle")->activeSelf());
    EXPECT_FALSE(find("CanvasModeSelect")->activeSelf());
}

TEST_F(TitleTest, StandardStartDownloadsWaitsForTheTiltAndOpensMain) {
    openTitle();
    signInWith(demoAccount());
    auto* standard = world->findObject("Title")->getComponent<CsTitleStartModeStandard>();
    auto* simple = world->findObject("Title")->getComponent<CsTitleStartModeSimple>();
    LogCapture log;
    call("Title", "PushStartButton");
    world->runSeconds(0.5f);
    standard->Run();
    simple->Run();  // the other mode while one starts: refused
    EXPECT_EQ(simple->mProgress, 0);
    // The condition is never true, so this runs for the full second before completion is first
    // asked about.
    world->runUntil([] { return false; }, 1.0f);
    world->runUntil([this] { return CsAssetBundleDLManager_Item::of(*world).IsProgressComplete(); },
                    30.0f);
    world->runSeconds(1.0f);
    EXPECT_EQ(find("CanvasAssetBundle/txtMessage")->getComponent<ui::Text>()->text(), "Complete!");
    EXPECT_EQ(find("CanvasAssetBundle/txtPercent")->getComponent<ui::Text>()->text(), "100%");
    int count = CsAssetBundleDLManager_Item::of(*world).DLHaveItemInfoLength();
    EXPECT_GT(count, 0);
    // The label shows finished and total items, so with 3 items it must read "3/3". The count is
    // taken from the manager because it depends on the shop's content.
    EXPECT_EQ(find("CanvasAssetBundle/txtNum")->getComponent<ui::Text>()->text(),
              std::to_string(count) + "/" + std::to_string(count));
    // The numbers have a caption that says what is downloaded.
    EXPECT_NE(find("CanvasAssetBundle/txtTitle")->getComponent<ui::Text>()->text().find("items"),
              std::string::npos);
    EXPECT_TRUE(find("CanvasStart/ImgSumaho")->activeSelf());

    // Held upright, the start waits.
    auto& input = world->service<input::Input>();
    // Gravity along negative y is a device held upright. Five seconds are run to show that the
    // start waits for the tilt and not for a timer.
    input.setAcceleration({0, -1, 0});
    world->runSeconds(5.0f);
    EXPECT_EQ(world->sceneName(), "Title");
    EXPECT_EQ(standard->mProgress, 1);

    // Now most of the gravity lies along negative x, as when the device is turned on its side, and
    // the front screen begins to fade in.
    input.setAcceleration({-0.9f, -0.3f, 0});
    auto* front = find("CanvasFrontScreen/ImgFrontScreen")->getComponent<ui::Image>();
    world->runUntil([front] { return front->color().a >= 1.0f; }, 5.0f);
    EXPECT_EQ(front->color().a, 1.0f) << "capped at exactly 1";
    // The scene changes one second after the front screen is opaque: at 0.9 seconds it is still
    // Title, and at 0.9 + 0.2 = 1.1 seconds it must be Main. Changing either number needs the pair
    // to stay on both sides of 1.
    world->runSeconds(0.9f);
    EXPECT_EQ(world->sceneName(), "Title") << "one second after the front screen is opaque";
    world->runSeconds(0.2f);
    EXPECT_EQ(world->sceneName(), "Main");
    EXPECT_EQ(world->service<Device>().orientation(), ScreenOrientation::LandscapeLeft);
    EXPECT_TRUE(log.contains("Scene \"Main\" loaded"));
}

TEST_F(TitleTest, SimpleStartOpensMainSimpleWithOnlyFreeItemsWhenSignedOut) {
    openTitle();
    call("Title", "PushStartButton");
    world->runSeconds(0.5f);
    world->findObject("Title")->getComponent<CsTitleStartModeSimple>()->Run();
    // The limit covers both the download and the scene change. No acceleration is set in this
    // test, unlike in the standard mode, where the tilt has to be given.
    world->runUntil([this] { return world->sceneName() == "MainSimple"; }, 40.0f);
    EXPECT_EQ(world->sceneName(), "MainSimple");
    // Nobody has signed in, so there are no purchases to add and the list holds a single entry.
    EXPECT_EQ(CsAssetBundleDLManager_Item::of(*world).DLHaveItemInfoLength(), 1) << "the free item";
    EXPECT_NE(world->findObject("btnReturnTitle"), nullptr) << "the return control is shown";
}

TEST_F(TitleTest, TheVersionLabelNamesTheBuild) {
    // The version is set before the title opens, so the label can be built from these two values:
    // "1.2.0" and 120 give "version 1.2.0 / build 120".
    world->service<Device>().setVersion(120, "1.2.0");
    openTitle();
    EXPECT_EQ(find("CanvasTitle/txtVersion")->getComponent<ui::Text>()->text(),
              "version 1.2.0 / build 120");
}

}  // namespace
}  // namespace pel::testing
