/*
 * Runs the startup components inside a World, advancing it by frames or seconds and then reading
 * what they did. The boot tests load the boot scene with a chosen AR answer and check whether the
 * next scene opens or the alert stays. The other tests build small object trees by hand for
 * fading, device settings and link buttons. Components and tests meet in the world's services: a
 * test sets the AR answer or screen size there and reads back the frame rate, orientation or
 * opened addresses. Order matters: component types are registered first, and fields that a
 * component needs at its start are set before its object becomes active.
 */
#include <fstream>

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/startup/boot.h"
#include "app/startup/device_components.h"
#include "app/startup/external_links.h"
#include "app/startup/fade_screen.h"
#include "engine/ar/ar_service.h"
#include "engine/core/object_format.h"
#include "engine/core/world.h"
#include "engine/device/device.h"
#include "engine/render/camera.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/register.h"
#include "tests/content/content_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace pel::testing {

using namespace pel::app;
namespace {

// The shipped boot scene, with a stand-in for the scene it opens.
class BootTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::registerUiComponents();
        registerAppComponents();
        std::filesystem::copy_file(std::filesystem::path(PELMORAS_SCENES_DIR) / "Boot.scene.json",
                                   scenes / "Boot.scene.json");
        // The file name must match the scene that the boot sequence opens. The temporary stream
        // closes at once, so the file is complete before a scene is loaded.
        std::ofstream(scenes / "AssetBundleDL_System.scene.json")
            << R"({"format": "pelmoras-objects", "version": 1, "objects": [{"name": "Next"}]})";
        world.setSceneFolder(scenes.path());
    }

    Object* alert() const {
        for (Object* root : world.roots()) {
            if (root->name() == "CanvasAlert") {
                return root;
            }
        }
        return nullptr;
    }

    // Declared before the world so that it is destroyed after it: the folder outlives the world
    // that loads from it.
    TempDir scenes;
    World world;
};

struct BootCase {
    ar::ArSupport support;
    bool opensNextScene;
};

TEST_F(BootTest, OpensTheSystemSceneOnlyWhenArIsAvailable) {
    // A device that first needs an install counts as available once the install succeeds. A
    // declined install, an unsupported device and a silent service all end at the alert.
    const BootCase cases[] = {
        {ar::ArSupport::Ready, true},
        {ar::ArSupport::NeedsInstallThenReady, true},
        {ar::ArSupport::InstallDeclined, false},
        {ar::ArSupport::Unsupported, false},
        {ar::ArSupport::NeverAnswers, false},
    };
    for (const BootCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.support));
        // A new world for each case, since a successful one has already moved on to the next
        // scene.
        World w;
        w.setSceneFolder(scenes.path());
        // Set before the scene loads, so the check cannot begin with a different answer.
        w.service<ar::ArService>().setSupport(c.support);
        // One capture per case: a "loaded" line from an earlier case must not count for this one.
        LogCapture log;
        ASSERT_TRUE(w.loadSceneNow("Boot"));
        // The alert is the fourth root of the boot scene. The index depends on the order in the
        // scene file, so the name is checked before the object is used.
        Object* canvasAlert = w.roots()[3];
        ASSERT_EQ(canvasAlert->name(), "CanvasAlert");
        EXPECT_FALSE(canvasAlert->activeSelf());
        // Longer than the bounded wait for a service that never answers.
        w.runSeconds(12.0f);
        EXPECT_EQ(log.contains("Scene \"AssetBundleDL_System\" loaded"), c.opensNextScene);
        // canvasAlert belongs to the boot scene, so it may be touched only in the cases where that
        // scene is still loaded.
        if (!c.opensNextScene) {
            EXPECT_EQ(w.sceneName(), "Boot");
            EXPECT_TRUE(canvasAlert->activeSelf()) << "the alert is shown and stays";
            // Each refused case must come to rest at this same step.
            EXPECT_EQ(w.findObject("Boot")->getComponent<CsBoot>()->mProgress, 20);
        }
    }
}

TEST_F(BootTest, InstallIsRequestedOnceWhenTheServiceNeedsIt) {
    auto& ar = world.service<ar::ArService>();
    ar.setSupport(ar::ArSupport::NeedsInstallThenReady);
    ASSERT_TRUE(world.loadSceneNow("Boot"));
    auto* check = world.findObject("ARCheck")->getComponent<CsARCheckAvailability>();
    std::vector<ar::ArState> states;
    world.runUntil(
        [&] {
            // Adds a state only when it differs from the last one, so the list holds changes, not
            // samples. An install lasting many frames is one entry; a second install after some
            // other state would be another and fail the count.
            if (states.empty() || states.back() != ar.state()) {
                states.push_back(ar.state());
            }
            return !check->IsWait();
        },
        5.0f);
    EXPECT_TRUE(check->IsARSupported());
    EXPECT_EQ(std::count(states.begin(), states.end(), ar::ArState::Installing), 1);
}

TEST_F(BootTest, OnlyTheAvailabilityCheckIsLimitedAnInstallWaitsForTheUser) {
    struct TimingCase {
        const char* what;
        ar::ArSupport support;
        float checkSeconds;
        // Empty in the cases where no install takes place.
        std::optional<float> installSeconds;
        float stillWaitingAt;  // the check is undecided here
        float decidedBy;
        bool supported;
    };
    // The first two cases enclose the limit on the check: an answer after 9.5 s is still accepted,
    // one after 10.5 s is too late. The other two show that the limit does not cover the install:
    // 0.25 s of checking plus 60 s of installing ends at 60.25 s, so it is undecided at 45 s and
    // decided by 61 s. The declined install ends at 20.25 s, between 15 s and 21 s.
    const TimingCase cases[] = {
        {"a check answering after 9.5 s", ar::ArSupport::Ready, 9.5f, {}, 9.0f, 10.5f, true},
        {"a check answering after 10.5 s", ar::ArSupport::Ready, 10.5f, {}, 9.0f, 10.5f, false},
        {"an install the user takes a minute over", ar::ArSupport::NeedsInstallThenReady, 0.25f,
         60.0f, 45.0f, 61.0f, true},
        {"an install the user declines after 20 s", ar::ArSupport::InstallDeclined, 0.25f, 20.0f,
         15.0f, 21.0f, false},
    };
    for (const TimingCase& c : cases) {
        SCOPED_TRACE(c.what);
        World w;
        w.setSceneFolder(scenes.path());
        w.service<ar::ArService>().setSupport(c.support, c.checkSeconds, c.installSeconds);
        ASSERT_TRUE(w.loadSceneNow("Boot"));
        // Held in a Ref because the component can disappear with its scene while the world runs;
        // testing the Ref shows whether it is still there.
        const Ref<CsARCheckAvailability> check(
            w.findObject("ARCheck")->getComponent<CsARCheckAvailability>());
        w.runSeconds(c.stillWaitingAt);
        ASSERT_TRUE(check);
        EXPECT_TRUE(check->IsWait());
        EXPECT_EQ(w.sceneName(), "Boot");
        // Runs only the remaining time, for example 10.5 - 9.0 = 1.5 s in the first case.
        w.runSeconds(c.decidedBy - c.stillWaitingAt);
        // A supported device has left the boot scene, and its check with it.
        EXPECT_EQ(w.sceneName(), c.supported ? "AssetBundleDL_System" : "Boot");
        if (!c.supported) {
            ASSERT_TRUE(check);
            EXPECT_TRUE(check->IsARUnSupported());
            EXPECT_FALSE(check->IsARSupported());
        }
    }
}

TEST_F(BootTest, NoCheckComponentMeansGo) {
    // This world has no "ARCheck" object, so nothing can answer the question and the boot sequence
    // must go on by itself.
    Object* o = world.createObject("Boot");
    world.setSceneFolder(scenes.path());
    o->addComponent<CsBoot>();
    LogCapture log;
    world.runFrames(3);
    EXPECT_TRUE(log.contains("Scene \"AssetBundleDL_System\" loaded"));
}

// A fade canvas with its "imgFade" image, as scenes carry it.
class FadeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::registerUiComponents();
        registerAppComponents();
        canvas = world.createObject("CanvasFade");
        canvas->addComponent<ui::Canvas>();
        // The fader looks for an image by this name; the test without one expects an error that
        // mentions it.
        image = world.createObject("imgFade", canvas)->addComponent<ui::Image>();
        image->setColor({0, 0, 0, 1});
        Object* holder = world.createObject("Fader");
        // Inactive while the component is added, because the fader initialises itself on
        // activation and needs its canvas by then. Added to an active object, it would start with
        // the field still null.
        holder->setActive(false);
        fader = holder->addComponent<CsImgFadeScreen>();
        fader->CanvasFadeScreenObject = canvas;
        holder->setActive(true);
    }

    World world;
    Object* canvas = nullptr;
    ui::Image* image = nullptr;
    CsImgFadeScreen* fader = nullptr;
};

TEST_F(FadeTest, FadeToTransparentHidesTheCanvasAndToOpaqueKeepsItShown) {
    ASSERT_TRUE(fader->initialized());
    EXPECT_FALSE(canvas->activeSelf()) << "hidden after initialisation";
    fader->Run({0, 0, 0, 1}, {0, 0, 0, 0});
    EXPECT_TRUE(canvas->activeSelf());
    // Alpha runs from 1 down to 0, so about 0.5 is the middle of the fade. The tolerance allows
    // for whole frames, and the 40 frames further on take it past the end.
    world.runFrames(32);
    EXPECT_TRUE(fader->isProgress_RUNNING());
    EXPECT_NEAR(image->color().a, 0.5f, 0.02f);
    world.runFrames(40);
    EXPECT_TRUE(fader->isProgress_COMPLETE());
    EXPECT_EQ(image->color(), Color(0, 0, 0, 0)) << "exactly the end colour";
    // An end colour with alpha 0 leaves nothing to see, so the canvas is switched off. The second
    // fade ends at alpha 1 and must keep its canvas.
    EXPECT_FALSE(canvas->activeSelf());

    fader->Run({1, 1, 1, 0}, {1, 1, 1, 1});
    world.runSeconds(1.5f);
    EXPECT_TRUE(fader->isProgress_COMPLETE());
    EXPECT_TRUE(canvas->activeSelf()) << "an opaque end colour stays on screen";
    EXPECT_EQ(image->color(), Color(1, 1, 1, 1));
}

TEST_F(FadeTest, StandbySpeedAndLongFrames) {
    // Shows the start colour and holds it without progress, so the state is still neutral after
    // two seconds.
    fader->RunStandby({0, 0, 0, 1}, {0, 0, 0, 0});
    world.runSeconds(2.0f);
    EXPECT_TRUE(fader->isProgress_NEUTRAL());
    EXPECT_TRUE(canvas->activeSelf()) << "a black screen that stays until Run";
    EXPECT_EQ(image->color(), Color(0, 0, 0, 1));

    // A negative speed ends up as 1, while 0 is taken as it is and freezes the fade.
    fader->SetFadeSpeed(-0.5f);
    EXPECT_EQ(fader->FadeSpeed, 1.0f);
    fader->SetFadeSpeed(0.0f);
    EXPECT_EQ(fader->FadeSpeed, 0.0f);
    fader->Run();
    world.runSeconds(2.0f);
    EXPECT_TRUE(fader->isProgress_RUNNING()) << "speed 0 never progresses";

    fader->SetFadeSpeed(4.0f);
    fader->Run();
    world.runFrame(0.3f);  // 0.3 s x 4 passes the end: clamped to exactly 1
    EXPECT_EQ(fader->position(), 1.0f);
    EXPECT_TRUE(fader->isProgress_COMPLETE());
}

TEST(FadeWithoutImage, RunCompletesAtOnceWithAnError) {
    registerAppComponents();
    World world;
    // This canvas has no "imgFade" child, which is the fault under test.
    Object* canvas = world.createObject("CanvasFade");
    Object* holder = world.createObject("Fader");
    holder->setActive(false);
    auto* fader = holder->addComponent<CsImgFadeScreen>();
    fader->CanvasFadeScreenObject = canvas;
    // Must exist before the activation below, since that is when the fader looks for its image and
    // logs the error.
    LogCapture log;
    holder->setActive(true);
    EXPECT_FALSE(fader->initialized());
    EXPECT_FALSE(holder->activeSelf()) << "the fader switches itself off";
    fader->Run();
    // Code that waits for the end of a fade would otherwise wait forever on a fader that cannot
    // run.
    EXPECT_TRUE(fader->isProgress_COMPLETE());
    EXPECT_TRUE(log.contains("has no \"imgFade\" image"));
}

TEST(OldFader, HoldsThenFadesOutAndSwitchesOff) {
    ui::registerUiComponents();
    World world;
    Object* o = world.createObject("Splash");
    auto* group = o->addComponent<ui::CanvasGroup>();
    o->addComponent<CsImgFadeScreenOld>();
    // The checks fall at 0.4 s, 1.0 s and 2.0 s: the group is still fully opaque at the first,
    // part of the way down at the second, and gone with its object switched off at the third.
    world.runSeconds(0.4f);
    EXPECT_EQ(group->alpha(), 1.0f);
    world.runSeconds(0.6f);
    EXPECT_LT(group->alpha(), 1.0f);
    EXPECT_GT(group->alpha(), 0.0f);
    world.runSeconds(1.0f);
    EXPECT_FALSE(o->activeSelf());
    EXPECT_EQ(group->alpha(), 0.0f);
}

TEST(DeviceComponents, ApplyTheirSettingsAndGuardMissingButtons) {
    registerAppComponents();
    World world;
    Device& device = world.service<Device>();
    // No frame is run in this test, so the settings must take effect as soon as a component is
    // added.
    world.createObject("Rate")->addComponent<CsSetTargetFramerate>();
    EXPECT_EQ(device.targetFrameRate(), 60);
    EXPECT_EQ(device.vSyncCount(), 1);
    world.createObject("AR")->addComponent<CsARFrameratePlatformSwitch>();
    // Both components write the same device value, and the one added later replaces the 1 set
    // before.
    EXPECT_EQ(device.vSyncCount(), 0);
    world.createObject("Sleep")->addComponent<CsScreenNeverSleep>();
    EXPECT_TRUE(device.neverSleep());

    auto* orientation = world.createObject("Orientation")->addComponent<CsScreenOrientation>();
    orientation->SetLandscapeLeft();  // no buttons: nothing happens
    EXPECT_EQ(device.orientation(), ScreenOrientation::Portrait);
    Object* portrait = world.createObject("Portrait");
    Object* landscape = world.createObject("Landscape");
    // Both buttons have to be set before the orientation can change. Afterwards the button of the
    // current orientation is hidden and the other one is offered.
    orientation->ButtonPortrait = portrait;
    orientation->ButtonLandscapeLeft = landscape;
    orientation->SetLandscapeLeft();
    EXPECT_EQ(device.orientation(), ScreenOrientation::LandscapeLeft);
    EXPECT_TRUE(portrait->activeSelf());
    EXPECT_FALSE(landscape->activeSelf());
    orientation->SetPortrait();
    EXPECT_FALSE(portrait->activeSelf());
    EXPECT_TRUE(landscape->activeSelf());
}

TEST(DeviceComponents, ForceAspectRatioSetsTheCameraAspectAndIgnoresZero) {
    registerAppComponents();
    World world;
    // The screen alone would give 720 / 1280 = 0.5625. Reading 16 / 9 below therefore proves that
    // the component overrides it, with 16 and 9 as its starting values.
    world.service<Device>().setScreenSize({720, 1280});
    Object* o = world.createObject("Main Camera");
    auto* camera = o->addComponent<render::Camera>();
    auto* force = o->addComponent<ForceAspectRatio>();
    world.runFrames(2);
    EXPECT_NEAR(camera->aspect(), 16.0f / 9.0f, 1e-6f);
    EXPECT_NEAR(camera->view().aspect, 16.0f / 9.0f, 1e-6f);
    force->horizontal = 4;
    // 4 / 0 has no usable value, so the camera keeps the last valid aspect until both sides are
    // set.
    force->vertical = 0;
    world.runFrames(2);
    EXPECT_NEAR(camera->aspect(), 16.0f / 9.0f, 1e-6f) << "a zero side is ignored";
    force->vertical = 3;
    // One frame is enough, because the sides are read again while the world runs and not just at
    // the start.
    world.runFrames(1);
    EXPECT_NEAR(camera->aspect(), 4.0f / 3.0f, 1e-6f);
}

class LinksTest : public ContentTest {};

TEST_F(LinksTest, LinkButtonsOpenLinesTwoToFourAndOnlyWebAddresses) {
    registerAppComponents();
    host.putBundle(kSystem, "_sys_common",
                   makeBundle("_sys_common",
                              {{"Pelmoras - ExternalURL",
                                "https://a.example/0,top\r\nhttps://a.example/1,faq\r\n"
                                "https://a.example/entry,entry\r\njavascript:alert(1),bad\r\n"}}));
    initialize();
    // The list comes from this bundle, so it has to be loaded before the links component starts.
    ASSERT_TRUE(load({{"_sys_common", kSystem}}).first);
    Object* o = world->createObject("Links");
    auto* view = o->addComponent<SFSafariViewOpen>();
    // Switched off so that safariView can be set before the links component starts; switching the
    // object on again lets it read the list, which sets mFlg.
    o->setActive(false);
    auto* links = o->addComponent<CsExternalURLOpen>();
    links->safariView = view;
    o->setActive(true);
    ASSERT_TRUE(links->mFlg);
    LogCapture log;
    links->OpenURL_EntryAccount();
    links->OpenURL_Confirmation();
    links->OpenURL_HowToUse();  // line 4 is missing: a warning, no crash
    links->OpenURL_AppStorePelmoras();
    EXPECT_EQ(world->service<Device>().openedAddresses(),
              (std::vector<std::string>{"https://a.example/entry"}));
    EXPECT_TRUE(log.contains("only http and https addresses are opened"));
    EXPECT_TRUE(log.contains("no line 4"));
}

TEST(Links, WithoutTheListTheButtonsDoNothing) {
    registerAppComponents();
    World world;
    Object* o = world.createObject("Links");
    auto* view = o->addComponent<SFSafariViewOpen>();
    auto* links = o->addComponent<CsExternalURLOpen>();
    // The view is set, so the missing list is the only thing that can keep the button from opening
    // an address.
    links->safariView = view;
    links->OpenURL_EntryAccount();
    EXPECT_FALSE(links->mFlg);
    EXPECT_TRUE(world.service<Device>().openedAddresses().empty());
}

}  // namespace
}  // namespace pel::testing
