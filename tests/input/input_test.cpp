/*
 * Sends pointer and key events to Input and checks the snapshot that each frame makes of them.
 * Events gather until the next frame, which turns them into touches with small finger ids and one
 * phase each; the snapshot then holds still until the frame after. Most tests go through the
 * fixture's frame(), which runs one frame and returns the touches as text such as "0:ended
 * 1:began", so ids, phases and list order are checked in one comparison.
 */
#include "engine/input/input.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/world.h"
#include "engine/device/device.h"

namespace pel::input {
namespace {

using P = TouchPhase;

// The switch has no default, which lets a compiler point out a phase that is not handled. A value
// outside the enumeration ends up as "?".
const char* phaseName(TouchPhase p) {
    switch (p) {
        case P::Began:
            return "began";
        case P::Moved:
            return "moved";
        case P::Stationary:
            return "stationary";
        case P::Ended:
            return "ended";
        case P::Canceled:
            return "canceled";
    }
    return "?";
}

// "id:phase" for every listed touch, in list order.
std::string describe(const std::vector<Touch>& touches) {
    std::string out;
    for (const Touch& t : touches) {
        // The separator goes before every entry but the first, so an empty list gives an empty
        // string.
        out += (out.empty() ? "" : " ") + std::to_string(t.fingerId) + ":" + phaseName(t.phase);
    }
    return out;
}

class InputTest : public ::testing::Test {
protected:
    // Runs one frame and describes its snapshot.
    std::string frame() {
        world.runFrame(world.frameStep());
        return describe(input.touches());
    }

    // Declared before `input`, which is obtained from it: members are initialised in declaration
    // order.
    World world;
    Input& input = world.service<Input>();
};

TEST_F(InputTest, NewFingerTakesLowestFreeIdOnceEndedFingerHasBeenListed) {
    input.pointerDown(10, {100, 100});
    input.pointerDown(11, {200, 100});
    EXPECT_EQ(frame(), "0:began 1:began");
    // The first finger lifts while a third goes down: id 0 is still listed (ended) this frame.
    input.pointerUp(10, {100, 100});
    input.pointerDown(12, {300, 100});
    EXPECT_EQ(frame(), "0:ended 1:stationary 2:began");
    // Finger 0 was listed as ended in the last frame, so its id is free again. The new touch is
    // still listed last: the list follows the order of going down, not the ids.
    input.pointerDown(13, {400, 100});
    EXPECT_EQ(frame(), "1:stationary 2:stationary 0:began");
    input.pointerUp(11, {200, 100});
    input.pointerUp(12, {300, 100});
    EXPECT_EQ(frame(), "1:ended 2:ended 0:stationary");
    // Ids 1 and 2 are both free after being listed as ended, and the lower one is taken.
    input.pointerDown(14, {1, 1});
    EXPECT_EQ(frame(), "0:stationary 1:began");
}

TEST_F(InputTest, PhasesPositionsAndDeltasAcrossFrames) {
    // One row is one frame: at most one event, then the touch expected in that frame's snapshot.
    struct Step {
        enum { None, Down, Move, Up } event;
        Vec2 at;
        const char* listed;
        Vec2 position;
        Vec2 delta;
    };
    // Deltas are measured from the position listed in the frame before. A move to the same place
    // therefore reads as stationary, and lifting at (80, 60) after (70, 65) gives (10, -5).
    const Step steps[] = {
        {Step::Down, {50, 60}, "0:began", {50, 60}, {0, 0}},
        {Step::None, {}, "0:stationary", {50, 60}, {0, 0}},
        {Step::Move, {70, 65}, "0:moved", {70, 65}, {20, 5}},
        {Step::Move, {70, 65}, "0:stationary", {70, 65}, {0, 0}},
        {Step::Up, {80, 60}, "0:ended", {80, 60}, {10, -5}},
        {Step::None, {}, "", {}, {}},
    };
    int frameIndex = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE("frame " + std::to_string(frameIndex++));
        if (s.event == Step::Down) {
            input.pointerDown(3, s.at);
        } else if (s.event == Step::Move) {
            input.pointerMove(3, s.at);
        } else if (s.event == Step::Up) {
            input.pointerUp(3, s.at);
        }
        EXPECT_EQ(frame(), s.listed);
        // The last row expects no touch, so there is nothing to index.
        if (input.touchCount() == 1) {
            EXPECT_EQ(input.touches()[0].position, s.position);
            EXPECT_EQ(input.touches()[0].deltaPosition, s.delta);
        }
    }
}

// A touch shows one phase per frame, so a release that arrives with its press waits for the next
// frame. The move to x = 12 is never listed by itself: the touch goes from 10 to 15, a delta of 5.
TEST_F(InputTest, PressAndReleaseInOneFrameAreSpreadOverTwoFrames) {
    // A tap faster than a frame, then two taps of the same pointer inside one frame.
    input.pointerDown(1, {10, 10});
    input.pointerMove(1, {12, 10});
    input.pointerUp(1, {15, 10});
    EXPECT_EQ(frame(), "0:began");
    EXPECT_EQ(input.touches()[0].position, Vec2(10, 10));
    EXPECT_EQ(frame(), "0:ended");
    EXPECT_EQ(input.touches()[0].position, Vec2(15, 10));
    EXPECT_EQ(input.touches()[0].deltaPosition, Vec2(5, 0));
    EXPECT_EQ(frame(), "");

    input.pointerDown(1, {20, 20});
    input.pointerUp(1, {20, 20});
    input.pointerDown(1, {30, 30});
    input.pointerUp(1, {30, 30});
    // Two whole taps need four frames, and the second press waits until the first tap has been
    // listed as ended.
    EXPECT_EQ(frame(), "0:began");
    EXPECT_EQ(frame(), "0:ended");
    EXPECT_EQ(frame(), "0:began");
    EXPECT_EQ(input.touches()[0].position, Vec2(30, 30));
    EXPECT_EQ(frame(), "0:ended");
    EXPECT_EQ(frame(), "");
}

TEST_F(InputTest, PrimaryPointerFollowsFingerZero) {
    // `held` is already true in the frame of the press and already false in the frame of the
    // release.
    struct Expect {
        bool pressed, held, released;
        Vec2 position;
    };
    auto check = [&](const Expect& e) {
        EXPECT_EQ(input.primaryPressed(), e.pressed);
        EXPECT_EQ(input.primaryHeld(), e.held);
        EXPECT_EQ(input.primaryReleased(), e.released);
        EXPECT_EQ(input.primaryPosition(), e.position);
    };
    input.pointerDown(7, {5, 6});
    frame();
    check({true, true, false, {5, 6}});
    input.pointerDown(8, {500, 600});  // a second finger does not move the primary pointer
    input.pointerMove(7, {9, 9});
    frame();
    check({false, true, false, {9, 9}});
    input.pointerUp(7, {9, 9});
    frame();
    check({false, false, true, {9, 9}});
    frame();
    check({false, false, false, {9, 9}});  // remembered after the release
}

TEST_F(InputTest, CancelledFingersAreListedOnceAsCanceled) {
    input.pointerDown(1, {1, 1});
    input.pointerDown(2, {2, 2});
    frame();
    input.cancelAll();
    input.pointerDown(3, {3, 3});  // down after the cancel: it is cancelled too
    input.cancelAll();
    // The first two were listed before, so they end now, and only once despite two cancels. The
    // third has not been listed yet: it begins in this frame and its cancel waits for the next.
    EXPECT_EQ(frame(), "0:canceled 1:canceled 2:began");
    EXPECT_EQ(frame(), "2:canceled");
    EXPECT_EQ(frame(), "");
    // Events for pointers that are not down are ignored.
    input.pointerMove(9, {1, 1});
    input.pointerUp(9, {1, 1});
    EXPECT_EQ(frame(), "");
}

TEST_F(InputTest, SnapshotStaysFixedDuringTheFrame) {
    // A scripted press made during the frame's steps shows in the next frame only.
    struct Presser : Component {
        Input* input = nullptr;
        std::vector<int> seen;
        void onUpdate() override {
            // The count is noted before the press below, so the frame that makes the press records
            // the state from before it.
            seen.push_back(input->touchCount());
            if (world().time().frameCount == 2) {
                input->pointerDown(0, {1, 1});
            }
        }
    };
    auto* presser = world.createObject("Presser")->addComponent<Presser>();
    // onUpdate() follows this pointer without a check, so it must be set before the first frame
    // runs.
    presser->input = &input;
    world.runFrames(4);
    // The press is made in the second update and shows from the third on. The finger is never
    // lifted, so the count stays at 1.
    EXPECT_EQ(presser->seen, (std::vector<int>{0, 0, 1, 1}));
}

TEST_F(InputTest, AKeyPressIsSeenInExactlyOneFrame) {
    // A press made during a frame's steps is seen by every component of the next frame only.
    struct Watcher : Component {
        Input* input = nullptr;
        std::vector<std::int64_t> pressedFrames;
        void onUpdate() override {
            // Reads the key before the press below, so a press of this frame could only be noted
            // in a later one.
            if (input->keyPressed(Key::Space)) {
                pressedFrames.push_back(world().time().frameCount);
            }
            if (world().time().frameCount == 3) {
                input->keyDown(Key::Space);
            }
        }
    };
    auto* watcher = world.createObject("Watcher")->addComponent<Watcher>();
    watcher->input = &input;
    EXPECT_FALSE(input.keyPressed(Key::Space));
    input.keyDown(Key::Space);
    EXPECT_FALSE(input.keyPressed(Key::Space)) << "not before the next snapshot";
    world.runFrames(6);
    frame();
    EXPECT_FALSE(input.keyPressed(Key::Space));
    ASSERT_EQ(watcher->pressedFrames.size(), 2u);
    // The press made before the first frame is seen in that frame, and the one made in frame 3 is
    // seen in frame 4: 4 - 1 = 3.
    EXPECT_EQ(watcher->pressedFrames[1], watcher->pressedFrames[0] + 3);
    // Two presses before one frame are one press of that frame.
    input.keyDown(Key::Space);
    input.keyDown(Key::Space);
    frame();
    EXPECT_TRUE(input.keyPressed(Key::Space));
    frame();
    EXPECT_FALSE(input.keyPressed(Key::Space));
}

TEST_F(InputTest, DeviceMotionPressureAndScreenSize) {
    // Acceleration skips the per-frame snapshot: the new value can be read right after it is set.
    EXPECT_EQ(input.acceleration(), Vec3(0, -1, 0));
    input.setAcceleration({-0.9f, 0, 0});
    EXPECT_EQ(input.acceleration(), Vec3(-0.9f, 0, 0));

    world.service<Device>().setScreenSize({1280, 720});
    // The size is set on the Device service and read back through Input, with no frame between.
    EXPECT_EQ(input.screenSize(), Vec2(1280, 720));

    // Without pressure sensing every touch reads full pressure.
    input.pointerDown(1, {1, 1}, 0.3f);
    frame();
    EXPECT_FALSE(input.pressureSupported());
    EXPECT_EQ(input.touches()[0].pressure, 1.0f);
    input.setPressureSupported(true);
    input.setMaximumPossiblePressure(4);
    input.pointerDown(2, {2, 2}, 0.3f);
    // With sensing on, a move updates the pressure as well. Pointer 1 is finger 0 and goes from 1
    // to 2.5, so readings may exceed 1.
    input.pointerMove(1, {3, 3}, 2.5f);
    frame();
    EXPECT_EQ(input.findTouch(1)->pressure, 0.3f);
    EXPECT_EQ(input.findTouch(1)->maximumPossiblePressure, 4.0f);
    EXPECT_EQ(input.findTouch(0)->pressure, 2.5f);
    // The lookup is by finger id, not by pointer number, and an id that is not listed gives null.
    EXPECT_EQ(input.findTouch(5), nullptr);
}

}  // namespace
}  // namespace pel::input
