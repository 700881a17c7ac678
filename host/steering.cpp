#include "host/steering.h"

#include <algorithm>

namespace pel::host {

// ---- held keys ----

void HeldKeys::press(Hold key, double atMs, float weight) {
    Key& k = at(key);
    if (k.downSince) {
        return;
    }
    // What is still to count of an earlier press keeps that press's weight.
    k.heldMs *= k.weight / weight;
    k.weight = weight;
    k.downSince = atMs;
    k.countedUntil = atMs;
}

void HeldKeys::release(Hold key, double atMs) {
    Key& k = at(key);
    if (!k.downSince) {
        return;
    }
    // Negative when the release happened before the end of a frame that already counted it.
    k.heldMs += atMs - k.countedUntil;
    k.downSince.reset();
}

void HeldKeys::releaseAll(double atMs) {
    for (std::size_t i = 0; i < kHoldCount; ++i) {
        release(static_cast<Hold>(i), atMs);
    }
}

HeldSeconds HeldKeys::endFrame(double nowMs, float capSeconds) {
    HeldSeconds held{};
    for (std::size_t i = 0; i < kHoldCount; ++i) {
        Key& k = mKeys[i];
        if (k.downSince && nowMs > k.countedUntil) {
            k.heldMs += nowMs - k.countedUntil;
            k.countedUntil = nowMs;
        }
        held[i] =
            std::clamp(static_cast<float>(k.heldMs / 1000.0), -capSeconds, capSeconds) * k.weight;
        k.heldMs = 0;
    }
    return held;
}

// ---- the server's clock ----

double ServerClock::toLocal(std::uint32_t serverMs, double readAtMs) {
    // The server's clock is 32 bits of milliseconds: it wraps after 49 days.
    if (mLastServer && serverMs<*mLastServer&& * mLastServer - serverMs> 0x80000000u) {
        mWraps += 4294967296.0;
    }
    mLastServer = serverMs;
    const double server = mWraps + static_cast<double>(serverMs);
    const double offset = readAtMs - server;
    if (!mOffset || offset < *mOffset) {
        mOffset = offset;
    }
    return server + *mOffset;
}

// ---- camera and tilt ----

namespace {

float axis(const HeldSeconds& held, Hold plus, Hold minus) {
    return held[static_cast<std::size_t>(plus)] - held[static_cast<std::size_t>(minus)];
}

}  // namespace

CameraStep keyStep(const HeldSeconds& held, const SteeringSpeeds& speeds) {
    CameraStep step;
    step.move = Vec3{axis(held, Hold::Right, Hold::Left), axis(held, Hold::Up, Hold::Down),
                     axis(held, Hold::Forward, Hold::Back)} *
                speeds.move;
    step.yaw = axis(held, Hold::TurnRight, Hold::TurnLeft) * speeds.turn;
    step.pitch = axis(held, Hold::LookDown, Hold::LookUp) * speeds.turn;
    return step;
}

CameraStep lookStep(Vec2 pixels, const SteeringSpeeds& speeds) {
    CameraStep step;
    step.yaw = pixels.x * speeds.lookPerPixel;
    step.pitch = pixels.y * speeds.lookPerPixel;
    return step;
}

void Tilt::update(const HeldSeconds& held, const SteeringSpeeds& speeds) {
    mPitch += axis(held, Hold::TiltForward, Hold::TiltBack) * speeds.tilt;
    // Tilting left lays the device on its left side: gravity along its -x, as landscape-left
    // reads.
    mRoll += axis(held, Hold::TiltRight, Hold::TiltLeft) * speeds.tilt;
    mPitch = std::clamp(mPitch, -kMaxDegrees, kMaxDegrees);
    mRoll = std::clamp(mRoll, -kMaxDegrees, kMaxDegrees);
}

Vec3 Tilt::acceleration() const {
    return eulerToRotation({mPitch, 0, mRoll}) * Vec3{0, -1, 0};
}

}  // namespace pel::host
