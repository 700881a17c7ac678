#include "host/steering.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

namespace pel::testing {
namespace {

using host::Hold;

constexpr float kCap = 0.1f;

float turnLeft(const host::HeldSeconds& held) {
    return held[static_cast<std::size_t>(Hold::TurnLeft)];
}

// Plays one press of the turn key from `downMs` to `upMs` through frames ending at `frameEnds`
// (each event is handled in the first frame ending after it) and adds up the seconds counted.
float countedPress(double downMs, double upMs, const std::vector<double>& frameEnds) {
    host::HeldKeys keys;
    float total = 0;
    bool down = false;
    bool up = false;
    for (double end : frameEnds) {
        if (!down && downMs < end) {
            keys.press(Hold::TurnLeft, downMs);
            down = true;
        }
        if (!up && upMs < end) {
            keys.release(Hold::TurnLeft, upMs);
            up = true;
        }
        total += turnLeft(keys.endFrame(end, kCap));
    }
    return total;
}

std::vector<double> framesOf(double length, double until) {
    std::vector<double> ends;
    for (double end = length; end <= until + length; end += length) {
        ends.push_back(end);
    }
    return ends;
}

// A short press turns by its own length: the same at 60, 10 or 5 frames a second, and wherever
// it falls between the frame ends.
TEST(SteeringTest, APressCountsItsOwnLengthWhateverTheFrameRate) {
    for (double frame : {1000.0 / 60, 100.0, 200.0}) {
        for (double start : {3.0, 47.0, 95.0}) {
            SCOPED_TRACE(std::to_string(frame) + " ms frames, press at " + std::to_string(start));
            EXPECT_NEAR(countedPress(start, start + 50, framesOf(frame, 400)), 0.05f, 1e-5f);
        }
    }
}

// A key held over a stalled frame counts at most the cap in it; a release that is read only
// in the frame after the one it happened in takes back what was counted too far.
TEST(SteeringTest, AStalledFrameCountsTheCapAndALateReleaseIsMadeGood) {
    EXPECT_NEAR(countedPress(0, 2000, {10, 2010, 2020}), 0.01f + kCap, 1e-5f);

    host::HeldKeys keys;
    keys.press(Hold::TurnLeft, 0);
    EXPECT_NEAR(turnLeft(keys.endFrame(100, kCap)), 0.1f, 1e-5f);
    keys.release(Hold::TurnLeft, 80);  // happened before the frame at 100 ended
    EXPECT_NEAR(turnLeft(keys.endFrame(116, kCap)), -0.02f, 1e-5f);
    EXPECT_FALSE(keys.isDown(Hold::TurnLeft));
    EXPECT_EQ(turnLeft(keys.endFrame(132, kCap)), 0.0f);

    // Losing the focus lets go of every key at that moment.
    keys.press(Hold::Forward, 140);
    keys.press(Hold::TurnLeft, 140);
    keys.releaseAll(150);
    const host::HeldSeconds held = keys.endFrame(160, kCap);
    EXPECT_NEAR(held[static_cast<std::size_t>(Hold::Forward)], 0.01f, 1e-5f);
    EXPECT_NEAR(turnLeft(held), 0.01f, 1e-5f);
}

// Events read late land where they happened on the local clock: the quickest one fixes the
// offset between the clocks, across the server clock's 32-bit wrap too.
TEST(SteeringTest, ServerTimesLandOnTheLocalClock) {
    host::ServerClock clock;
    EXPECT_DOUBLE_EQ(clock.toLocal(1000, 5030), 5030);  // offset 4030 for now
    EXPECT_DOUBLE_EQ(clock.toLocal(1050, 5060), 5060);  // a quicker one: offset 4010
    EXPECT_DOUBLE_EQ(clock.toLocal(1100, 5300), 5110);  // read late: placed at 1100 + 4010
    EXPECT_DOUBLE_EQ(clock.toLocal(1080, 5300), 5090);  // an older event read later still
    host::ServerClock wrapping;
    EXPECT_DOUBLE_EQ(wrapping.toLocal(0xFFFFFFF0u, 100), 100);
    EXPECT_DOUBLE_EQ(wrapping.toLocal(0x10u, 132), 132);
}

// The item box's slots are about 3 degrees apart: a tap of an arrow key of 50 ms, or a
// right-button drag of 30 pixels, turns that far; with the slow modifier held at the press, a
// fifth as far.
TEST(SteeringTest, ATapOrAShortDragTurnsAboutOneSlot) {
    host::HeldSeconds held{};
    held[static_cast<std::size_t>(Hold::TurnRight)] = 0.05f;
    held[static_cast<std::size_t>(Hold::LookUp)] = 0.05f;
    held[static_cast<std::size_t>(Hold::Forward)] = 0.5f;
    const host::CameraStep step = host::keyStep(held);
    EXPECT_NEAR(step.yaw, 3, 1e-4f);
    EXPECT_NEAR(step.pitch, -3, 1e-4f);
    EXPECT_NEAR(step.move.z, 0.4f, 1e-5f);

    host::HeldKeys keys;
    keys.press(Hold::TurnRight, 0, host::kSlowShare);
    keys.release(Hold::TurnRight, 50);
    // A normal press in the same frame keeps its own weight.
    keys.press(Hold::TurnRight, 60);
    keys.release(Hold::TurnRight, 70);
    EXPECT_NEAR(host::keyStep(keys.endFrame(100, kCap)).yaw, 0.6f + 0.6f, 1e-4f);

    const host::CameraStep look = host::lookStep({30, -15});
    EXPECT_NEAR(look.yaw, 3, 1e-4f);
    EXPECT_NEAR(look.pitch, -1.5f, 1e-4f);
}

// Holding L long enough lays the device on its left side, as landscape-left reads it.
TEST(SteeringTest, HoldingTheTiltKeyLaysTheDeviceOnItsSide) {
    host::Tilt tilt;
    EXPECT_NEAR(tilt.acceleration().y, -1, 1e-5f);
    host::HeldSeconds held{};
    held[static_cast<std::size_t>(Hold::TiltLeft)] = 1.0f;
    for (int frame = 0; frame < 3; ++frame) {
        tilt.update(held);
    }
    EXPECT_LT(tilt.acceleration().x, -0.8f);
    tilt.level();
    EXPECT_NEAR(tilt.acceleration().y, -1, 1e-5f);
}

}  // namespace
}  // namespace pel::testing
