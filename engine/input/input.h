#pragma once

#include <vector>

#include "engine/core/world.h"
#include "engine/math/math.h"

namespace pel::input {

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

// Keys the app asks about (a desktop window or a developer's keyboard).
enum class Key { Space };

// One finger as the frame sees it.
struct Touch {
    // Lowest id not held by another listed touch when the finger went down.
    int fingerId = 0;
    // Pixels from the bottom left of the screen.
    Vec2 position{0};
    // Movement since the previous frame (zero in the frame it began).
    Vec2 deltaPosition{0};
    TouchPhase phase = TouchPhase::Began;
    float pressure = 1;
    float maximumPossiblePressure = 1;
};

// Touches, the primary pointer and the device's motion, one snapshot per frame.
//
// The host (or a scripted run) reports raw pointer events at any time; the frame's snapshot
// is taken at the start of each frame (FrameHook::Input) and stays fixed for the whole frame.
// A finger is listed from the frame it goes down up to and including the frame it ends; a
// press and its release never fall in the same frame (the release waits for the next one),
// and neither do a press and a move of the same finger.
class Input {
public:
    explicit Input(World& world);
    ~Input();
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    // ---- raw events (host or script); `pointer` is the host's own id for the finger ----
    void pointerDown(int pointer, Vec2 position, float pressure = 1);
    void pointerMove(int pointer, Vec2 position, float pressure = 1);
    void pointerUp(int pointer, Vec2 position);
    void pointerCancel(int pointer);
    // Cancels every finger that is down or about to be (the window lost focus).
    void cancelAll();
    // A key went down (not its auto-repeat); seen from the next snapshot on, for one frame.
    void keyDown(Key key);

    // ---- this frame's snapshot ----
    // In the order the fingers went down.
    const std::vector<Touch>& touches() const { return mTouches; }
    int touchCount() const { return static_cast<int>(mTouches.size()); }
    const Touch* findTouch(int fingerId) const;

    // The primary pointer follows finger 0, as a mouse would.
    bool primaryPressed() const;   // went down this frame
    bool primaryHeld() const;      // down in this frame (the press frame included)
    bool primaryReleased() const;  // ended or was cancelled this frame
    // The key went down since the previous frame's snapshot.
    bool keyPressed(Key key) const;
    // Finger 0's position while listed, else where it was last seen.
    Vec2 primaryPosition() const { return mPrimaryPosition; }

    // ---- device ----
    // In units of gravity, in the device's axes; (0, -1, 0) is a phone held upright.
    Vec3 acceleration() const { return mAcceleration; }
    void setAcceleration(Vec3 acceleration) { mAcceleration = acceleration; }
    bool pressureSupported() const { return mPressureSupported; }
    void setPressureSupported(bool supported) { mPressureSupported = supported; }
    // Pressure reported by a device that senses it, for every new touch.
    float maximumPossiblePressure() const { return mMaximumPressure; }
    void setMaximumPossiblePressure(float pressure) { mMaximumPressure = pressure; }
    // Screen size in pixels (the device service's).
    Vec2 screenSize() const;

    // Takes the frame's snapshot; the Input frame hook calls it.
    void snapshot();

private:
    enum class EventKind { Down, Move, Up, Cancel };
    struct RawEvent {
        EventKind kind;
        int pointer;
        Vec2 position;
        float pressure;
    };
    struct Finger {
        int pointer;
        Touch touch;
        Vec2 previous{0};
        bool changedThisFrame = false;  // began or ended in this snapshot
    };

    Finger* fingerOf(int pointer);
    int lowestFreeId() const;
    // False when the event has to wait for the next frame.
    bool apply(const RawEvent& event);

    World& mWorld;
    World::HookId mHook = 0;
    std::vector<RawEvent> mQueue;
    std::vector<Finger> mFingers;
    std::vector<Touch> mTouches;
    std::vector<Key> mKeysQueued;
    std::vector<Key> mKeysPressed;
    Vec2 mPrimaryPosition{0};
    Vec3 mAcceleration{0, -1, 0};
    bool mPressureSupported = false;
    float mMaximumPressure = 1;
};

}  // namespace pel::input
