/*
 * Plays one continuous scripted session in a headless world and compares the hint line with
 * expected phrases after each stretch of it. The fixture starts a local content server, sets up
 * the world against it and loads the Boot scene; rendering is not set up, since the hint is read
 * as text. Script lines go through the host's parser and runner, which move the world on, and the
 * hint is then asked of that same world. State carries over from stretch to stretch, so their
 * order matters.
 */
#include "host/hints.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "engine/core/world.h"
#include "engine/device/device.h"
#include "host/back_to_title.h"
#include "host/options.h"
#include "host/script.h"
#include "host/world_setup.h"
#include "tests/support/content_site.h"
#include "tests/support/temp_dir.h"

namespace pel::testing {
namespace {

// The collector's loop played headless against the local server, as a newcomer plays it in
// the window: at each moment the hint line names what to do next.
class HintTest : public ::testing::Test {
protected:
    // The components are registered before the world is set up and its first scene loaded. A fatal
    // failure here keeps the test body from running.
    void SetUp() override {
        app::registerAppComponents();
        host::Options options;
        options.headless = true;
        options.resourcesDir = PELMORAS_SHARE_DIR;
        options.contentUrl = site.baseUrl();
        options.caFile = TestCertificates::primary().caFile;
        options.dataDir = run / "data";
        options.galleryDir = run / "gallery";
        ASSERT_TRUE(host::setUpWorld(world, options).ok());
        ASSERT_TRUE(world.loadSceneNow("Boot"));
    }

    // Runs the lines to their end before returning, so the caller sees the world as the last step
    // left it. A failed assertion ends this call only, not the calling test.
    void play(const std::string& lines) {
        auto steps = host::parseScript(lines);
        ASSERT_TRUE(steps.ok()) << steps.error().message;
        ASSERT_EQ(host::runScript(world, *steps), 0) << lines;
    }

    // Members are destroyed in reverse order: the world goes first, while its server and its data
    // folder still exist.
    ContentSite site{PELMORAS_CONTENT_DIR};
    TempDir run;
    World world;
};

TEST_F(HintTest, EachMomentOfTheCollectorsLoopNamesTheNextStep) {
    struct Moment {
        const char* lines;
        std::vector<const char*> hint;  // what the hint says, in this order
    };
    // Each entry continues from the one before, and the waits are part of the check: 0.3 s after
    // the sign-in button is pressed the hint must be empty, 0.9 s later it must name the fields.
    const Moment moments[] = {
        {"wait-scene Title 120\nwait 4", {"Click ログイン to sign in", "スタート"}},
        // Nothing to click while the sign-in window slides in.
        {"press logInButton\nwait 0.3", {}},
        {"wait 0.9", {"e-mail and password", "Enter signs in"}},
        {"type inputMail demo@pelmoras.test\ntype inputPass wrong\npress btnSend\nwait 3",
         {"Wrong e-mail or password", "Enter signs in"}},
        {"type inputPass pelmoras-demo-2024\npress btnSend\nwait-active logOutButton 30\nwait 1.5",
         {"Signed in: click スタート"}},
        {"press btnStart", {}},
        {"wait 0.5", {"Click ARモード", "シンプルモード"}},
        {"press btnStandard\nwait 0.5", {"Downloading the data of your items"}},
        {"wait-active ImgSumaho 60\nwait 1", {"on its side: hold L"}},
        // The camera starts looking down at the floor: waiting finds it, no key needed.
        {"accel -1 0 0\nwait-scene Main 120", {"Find the floor", "Esc: back to the title"}},
        {"wait 2", {"Click to place the world on the floor here", "Esc: back to the title"}},
        {"tap 360 640\nwait 0.3", {"Placing the world"}},
        {"wait 1.5\nwait-active ItemBox 30\nwait 3", {"Aim the reticle at an item"}},
        {"aim FaceA/ButtonBase#1\nwait 0.1",
         {"Click to take ソラ フィギュアボックス (00102) out of the item box's slot 2"}},
        {"tap 360 640\nwait 0.2", {"Taking ソラ フィギュアボックス (00102) out"}},
        {"wait 3\naim FaceA/ButtonBase#1\nwait 0.1",
         {"ソラ フィギュアボックス (00102) stands on the item box"}},
        {"aim BoxUp/Model/BoxCollider\nwait 0.1",
         {"Hold the left button to catch ソラ フィギュアボックス (00102)"}},
        {"touch-down 0 360 640\nwait 0.1", {"Keep holding"}},
        {"wait 1.5", {"Carry it to the display net"}},
        {"aim WireNet/PlayerHoldPos\nwait 0.2", {"Release to hang the box on the display net"}},
        {"touch-up 0 360 640\nwait 2\naim RootPelmoraWorld/Model/BoxCollider\nwait 0.1",
         {"Click to open ソラ フィギュアボックス (00102)", "or hold"}},
        {"aim StillCamera/PlayerHoldPos\nwait 0.1",
         {"Hold the left button to catch the still camera"}},
        {"touch-down 0 360 640\nwait 1.5",
         {"To take a photo release the button and press it again within 0.3 s"}},
    };
    for (const Moment& moment : moments) {
        SCOPED_TRACE(moment.lines);
        play(moment.lines);
        const std::string hint = host::nextStepHint(world);
        // An empty list demands an empty hint; the loop below would check nothing for it.
        if (moment.hint.empty()) {
            EXPECT_EQ(hint, "");
        }
        // Each phrase is searched from where the previous one began, so the phrases must start in
        // the listed order, with other text allowed between them.
        std::size_t from = 0;
        for (const char* part : moment.hint) {
            const std::size_t at = hint.find(part, from);
            ASSERT_NE(at, std::string::npos) << "\"" << part << "\" not in: " << hint;
            from = at;
        }
    }

    // Esc leaves the standard mode for the title, upright again.
    EXPECT_TRUE(host::canGoBackToTitle(world));
    // No script runs between these two calls, so the second one meets a return that has started
    // but not finished.
    ASSERT_TRUE(host::goBackToTitle(world));
    EXPECT_FALSE(host::goBackToTitle(world)) << "once on its way";
    // Playing steps lets the return finish; the title must load within the wait.
    play("wait-scene Title 10\nwait 4");
    EXPECT_EQ(world.service<Device>().orientation(), ScreenOrientation::Portrait);
    EXPECT_FALSE(host::goBackToTitle(world)) << "nothing to go back from on the title";
    // The sign-in outlasts the trip: the title offers the start button again, not the sign-in.
    EXPECT_NE(host::nextStepHint(world).find("Signed in: click スタート"), std::string::npos)
        << host::nextStepHint(world);
}

}  // namespace
}  // namespace pel::testing
