/*
 * Loads the shipped camera scene into a test world and works its view with simulated cameras,
 * pressing the real buttons through the input system. SetUp installs the simulated backend, a test
 * plugs cameras into it, and start or startAndPrepare then loads the scene, which tries each
 * camera once. After that the tests press On, Switch and Off and compare three things: what the
 * view says, what the image shows and how many streams the backend has open. Cameras have to be
 * plugged in before the start to take part in that first trial.
 */
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/capture/cs_web_camera.h"
#include "engine/core/object.h"
#include "engine/core/world.h"
#include "engine/device/device.h"
#include "engine/input/input.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_system.h"
#include "engine/webcam/simulated_camera.h"
#include "tests/support/log_capture.h"

namespace pel::app {
namespace {

using webcam::SimulatedCamera;

// The shipped "WebCamera" scene on a 1080 x 1920 screen with simulated cameras; its buttons
// are pressed as a finger would.
class WebCameraTest : public ::testing::Test {
protected:
    // Components are registered and the backend is set before any scene is loaded. The scene
    // itself is left to start, so that each test can first arrange its cameras and permission.
    void SetUp() override {
        registerAppComponents();
        world.service<Device>().setScreenSize({1080, 1920});
        world.service<webcam::WebCamService>().setBackend(cameras);
        world.setSceneFolder(std::filesystem::path(PELMORAS_SOURCE_DIR) / "data/scenes");
    }

    // Finds the view and its image and runs one frame. The other helpers use these two pointers,
    // so they may be called only after this. A fatal check here leaves start but not the test that
    // called it.
    void start() {
        ASSERT_TRUE(world.loadSceneNow("WebCamera"));
        view = world.findComponent<CsWebCamera>();
        ASSERT_NE(view, nullptr);
        image = view->m_image.get();
        ASSERT_NE(image, nullptr);
        frame();
    }
    void frame() { world.runFrame(world.frameStep()); }
    void run(float seconds) { world.runSeconds(seconds); }
    // Until the view has tried every camera once.
    void startAndPrepare() {
        start();
        ASSERT_TRUE(world.runUntil([this] { return view->m_init; }, 30));
    }
    // Presses the middle of a button: a rectangle at (100, 200) of size (300, 80) is touched at
    // (250, 240). The layout is brought up to date first so the position is current, and down and
    // up get a frame each so the interface sees both as separate events.
    void press(const std::string& button) {
        Object* target = world.findObject(button);
        ASSERT_NE(target, nullptr) << button;
        world.service<ui::UiSystem>().updateLayout();
        const ui::Rect rect = ui::rectTransformOf(*target).screenRect();
        const Vec2 at = rect.min + rect.size * 0.5f;
        auto& input = world.service<input::Input>();
        input.pointerDown(0, at);
        frame();
        input.pointerUp(0, at);
        frame();
    }
    // Showing means more than the view's own flag: the image must carry this stream's texture and
    // be plain white, because black is its colour while a picture is awaited.
    bool shownIsStream(int index) {
        return view->isShowing() &&
               image->texture() == view->m_webCameraTextures.at(index)->textureName() &&
               image->color() == Color{1, 1, 1, 1};
    }
    // Screen pixels the image covers (its turned rectangle's bounds).
    Vec2 screenSize() {
        world.service<ui::UiSystem>().updateLayout();
        return image->rectTransform().screenRect().size;
    }

    World world;
    // The test keeps its own share of the backend that the service uses, so it can plug cameras in
    // and out and count open streams while the scene runs.
    std::shared_ptr<webcam::SimulatedBackend> cameras =
        std::make_shared<webcam::SimulatedBackend>();
    // Both point into the loaded scene and are null until start has found them.
    CsWebCamera* view = nullptr;
    ui::RawImage* image = nullptr;
};

// All test cameras send 1280 x 720 at 30 frames per second; they differ in name, facing and
// rotation, the values the view's turning and messages depend on.
SimulatedCamera camera(std::string name, bool front = false, int rotation = 0) {
    return {.name = std::move(name),
            .frontFacing = front,
            .rotation = rotation,
            .width = 1280,
            .height = 720,
            .framesPerSecond = 30};
}

struct WithoutCameraCase {
    const char* label;
    bool authorized;
    bool withCamera;
    const char* message;
};

class WebCameraWithout : public WebCameraTest,
                         public ::testing::WithParamInterface<WithoutCameraCase> {};

// Without permission or without a camera the preparation must not finish, even after a second.
// Each button is then pressed in turn, and the explanation has to stay on the screen unchanged.
TEST_P(WebCameraWithout, PreparesNothingAndEveryControlDoesNothing) {
    const WithoutCameraCase& c = GetParam();
    cameras->setAuthorized(c.authorized);
    if (c.withCamera) {
        cameras->plugIn(camera("Back"));
    }
    start();
    run(1);
    EXPECT_FALSE(view->m_init);
    EXPECT_TRUE(view->m_webCameraTextures.empty());
    EXPECT_EQ(view->message(), c.message);
    for (const char* button : {"btnWebCameraOn", "btnWebCameraSwitch", "btnWebCameraOff"}) {
        press(button);
        run(0.5f);
        EXPECT_FALSE(view->isShowing()) << button;
        EXPECT_EQ(cameras->openStreams(), 0) << button;
        EXPECT_EQ(view->message(), c.message) << button;
    }
}

// The first case has a camera plugged in, so the missing permission alone must stop it. The second
// has permission but no camera.
INSTANTIATE_TEST_SUITE_P(
    Cases, WebCameraWithout,
    ::testing::Values(
        WithoutCameraCase{"NotAuthorised", false, true,
                          "カメラの使用が許可されていません\nThe app may not use the camera"},
        WithoutCameraCase{"NoCamera", true, false, "カメラが見つかりません\nNo camera found"}),
    [](const auto& param) { return std::string(param.param.label); });

TEST_F(WebCameraTest, OneCameraIsTriedOnceThenShownSizedToTheScreenAndRestartedBySwitch) {
    cameras->plugIn(camera("Back"));
    startAndPrepare();
    ASSERT_EQ(view->m_webCameraTextures.size(), 1u);
    EXPECT_EQ(view->m_id, 0);
    EXPECT_FALSE(view->isShowing()) << "the start leaves the view off";
    EXPECT_EQ(cameras->openStreams(), 0) << "the tried stream is stopped again";
    EXPECT_GT(view->m_webCameraTextures[0]->picturesReceived(), 0);
    // The view asks for the screen's size at 60 frames per second, although this camera sends 1280
    // x 720 at 30. The request is a wish, so the sizes checked later come from the picture really
    // received.
    EXPECT_EQ(view->m_webCameraTextures[0]->requestedFormat().width, 1080);
    EXPECT_EQ(view->m_webCameraTextures[0]->requestedFormat().height, 1920);
    EXPECT_EQ(view->m_webCameraTextures[0]->requestedFormat().framesPerSecond, 60);

    press("btnWebCameraOn");
    ASSERT_TRUE(world.runUntil([this] { return view->isShowing(); }, 2));
    EXPECT_TRUE(shownIsStream(0));
    // 1280 x 720 on a 1080-pixel-wide screen: 1920 x 1080 pixels, a back camera mirrored.
    EXPECT_NEAR(screenSize().x, 1920, 0.5f);
    // The height of 720 is stretched to the screen's width of 1080, a factor of 1.5, and the same
    // factor turns 1280 into 1920.
    EXPECT_NEAR(screenSize().y, 1080, 0.5f);
    EXPECT_NEAR(image->transform().localEulerAngles().y, 180, 1e-3f);
    EXPECT_EQ(view->message(), "");

    // The count is kept so that the check after the switch can tell a restarted stream, which goes
    // on receiving, from an old picture left on the image.
    const std::int64_t before = view->m_webCameraTextures[0]->picturesReceived();
    press("btnWebCameraSwitch");
    // With one camera the next one is the same one, so the index stays 0 and exactly one stream
    // may be open afterwards.
    EXPECT_EQ(view->m_id, 0);
    ASSERT_TRUE(world.runUntil([this] { return shownIsStream(0); }, 2));
    EXPECT_GT(view->m_webCameraTextures[0]->picturesReceived(), before);
    EXPECT_EQ(cameras->openStreams(), 1);

    press("btnWebCameraOff");
    EXPECT_FALSE(view->isShowing());
    EXPECT_EQ(cameras->openStreams(), 0);
}

TEST_F(WebCameraTest, OnOutDoesNothingWhileTheFirstCameraIsCurrent) {
    cameras->plugIn(camera("Back"));
    startAndPrepare();
    ASSERT_EQ(view->m_id, 0);
    // The call from outside acts only when another camera is current. With a single camera the
    // index is 0 after the trial, so nothing may start; the test with two cameras shows the other
    // side.
    view->WebCameraOn_Out();
    run(1);
    EXPECT_FALSE(view->isShowing());
    EXPECT_EQ(cameras->openStreams(), 0);
}

TEST_F(WebCameraTest, TwoCamerasAlternateEachTurnedAsItsDeviceSays) {
    cameras->plugIn(camera("Back", false, 90));
    cameras->plugIn(camera("Front", true, 270));
    startAndPrepare();
    ASSERT_EQ(view->m_webCameraTextures.size(), 2u);
    // The trial ends on the last camera, which leaves index 1 current and so lets the call below
    // take effect.
    EXPECT_EQ(view->m_id, 1);
    // Not the first camera current: "on from outside" starts it.
    view->WebCameraOn_Out();
    ASSERT_TRUE(world.runUntil([this] { return shownIsStream(0); }, 2));
    EXPECT_EQ(view->m_id, 0);
    Vec3 angles = image->transform().localEulerAngles();
    EXPECT_NEAR(angles.y, 180, 1e-3f);
    // Turning back by 90 degrees reads as 360 - 90 = 270, since the angle is given as a positive
    // one.
    EXPECT_NEAR(angles.z, 270, 1e-3f) << "turned back by the video's 90 degrees";
    // Standing upright now: the screen's width by its full height.
    EXPECT_NEAR(screenSize().x, 1080, 0.5f);
    EXPECT_NEAR(screenSize().y, 1920, 0.5f);

    // From camera 0 the switch goes to 1, back to 0 and to 1 again, so the wrap at the end is
    // covered. The loop finishes on the front camera, whose angles are checked next.
    for (int expected : {1, 0, 1}) {
        press("btnWebCameraSwitch");
        EXPECT_EQ(view->m_id, expected);
        EXPECT_EQ(image->color(), (Color{0, 0, 0, 1})) << "black until the first picture";
        ASSERT_TRUE(world.runUntil([&] { return shownIsStream(expected); }, 2));
        EXPECT_EQ(cameras->openStreams(), 1) << "only the shown camera streams";
    }
    angles = image->transform().localEulerAngles();
    EXPECT_NEAR(angles.y, 0, 1e-3f) << "a front camera is not mirrored";
    // The front camera's video is turned by 270 degrees, so turning it back gives 360 - 270 = 90.
    EXPECT_NEAR(angles.z, 90, 1e-3f);
}

TEST_F(WebCameraTest, ACameraThatNeverSendsAPictureIsGivenUpAfterTheTimeOutWithAMessage) {
    SimulatedCamera covered = camera("Covered");
    covered.delivers = false;
    cameras->plugIn(covered);
    cameras->plugIn(camera("Back"));
    pel::testing::LogCapture log;
    start();
    // The limit is 5 seconds, as the log line below says, so this stops at about 4.5, just before
    // the covered camera is given up.
    run(CsWebCamera::cWaitFrameTimeMax - 0.5f);
    EXPECT_FALSE(view->m_init) << "still waiting for the covered camera";
    // Three more seconds cover the remaining half second and the trial of the second camera, which
    // does send pictures.
    ASSERT_TRUE(world.runUntil([this] { return view->m_init; }, 3));
    EXPECT_TRUE(log.contains("Covered sent no picture in 5 seconds"));
    EXPECT_EQ(cameras->openStreams(), 0);

    // On goes to the first camera, the covered one, although the trial has already given up on it.
    // The wait therefore starts afresh, with its own time and message.
    view->WebCameraOn();
    run(1);
    EXPECT_FALSE(view->isShowing());
    EXPECT_EQ(view->message(), "") << "no message while the wait is under way";
    // After one second the timer must have passed 0.5, which shows that it runs while the view
    // waits and was restarted, not left at the old limit.
    EXPECT_GT(view->m_time, 0.5f);
    ASSERT_TRUE(world.runUntil([this] { return !view->message().empty(); }, 6));
    EXPECT_GE(view->m_time, CsWebCamera::cWaitFrameTimeMax);
    EXPECT_EQ(view->message(), "カメラの映像が届きません\nNo picture from Covered");
    EXPECT_FALSE(view->isShowing());
    EXPECT_EQ(cameras->openStreams(), 0) << "the silent camera is stopped";

    press("btnWebCameraSwitch");
    ASSERT_TRUE(world.runUntil([this] { return shownIsStream(1); }, 2));
    EXPECT_EQ(view->message(), "") << "a picture clears the message";
}

TEST_F(WebCameraTest, ACameraUnpluggedWhileShownIsTakenOffTheScreenAndSkippedBySwitch) {
    for (const char* name : {"A", "B", "C"}) {
        cameras->plugIn(camera(name));
    }
    startAndPrepare();
    press("btnWebCameraOn");
    ASSERT_TRUE(world.runUntil([this] { return shownIsStream(0); }, 2));

    // B goes while A is shown: the switch steps over it to C.
    ASSERT_TRUE(cameras->unplug("B"));
    press("btnWebCameraSwitch");
    // Unplugging B does not renumber the others: A keeps 0 and C keeps 2, so the index jumps from
    // 0 to 2.
    EXPECT_EQ(view->m_id, 2);
    ASSERT_TRUE(world.runUntil([this] { return shownIsStream(2); }, 2));

    // A goes too: from C the switch comes back to C, the one camera left.
    ASSERT_TRUE(cameras->unplug("A"));
    press("btnWebCameraSwitch");
    // From 2 the search wraps round past 0 and 1, both gone now, and ends where it began.
    EXPECT_EQ(view->m_id, 2);
    ASSERT_TRUE(world.runUntil([this] { return shownIsStream(2); }, 2));

    // C is pulled out while it streams.
    ASSERT_TRUE(cameras->unplug("C"));
    // A short run is enough here: the loss is noticed from the camera being gone, not by waiting
    // out the 5 seconds for a picture.
    run(0.2f);
    EXPECT_FALSE(view->isShowing());
    EXPECT_EQ(view->message(), "カメラが外されました\nC was disconnected");
    press("btnWebCameraSwitch");
    EXPECT_FALSE(view->isShowing());
    // With no camera left the switch finds nothing to go to, and its message replaces the one
    // about C. On gives the same answer, and no stream is left open.
    EXPECT_EQ(view->message(), "使えるカメラがありません\nNo camera is available");
    press("btnWebCameraOn");
    EXPECT_EQ(view->message(), "使えるカメラがありません\nNo camera is available");
    EXPECT_EQ(cameras->openStreams(), 0);
}

}  // namespace
}  // namespace pel::app
