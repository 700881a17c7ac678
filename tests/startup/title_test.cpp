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
#include "engine/ui/notice.h"
#include "engine/ui/ui_system.h"
#include "tests/account/shop_fixture.h"
#include "tests/startup/title_fixture.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/https_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace pel::testing {

using namespace pel::app;
namespace {

TEST_F(TitleTest, SignInShowsTheUserAndSlidesTheWindowOut) {
    openTitle();
    Object* window = find("CanvasTitle/accountWindow");
    EXPECT_EQ(window->transform().localPosition(), title->hidePosition);
    call("Title", "OpenWindow");
    world->runSeconds(1.2f);
    EXPECT_EQ(window->transform().localPosition(), title->showPosition);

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
    world->runSeconds(0.5f);
    EXPECT_FALSE(CsUserAccountInfo::of(*world).IsProgessAccess());
    EXPECT_TRUE(title->mLoginButtonFlg);

    title->inputText[0]->activate();
    ui.focusNextField();
    ASSERT_EQ(ui.focusedInputField(), title->inputText[1].get());
    ui.typeText(demoAccount().password);
    ui.submit();
    EXPECT_FALSE(title->mLoginButtonFlg) << "the check runs";
    world->runUntil([this] { return find("CanvasTitle/logOutButton")->activeSelf(); }, 20.0f);
    EXPECT_TRUE(find("CanvasTitle/logOutButton")->activeSelf());
    EXPECT_EQ(CsSaveData::of(*world).GetLoginFlg(), 1);
}

TEST_F(TitleTest, RejectedAndFailedSignInsShowTheirLabelAndAllowAnotherTry) {
    openTitle();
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
    EXPECT_TRUE(CsUserAccountInfo::of(*world).IsProgessError());
}

TEST_F(TitleTest, ASavedSignInIsReusedAndARejectedOneChangesNothing) {
    ASSERT_TRUE(world->loadSceneNow("Title"));
    world->runSeconds(0.5f);
    ASSERT_TRUE(
        CsSaveData::of(*world).SaveLoginInfo(1, demoAccount().email, demoAccount().password));
    startWorld();
    openTitle();
    world->runUntil([this] { return !CsUserAccountInfo::of(*world).IsProgessAccess(); }, 20.0f);
    world->runSeconds(1.5f);
    EXPECT_TRUE(find("CanvasTitle/logOutButton")->activeSelf()) << "signed in from the saved data";
    EXPECT_EQ(title->inputText[0]->text(), demoAccount().email);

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
    ASSERT_TRUE(CsSaveData::of(*world).SaveLoginInfo(1, demoAccount().email, ""));
    startWorld();
    LogCapture log;
    openTitle();
    EXPECT_TRUE(CsUserAccountInfo::of(*world).IsProgessStand());
    EXPECT_TRUE(log.contains("not signing in automatically"));
}

// A first start on a full disk still reaches the title, which tells the user that this start
// keeps nothing; signing in works for the start, from memory.
TEST_F(TitleTest, AFirstStartThatCannotKeepItsDataTellsTheUser) {
    openTitle();
    EXPECT_EQ(ui::noticeText(*world, TitleScript::kStorageNoticeObject), "");
    world.reset();
    std::filesystem::remove_all(data.path());
    std::filesystem::create_directory(data.path());
    FileSizeLimit full(0);
    startWorld();
    openTitle();
    EXPECT_EQ(ui::noticeText(*world, TitleScript::kStorageNoticeObject),
              TitleScript::kStorageNotice);
    signInWith(demoAccount());
    EXPECT_EQ(CsSaveData::of(*world).GetLoginFlg(), 1);
    EXPECT_EQ(CsSaveData::of(*world).GetLoginPass(), demoAccount().password);
    world->runSeconds(TitleScript::kStorageNoticeSeconds);
    EXPECT_EQ(ui::noticeText(*world, TitleScript::kStorageNoticeObject), "");
    EXPECT_FALSE(std::filesystem::exists(data / "credentials.key"));
}

TEST_F(TitleTest, SignOutDuringACheckCancelsIt) {
    openTitle();
    title->inputText[0]->setText(demoAccount().email);
    title->inputText[1]->setText(demoAccount().password);
    call("Title", "LogIn");
    call("Title", "LogOut");
    world->runUntil([this] { return !CsUserAccountInfo::of(*world).IsProgessAccess(); }, 20.0f);
    world->runSeconds(1.0f);
    EXPECT_EQ(CsSaveData::of(*world).GetLoginFlg(), 0)
        << "the finished check does not sign back in";
    EXPECT_TRUE(find("CanvasTitle/logInButton")->activeSelf());
}

TEST_F(TitleTest, TheStartButtonCrossFadesOnce) {
    openTitle();
    auto* button = world->findObject("Title")->getComponent<CsTitleStartButton>();
    call("Title", "PushStartButton");
    call("Title", "PushStartButton");
    EXPECT_EQ(button->mProgress, CsTitleStartButton::ePROGRESS::START_RUN);
    world->runSeconds(0.5f);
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
    world->runUntil([] { return false; }, 1.0f);
    world->runUntil([this] { return CsAssetBundleDLManager_Item::of(*world).IsProgressComplete(); },
                    30.0f);
    world->runSeconds(1.0f);
    EXPECT_EQ(find("CanvasAssetBundle/txtMessage")->getComponent<ui::Text>()->text(), "Complete!");
    EXPECT_EQ(find("CanvasAssetBundle/txtPercent")->getComponent<ui::Text>()->text(), "100%");
    int count = CsAssetBundleDLManager_Item::of(*world).DLHaveItemInfoLength();
    EXPECT_GT(count, 0);
    EXPECT_EQ(find("CanvasAssetBundle/txtNum")->getComponent<ui::Text>()->text(),
              std::to_string(count) + "/" + std::to_string(count));
    // The numbers have a caption that says what is downloaded.
    EXPECT_NE(find("CanvasAssetBundle/txtTitle")->getComponent<ui::Text>()->text().find("items"),
              std::string::npos);
    EXPECT_TRUE(find("CanvasStart/ImgSumaho")->activeSelf());

    // Held upright, the start waits.
    auto& input = world->service<input::Input>();
    input.setAcceleration({0, -1, 0});
    world->runSeconds(5.0f);
    EXPECT_EQ(world->sceneName(), "Title");
    EXPECT_EQ(standard->mProgress, 1);

    input.setAcceleration({-0.9f, -0.3f, 0});
    auto* front = find("CanvasFrontScreen/ImgFrontScreen")->getComponent<ui::Image>();
    world->runUntil([front] { return front->color().a >= 1.0f; }, 5.0f);
    EXPECT_EQ(front->color().a, 1.0f) << "capped at exactly 1";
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
    world->runUntil([this] { return world->sceneName() == "MainSimple"; }, 40.0f);
    EXPECT_EQ(world->sceneName(), "MainSimple");
    EXPECT_EQ(CsAssetBundleDLManager_Item::of(*world).DLHaveItemInfoLength(), 1) << "the free item";
    EXPECT_NE(world->findObject("btnReturnTitle"), nullptr) << "the return control is shown";
}

TEST_F(TitleTest, TheVersionLabelNamesTheBuild) {
    world->service<Device>().setVersion(120, "1.2.0");
    openTitle();
    EXPECT_EQ(find("CanvasTitle/txtVersion")->getComponent<ui::Text>()->text(),
              "version 1.2.0 / build 120");
}

}  // namespace
}  // namespace pel::testing
