#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "engine/math/math.h"

namespace pel::host {

// The window's held keys that steer the AR camera and tilt the device.
enum class Hold : int {
    Forward,
    Back,
    Left,
    Right,
    Up,
    Down,
    TurnLeft,
    TurnRight,
    LookUp,
    LookDown,
    TiltForward,
    TiltBack,
    TiltRight,
    TiltLeft,
    Count
};
inline constexpr std::size_t kHoldCount = static_cast<std::size_t>(Hold::Count);
using HeldSeconds = std::array<float, kHoldCount>;

// How long each key was down during a frame, from the times of its presses and releases
// (milliseconds on one clock), not from the key state once per frame: a press counts for
// exactly its own length whatever the frame rate and wherever the frames begin and end. A key
// still down at the end of a frame counts up to then; an event that arrives after the frame it
// happened in is made good in the next one (a release counted too far takes that back). A frame
// counts at most `capSeconds` of one key, so a stalled frame does not fling the camera. A press
// counts with the weight it was made with (the slow modifier held then).
class HeldKeys {
public:
    void press(Hold key, double atMs, float weight = 1);
    void release(Hold key, double atMs);
    // Every key up (the window lost the focus).
    void releaseAll(double atMs);
    bool isDown(Hold key) const { return at(key).downSince.has_value(); }
    // Ends the frame at `nowMs`: the seconds each key was down since the last frame ended.
    HeldSeconds endFrame(double nowMs, float capSeconds);

private:
    struct Key {
        std::optional<double> downSince;
        double countedUntil = 0;
        double heldMs = 0;
        float weight = 1;
    };
    Key& at(Hold key) { return mKeys[static_cast<std::size_t>(key)]; }
    const Key& at(Hold key) const { return mKeys[static_cast<std::size_t>(key)]; }

    std::array<Key, kHoldCount> mKeys{};
};

// Puts the X server's event times onto the local clock. The server's clock runs apart from
// ours by an unknown offset, and an event is seen some time after it happened; the smallest
// gap seen between an event's server time and the moment it was read is the offset (that
// event came through at once), so later events land where they happened.
class ServerClock {
public:
    double toLocal(std::uint32_t serverMs, double readAtMs);

private:
    std::optional<std::uint32_t> mLastServer;
    double mWraps = 0;
    std::optional<double> mOffset;
};

// What the held keys, the mouse look and the slow modifier do to the camera and the tilt.
struct SteeringSpeeds {
    float move = 0.8f;          // metres per second
    float turn = 60.0f;         // degrees per second
    float tilt = 45.0f;         // degrees per second
    float lookPerPixel = 0.1f;  // degrees per pixel of a right-button drag
};
// The slow modifier's share of a camera key's or a drag's speed, for fine aim.
inline constexpr float kSlowShare = 0.2f;

// One frame's camera move: (right, up, forward) metres relative to its heading, and turns in
// degrees (pitch positive looks down).
struct CameraStep {
    Vec3 move{0};
    float yaw = 0;
    float pitch = 0;
};

CameraStep keyStep(const HeldSeconds& held, const SteeringSpeeds& speeds = {});
// A right-button drag of `pixels` (x right, y down, as the window counts; slow moves already
// weighted): the view follows the mouse.
CameraStep lookStep(Vec2 pixels, const SteeringSpeeds& speeds = {});

// Device tilt from the held keys, as the accelerometer reads it (upright: (0, -1, 0)).
class Tilt {
public:
    static constexpr float kMaxDegrees = 80.0f;

    void update(const HeldSeconds& held, const SteeringSpeeds& speeds = {});
    void level() { mPitch = mRoll = 0; }
    Vec3 acceleration() const;

private:
    float mPitch = 0;
    float mRoll = 0;
};

}  // namespace pel::host
