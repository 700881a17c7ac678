#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/ui/cs_ui_touch.h"
#include "engine/core/object.h"
#include "engine/core/world.h"
#include "engine/device/device.h"
#include "engine/input/input.h"
#include "tests/support/log_capture.h"

namespace pel::app {
namespace {

using pel::input::TouchPhase;

// A 1000 × 600 screen; each frame 1/64 s.
class GestureTest : public ::testing::Test {
protected:
    void SetUp() override { world.service<Device>().setScreenSize({1000, 600}); }

    void frame() { world.runFrame(world.frameStep()); }
    void frames(float seconds) {
        for (float t = 0; t < seconds; t += world.frameStep()) {
            frame();
        }
    }

    World world;
    input::Input& input = world.service<input::Input>();
};

struct FlickCase {
    const char* what;
    Vec2 move;
    float heldSeconds;
    bool cancel;
    const char* expected;  // on the release frame
};

TEST_F(GestureTest, FlickClassifiesDirectionsOnlyWithinTheTimeLimit) {
    const std::vector<FlickCase> cases{
        {"press without movement", {0, 0}, 0.1f, false, "touch"},
        {"exactly 30 px right", {30, 0}, 0.1f, false, ""},
        {"31 px right", {31, 5}, 0.1f, false, "right"},
        {"31 px left", {-31, 0}, 0.1f, false, "left"},
        {"31 px up", {4, 31}, 0.1f, false, "up"},
        {"40 px down", {0, -40}, 0.1f, false, "down"},
        {"short vertical", {2, 20}, 0.1f, false, ""},
        {"released after 0.6 s", {200, 0}, 0.6f, false, "Empty"},
        {"cancelled, not released", {200, 0}, 0.1f, true, "Empty"},
    };
    Object* holder = world.createObject("Flick");
    auto* flick = holder->addComponent<CsFlick>();
    frame();
    for (const FlickCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Vec2 start{500, 300};
        input.pointerDown(1, start);
        frame();
        EXPECT_EQ(flick->Direction(), "TouchBegin");
        input.pointerMove(1, start + c.move);
        frames(c.heldSeconds);
        if (c.cancel) {
            input.pointerCancel(1);
        } else {
            input.pointerUp(1, start + c.move);
        }
        frame();
        EXPECT_EQ(flick->Direction(), c.expected);
        frame();
        EXPECT_EQ(flick->Direction(), "Empty") << "readable for one frame only";
    }
}

// A list whose last entry lies `depth` below its top.
class DeepList : public CsFlickList {
public:
    Vec3 GetLastButtonLocalPosition() const override { return {0, -depth, 0}; }
    float depth = 400;
};

TEST_F(GestureTest, AVerticalFlickGlidesTheListLongerTheQuickerItIsAndStopsAtItsEnds) {
    Object* list = world.createObject("VoiceList");
    auto* bounds = list->addComponent<DeepList>();
    auto* flick = list->addComponent<CsInputFlickY>();
    frame();
    const auto throwUp = [&](float dy, float heldSeconds) {
        input.pointerDown(1, {500, 200});
        frame();
        input.pointerMove(1, {500, 200 + dy});
        frames(heldSeconds);
        input.pointerUp(1, {500, 200 + dy});
        frame();
    };
    const auto glideFrames = [&](int count) {
        for (int i = 0; i < count; ++i) {
            frame();
        }
        return list->transform().localPosition().y;
    };
    // 60 px in about a tenth of a second: 6 px a frame at first, braking to rest within
    // 100 frames.
    throwUp(60, 0.1f);
    EXPECT_EQ(flick->Direction(), "up");
    const float early = glideFrames(3);
    EXPECT_GT(early, 0);
    EXPECT_GT(glideFrames(20), early + 50) << "still gliding";
    const float stopped = glideFrames(100);
    EXPECT_FLOAT_EQ(glideFrames(1), stopped) << "at rest";

    // A slower flick of the same length glides less far.
    flick->Reset();
    EXPECT_EQ(list->transform().localPosition(), Vec3(0));
    throwUp(60, 0.25f);
    EXPECT_LT(glideFrames(100), stopped * 0.7f);

    // Never past the last entry, never above the top.
    bounds->depth = 20;
    flick->Reset();
    throwUp(200, 0.05f);
    EXPECT_FLOAT_EQ(glideFrames(40), 20);
    throwUp(-200, 0.05f);
    EXPECT_EQ(flick->Direction(), "down");
    EXPECT_FLOAT_EQ(glideFrames(40), 0);

    // A press that did not move keeps the last direction; a short vertical one is a touch.
    throwUp(0, 0.05f);
    EXPECT_EQ(flick->Direction(), "down");
    throwUp(20, 0.05f);
    EXPECT_EQ(flick->Direction(), "touch");
    // Too slow for a flick: the press is not classified at all.
    throwUp(200, 0.4f);
    EXPECT_EQ(flick->Direction(), "touch");
}

TEST_F(GestureTest, ThePressureProbeLogsWhatAPressureSensingDeviceReports) {
    input.setPressureSupported(true);
    input.setMaximumPossiblePressure(6.5f);
    pel::testing::LogCapture log;
    world.createObject("Probe")->addComponent<Cs3Dtouch>();
    frame();
    EXPECT_TRUE(log.contains("3Dタッチ使えるよ！"));
    EXPECT_FALSE(log.contains(" * ")) << "nothing to report without a touch";
    input.pointerDown(1, {10, 10}, 2.5f);
    frame();
    EXPECT_TRUE(log.contains("6.5 * 2.5"));
}

TEST_F(GestureTest, TouchQueriesSplitTheScreenInHalves) {
    input.pointerDown(1, {200, 100});  // left
    input.pointerDown(2, {800, 100});  // right
    frame();
    // Both have just begun.
    EXPECT_FALSE(CsUITouch::IsLRTouchStationaryOrMoved(world));
    EXPECT_TRUE(CsUITouch::IsLeftTouchPhase(world, TouchPhase::Began));
    EXPECT_TRUE(CsUITouch::IsRightTouchPhase(world, TouchPhase::Began));
    EXPECT_EQ(CsUITouch::GetLeftTouchFingerID(world), 0);
    EXPECT_EQ(CsUITouch::GetRightTouchFingerID(world), 1);
    EXPECT_EQ(CsUITouch::TouchPoint(world, input.touches()[1]), 2);
    frame();
    EXPECT_TRUE(CsUITouch::IsLRTouchStationaryOrMoved(world));
    input.pointerUp(2, {800, 100});
    frame();
    EXPECT_FALSE(CsUITouch::IsLRTouchStationaryOrMoved(world)) << "right finger ended";
    EXPECT_TRUE(CsUITouch::IsFullTouchPhase(world, TouchPhase::Ended));
    input.pointerCancel(1);
    frame();
    EXPECT_FALSE(CsUITouch::IsFullTouchPhase(world, TouchPhase::Ended))
        << "a cancelled finger is not an ended one";
    EXPECT_EQ(CsUITouch::PrimaryEnd(world), CsUITouch::ePRIMARYEND::CANCELED);
    frame();
    EXPECT_EQ(CsUITouch::GetFullTouchFingerID(world), -1);
    EXPECT_FALSE(CsUITouch::CheckFingerID(world, 0));
}

TEST_F(GestureTest, SwipeYFollowsTheFingerAndACancelEndsTheDrag) {
    Object* list = world.createObject("List");
    list->addComponent<CsInputSwipeY>();
    frame();
    input.pointerDown(1, {100, 100});
    frame();
    input.pointerMove(1, {140, 160});
    frame();
    input.pointerMove(1, {140, 130});
    frame();
    EXPECT_NEAR(list->transform().position().y, 30, 1e-4) << "vertical movement only";
    EXPECT_NEAR(list->transform().position().x, 0, 1e-4);
    input.pointerCancel(1);
    frame();
    // The next press starts a new drag instead of jumping by the distance from the old one.
    input.pointerDown(1, {100, 500});
    frame();
    frame();
    EXPECT_NEAR(list->transform().position().y, 30, 1e-4);
}

TEST_F(GestureTest, PinchTurnsWithOneFingerAndScalesWithTwo) {
    Object* viewer = world.createObject("Viewer");
    viewer->addComponent<CsPinchTest>();
    frame();
    // One finger across half the screen's width: a quarter turn, to the left.
    input.pointerDown(1, {200, 300});
    frame();
    input.pointerMove(1, {700, 300});
    frame();
    const Vec3 forward = viewer->transform().forward();
    EXPECT_NEAR(forward.x, -1, 1e-4);
    EXPECT_NEAR(forward.z, 0, 1e-4);
    input.pointerUp(1, {700, 300});
    frame();
    frame();

    struct PinchCase {
        float spread;  // pixels the fingers move apart in one frame
        float scale;   // uniform local scale afterwards
    };
    // From 1: +100 px gives +1; closing beyond the limit stops at 0.1; opening wide at 10.
    const std::vector<PinchCase> cases{{100, 2}, {-50, 1.5f}, {-145, 0.1f}, {2000, 10}};
    float gap = 100;
    input.pointerDown(1, {500 - gap / 2, 300});
    input.pointerDown(2, {500 + gap / 2, 300});
    frame();
    for (const PinchCase& c : cases) {
        SCOPED_TRACE(c.spread);
        gap += c.spread;
        input.pointerMove(1, {500 - gap / 2, 300});
        input.pointerMove(2, {500 + gap / 2, 300});
        frame();
        EXPECT_NEAR(viewer->transform().localScale().x, c.scale, 1e-3);
        EXPECT_NEAR(viewer->transform().localScale().z, c.scale, 1e-3);
    }
}

}  // namespace
}  // namespace pel::app
