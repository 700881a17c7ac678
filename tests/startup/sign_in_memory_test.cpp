#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "app/account/cs_save_data.h"
#include "engine/ui/controls.h"
#include "engine/ui/ui_system.h"
#include "tests/startup/title_fixture.h"
#include "tests/support/freed_text_probe.h"

namespace pel::testing {
namespace {

class SignInMemoryTest : public TitleTest {
protected:
    // Types into the field as the window's text entry does: one character per event.
    void type(ui::InputField& field, std::string_view text) {
        field.activate();
        for (char c : text) {
            world->service<ui::UiSystem>().typeText(std::string_view(&c, 1));
        }
        field.deactivate();
    }

    void waitForTheSignIn() {
        world->runUntil([this] { return find("CanvasTitle/logOutButton")->activeSelf(); }, 20.0f);
        ASSERT_TRUE(find("CanvasTitle/logOutButton")->activeSelf());
    }

    // Held for the whole test: its own copies are never freed while the probe watches.
    const Credentials account = demoAccount();
};

// The probe itself: a plain copy that is freed unwiped is seen.
TEST_F(SignInMemoryTest, TheProbeSeesAPlainCopyFreedUnwiped) {
    FreedTextProbe probe(account.password);
    { const std::string copy = account.password; }
    EXPECT_EQ(probe.unwipedCopies(), 1);
}

// Typing the password, signing in and out: every copy the app makes of it on the way (the
// field's earlier texts, the title's and the account check's, the form body) is wiped or
// kept in guarded memory.
TEST_F(SignInMemoryTest, TypingAndSigningInLeaveNoUnwipedCopy) {
    openTitle();
    ASSERT_GT(account.password.size(), std::string().capacity())
        << "short texts never reach the heap";
    FreedTextProbe probe(account.password);
    title->inputText[0]->setText(account.email);
    type(*title->inputText[1], account.password);
    ASSERT_EQ(title->inputText[1]->text(), account.password);
    call("Title", "LogIn");
    waitForTheSignIn();
    EXPECT_EQ(CsSaveData::of(*world).GetLoginPass(), account.password);
    EXPECT_TRUE(title->mInputLoginPass.empty()) << "handed to the saved sign-in";
    call("Title", "LogOut");
    EXPECT_EQ(title->inputText[1]->text(), "");
    EXPECT_EQ(probe.unwipedCopies(), 0);
}

// Also once the title scene, and its password field, is gone.
TEST_F(SignInMemoryTest, AStartWithASavedSignInLeavesNoUnwipedCopy) {
    ASSERT_TRUE(CsSaveData::of(*world).SaveLoginInfo(1, account.email, account.password));
    std::ofstream(scenes / "Next.scene.json")
        << R"({"format": "pelmoras-objects", "version": 1, "objects": [{"name": "Next"}]})";
    startWorld();
    FreedTextProbe probe(account.password);
    openTitle();
    waitForTheSignIn();
    EXPECT_EQ(title->inputText[1]->text(), account.password);
    ASSERT_TRUE(world->loadSceneNow("Next"));
    world->runFrames(2);
    EXPECT_EQ(probe.unwipedCopies(), 0);
}

}  // namespace
}  // namespace pel::testing
