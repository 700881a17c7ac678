#include "engine/input/input.h"

#include <algorithm>
#include <unordered_set>

#include "engine/core/log.h"
#include "engine/device/device.h"

namespace pel::input {

Input::Input(World& world) : mWorld(world) {
    mHook = mWorld.addHook(FrameHook::Input, [this] { snapshot(); });
}

Input::~Input() {
    mWorld.removeHook(mHook);
}

void Input::pointerDown(int pointer, Vec2 position, float pressure) {
    mQueue.push_back({EventKind::Down, pointer, position, pressure});
}

void Input::pointerMove(int pointer, Vec2 position, float pressure) {
    mQueue.push_back({EventKind::Move, pointer, position, pressure});
}

void Input::pointerUp(int pointer, Vec2 position) {
    mQueue.push_back({EventKind::Up, pointer, position, 0});
}

void Input::pointerCancel(int pointer) {
    mQueue.push_back({EventKind::Cancel, pointer, Vec2{0}, 0});
}

void Input::cancelAll() {
    std::unordered_set<int> pointers;
    for (const Finger& f : mFingers) {
        pointers.insert(f.pointer);
    }
    for (const RawEvent& e : mQueue) {
        pointers.insert(e.pointer);
    }
    for (int pointer : pointers) {
        pointerCancel(pointer);
    }
}

const Touch* Input::findTouch(int fingerId) const {
    for (const Touch& t : mTouches) {
        if (t.fingerId == fingerId) {
            return &t;
        }
    }
    return nullptr;
}

bool Input::primaryPressed() const {
    const Touch* t = findTouch(0);
    return t != nullptr && t->phase == TouchPhase::Began;
}

bool Input::primaryHeld() const {
    const Touch* t = findTouch(0);
    return t != nullptr && t->phase != TouchPhase::Ended && t->phase != TouchPhase::Canceled;
}

bool Input::primaryReleased() const {
    const Touch* t = findTouch(0);
    return t != nullptr && (t->phase == TouchPhase::Ended || t->phase == TouchPhase::Canceled);
}

Vec2 Input::screenSize() const {
    return mWorld.service<Device>().screenSize();
}

Input::Finger* Input::fingerOf(int pointer) {
    for (Finger& f : mFingers) {
        if (f.pointer == pointer) {
            return &f;
        }
    }
    return nullptr;
}

int Input::lowestFreeId() const {
    int id = 0;
    while (std::any_of(mFingers.begin(), mFingers.end(),
                       [id](const Finger& f) { return f.touch.fingerId == id; })) {
        ++id;
    }
    return id;
}

bool Input::apply(const RawEvent& event) {
    Finger* finger = fingerOf(event.pointer);
    if (finger != nullptr && finger->changedThisFrame) {
        return false;
    }
    switch (event.kind) {
        case EventKind::Down: {
            if (finger != nullptr) {
                // A second press without a release: the host lost an event; keep the touch.
                log::warning("Pointer {} pressed again while down", event.pointer);
                finger->touch.position = event.position;
                return true;
            }
            Finger made{event.pointer, Touch{}, event.position, true};
            made.touch.fingerId = lowestFreeId();
            made.touch.position = event.position;
            made.touch.phase = TouchPhase::Began;
            made.touch.pressure = mPressureSupported ? event.pressure : 1.0f;
            made.touch.maximumPossiblePressure = mPressureSupported ? mMaximumPressure : 1.0f;
            mFingers.push_back(made);
            return true;
        }
        case EventKind::Move:
            if (finger != nullptr) {
                finger->touch.position = event.position;
                if (mPressureSupported) {
                    finger->touch.pressure = event.pressure;
                }
            }
            return true;
        case EventKind::Up:
        case EventKind::Cancel:
            if (finger != nullptr) {
                if (event.kind == EventKind::Up) {
                    finger->touch.position = event.position;
                    finger->touch.phase = TouchPhase::Ended;
                } else {
                    finger->touch.phase = TouchPhase::Canceled;
                }
                finger->changedThisFrame = true;
            }
            return true;
    }
    return true;
}

void Input::keyDown(Key key) {
    mKeysQueued.push_back(key);
}

bool Input::keyPressed(Key key) const {
    return std::find(mKeysPressed.begin(), mKeysPressed.end(), key) != mKeysPressed.end();
}

void Input::snapshot() {
    mKeysPressed.clear();
    mKeysPressed.swap(mKeysQueued);

    // Fingers listed as ended last frame free their ids now.
    std::erase_if(mFingers, [](const Finger& f) {
        return f.touch.phase == TouchPhase::Ended || f.touch.phase == TouchPhase::Canceled;
    });
    for (Finger& f : mFingers) {
        f.previous = f.touch.position;
        f.changedThisFrame = false;
    }

    // Events of a finger that began or ended in this snapshot wait for the next frame, and so
    // does everything after them for that pointer, so each pointer's events keep their order.
    std::vector<RawEvent> waiting;
    std::unordered_set<int> held;
    for (const RawEvent& e : mQueue) {
        if (held.contains(e.pointer) || !apply(e)) {
            held.insert(e.pointer);
            waiting.push_back(e);
        }
    }
    mQueue = std::move(waiting);

    mTouches.clear();
    for (Finger& f : mFingers) {
        Touch& t = f.touch;
        bool began = t.phase == TouchPhase::Began && f.changedThisFrame;
        if (!f.changedThisFrame) {
            t.phase = t.position != f.previous ? TouchPhase::Moved : TouchPhase::Stationary;
        }
        t.deltaPosition = began ? Vec2{0} : t.position - f.previous;
        mTouches.push_back(t);
    }
    if (const Touch* primary = findTouch(0)) {
        mPrimaryPosition = primary->position;
    }
}

}  // namespace pel::input
