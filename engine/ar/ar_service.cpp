/*
 * Simulates a device's AR support and its moving camera, and drives the AR origins from one hook
 * per world frame. Availability checks and installs become timed pending requests, whose answers
 * move a single state value on towards ready. The camera pose comes either from a playing pose
 * track or from a position and angles kept here, and moving or turning the camera by hand ends the
 * track. Once the state is ready and a session is registered, the frame hands each origin the same
 * context of room, pose and clock.
 */
#include "engine/ar/ar_service.h"

#include <algorithm>

#include "engine/ar/planes.h"
#include "engine/ar/point_cloud.h"
#include "engine/ar/session.h"
#include "engine/ar/visuals.h"
#include "engine/core/component_registry.h"
#include "engine/core/log.h"

namespace pel::ar {
namespace {

// Maps an angle into (-180, 180], given a wrap to 0..360: 270 becomes -90 while 180 stays. Pitch
// depends on this, since a pitch of 350 kept as it is would be clamped to 89 by turnCamera instead
// of counting as -10.
float signedDegrees(float degrees) {
    float wrapped = wrapDegrees360(degrees);
    return wrapped > 180 ? wrapped - 360 : wrapped;
}

// Compares addresses only, so an item that is not in the list is ignored.
template <class T>
void removeFrom(std::vector<T*>& list, T& item) {
    std::erase(list, &item);
}

}  // namespace

std::string_view toString(ArState state) {
    switch (state) {
        case ArState::None:
            return "none";
        case ArState::Unsupported:
            return "unsupported";
        case ArState::CheckingAvailability:
            return "checking availability";
        case ArState::NeedsInstall:
            return "needs install";
        case ArState::Installing:
            return "installing";
        case ArState::Ready:
            return "ready";
        case ArState::SessionTracking:
            return "session tracking";
    }
    // Reached only by a value outside the enumerators, as the switch has no default.
    return "unknown";
}

ArService::ArService(World& world) : mWorld(world) {
    // The hook captures this, so the destructor has to remove it, and the world must outlive the
    // service.
    mHook = mWorld.addHook(FrameHook::AR, [this] { frame(); });
}

ArService::~ArService() {
    mWorld.removeHook(mHook);
}

// ---- availability ----

void ArService::setSupport(ArSupport support, float answerSeconds,
                           std::optional<float> installSeconds) {
    // The kind of support is read when a request is answered, so a change here also affects
    // requests already waiting. The delays are copied when a request starts and affect later ones
    // only.
    mSupport = support;
    mAnswerSeconds = std::max(answerSeconds, 0.0f);
    mInstallSeconds =
        installSeconds ? std::optional(std::max(*installSeconds, 0.0f)) : std::nullopt;
}

// The caller's request and the pending entry share one flag, which is how the caller learns of the
// answer after the entry is erased. An install without a time of its own takes as long as a check.
ArRequest ArService::startRequest(bool install) {
    ArRequest request;
    request.mDone = std::make_shared<bool>(false);
    mPending.push_back({request.mDone,
                        install ? mInstallSeconds.value_or(mAnswerSeconds) : mAnswerSeconds,
                        install});
    mState = install ? ArState::Installing : ArState::CheckingAvailability;
    return request;
}

ArRequest ArService::checkAvailability() {
    if (mState == ArState::SessionTracking) {
        // A running session already proves it.
        return {};
    }
    return startRequest(false);
}

ArRequest ArService::requestInstall() {
    // Only NeedsInstall lets an install start, so a second call during Installing is refused with
    // a warning and queues nothing.
    if (mState != ArState::NeedsInstall) {
        log::warning("AR support software install asked for while the state is {}",
                     toString(mState));
        return {};
    }
    return startRequest(true);
}

// Sets the state from the support in force now, then marks the request done. Done means answered,
// not granted: a declined install is done too, and leaves NeedsInstall so that it can be asked for
// again.
void ArService::answer(const Pending& pending) {
    switch (mSupport) {
        case ArSupport::Ready:
            mState = ArState::Ready;
            break;
        case ArSupport::NeedsInstallThenReady:
            // The same support answers a check with NeedsInstall and the install that follows with
            // Ready.
            mState = pending.install ? ArState::Ready : ArState::NeedsInstall;
            break;
        case ArSupport::InstallDeclined:
            mState = ArState::NeedsInstall;
            if (pending.install) {
                log::info("AR support software install declined");
            }
            break;
        case ArSupport::Unsupported:
            mState = ArState::Unsupported;
            break;
        case ArSupport::NeverAnswers:
            // Returns before the flag is set, so the request stays pending and is tried again each
            // frame until the support changes.
            return;
    }
    *pending.done = true;
}

void ArService::advanceRequests(float deltaTime) {
    for (Pending& p : mPending) {
        p.remaining -= deltaTime;
        if (p.remaining <= 0) {
            answer(p);
        }
    }
    // Erases by the flag and not by the time left, which keeps requests that ran out of time
    // without an answer.
    std::erase_if(mPending, [](const Pending& p) { return *p.done; });
}

// ---- the room ----

void ArService::setEnvironment(Environment environment) {
    mEnvironment = std::move(environment);
    // Goes up on every call, even for an equal room, and reaches the origins through the frame
    // context.
    ++mEnvironmentRevision;
    if (mEnvironment.cameraStart) {
        // A room with a start pose also ends a playing pose track.
        setCameraPose(*mEnvironment.cameraStart);
    }
}

void ArService::setCameraImage(std::shared_ptr<render::Texture> pictures, int rotation) {
    mCameraImage = std::move(pictures);
    // Brings any whole-degree rotation into 0..359. The remainder of a negative number is negative
    // in C++, hence the added turn: -90 gives 270, and 450 gives 90.
    mCameraImageRotation = ((rotation % 360) + 360) % 360;
}

// ---- camera pose ----

CameraPose ArService::cameraPose() const {
    if (!mTrack.empty()) {
        // Track time counts from the moment playPoseTrack was called, on the service's own clock.
        return mTrack.at(mClock - mTrackStart);
    }
    return CameraPose::fromAngles(mHostPosition, mHostPitch, mHostYaw, mHostRoll);
}

void ArService::setCameraPose(const CameraPose& pose) {
    mTrack = {};
    mHostPosition = pose.position;
    Vec3 euler = rotationToEuler(pose.rotation);
    mHostPitch = signedDegrees(euler.x);
    mHostYaw = signedDegrees(euler.y);
    mHostRoll = signedDegrees(euler.z);
}

void ArService::moveCamera(Vec3 delta) {
    if (!mTrack.empty()) {
        // Takes over the track's current pose before the track is dropped, so the camera moves on
        // from where it is seen and does not jump back to the older stored angles.
        setCameraPose(cameraPose());
    }
    // Only yaw turns the step, so looking down does not slow walking or push the camera into the
    // floor; delta.y is always straight up or down.
    Quat heading = angleAxis(mHostYaw, axis::up);
    mHostPosition += heading * Vec3(delta.x, 0, delta.z) + Vec3(0, delta.y, 0);
}

void ArService::turnCamera(float yawDegrees, float pitchDegrees) {
    if (!mTrack.empty()) {
        setCameraPose(cameraPose());
    }
    mHostYaw = signedDegrees(mHostYaw + yawDegrees);
    // Stops short of straight up and down: 80 plus 20 gives 89. Yaw wraps instead, so 170 plus 20
    // gives -170.
    mHostPitch = std::clamp(mHostPitch + pitchDegrees, -89.0f, 89.0f);
}

void ArService::playPoseTrack(PoseTrack track) {
    // The stored position and angles are left alone, so playing an empty track returns the camera
    // to them.
    mTrack = std::move(track);
    mTrackStart = mClock;
}

// ---- the frame ----

void ArService::addSession(ArSession& session) {
    // Adding a session twice keeps one entry, so a single removal is enough.
    if (std::find(mSessions.begin(), mSessions.end(), &session) == mSessions.end()) {
        mSessions.push_back(&session);
    }
}

void ArService::removeSession(ArSession& session) {
    removeFrom(mSessions, session);
}

void ArService::addOrigin(ArSessionOrigin& origin) {
    if (std::find(mOrigins.begin(), mOrigins.end(), &origin) == mOrigins.end()) {
        mOrigins.push_back(&origin);
    }
}

void ArService::removeOrigin(ArSessionOrigin& origin) {
    removeFrom(mOrigins, origin);
}

void ArService::frame() {
    // Unscaled time keeps requests and pose tracks running when the game's time scale changes.
    // Both advance even with no session registered.
    float deltaTime = mWorld.time().unscaledDeltaTime;
    mClock += deltaTime;
    advanceRequests(deltaTime);
    if (mSessions.empty()) {
        if (mState == ArState::SessionTracking) {
            // The last session has gone, so tracking falls back to Ready and a new session can
            // resume without another check.
            mState = ArState::Ready;
        }
        return;
    }
    // The state leaves None at once, so this starts one check only. Requests were already advanced
    // above, so its answer comes on the next frame at the earliest.
    if (mState == ArState::None) {
        // A session started without a check: check first, as a device would.
        (void)startRequest(false);
    }
    if (!isReady(mState)) {
        return;
    }
    mState = ArState::SessionTracking;
    // Counts tracked frames only; frames without a session or before readiness leave it unchanged.
    ++mFrameIndex;
    ArFrameContext context{mEnvironment, mEnvironmentRevision, cameraPose(), mClock,
                           deltaTime,    mFrameIndex,          mSeed};
    // Updates create and destroy objects; an origin removed meanwhile is skipped.
    std::vector<ArSessionOrigin*> origins = mOrigins;
    // Walks the copy because an update may change mOrigins. The lookup compares pointers without
    // following them, and an origin added during the loop waits for the next frame.
    for (ArSessionOrigin* origin : origins) {
        if (std::find(mOrigins.begin(), mOrigins.end(), origin) != mOrigins.end()) {
            origin->update(context);
        }
    }
}

void registerArComponents() {
    // The field names are strings separate from the C++ members, so renaming a member does not
    // rename its registered field.
    auto& registry = ComponentRegistry::global();
    registry.add<ArSession>("ARSession");
    registry.add<ArSessionOrigin>("ARSessionOrigin").field("camera", &ArSessionOrigin::camera);
    registry.add<ArCameraManager>("ARCameraManager")
        .field("fieldOfView", &ArCameraManager::fieldOfView)
        .field("nearClipPlane", &ArCameraManager::nearClipPlane)
        .field("farClipPlane", &ArCameraManager::farClipPlane)
        .field("screenSize", &ArCameraManager::screenSize)
        .field("estimateBrightness", &ArCameraManager::estimateBrightness)
        .field("estimateColorTemperature", &ArCameraManager::estimateColorTemperature)
        .field("estimateColorCorrection", &ArCameraManager::estimateColorCorrection);
    registry.add<ArPlaneManager>("ARPlaneManager")
        .field("detectionTime", &ArPlaneManager::detectionTime)
        .field("growTime", &ArPlaneManager::growTime)
        .field("startSize", &ArPlaneManager::startSize)
        .field("detectionRange", &ArPlaneManager::detectionRange)
        .field("detectionMode", &ArPlaneManager::detectionMode)
        .field("hidePlanesWhenDisabled", &ArPlaneManager::hidePlanesWhenDisabled)
        .field("planeTemplate", &ArPlaneManager::planeTemplate);
    registry.add<ArPlaneMeshVisualizer>("ARPlaneMeshVisualizer")
        .field("lift", &ArPlaneMeshVisualizer::lift)
        .field("fillColor", &ArPlaneMeshVisualizer::fillColor)
        .field("lineColor", &ArPlaneMeshVisualizer::lineColor);
    registry.add<ArPointCloudVisualizer>("ARPointCloudVisualizer")
        .field("pointSize", &ArPointCloudVisualizer::pointSize)
        .field("pointColor", &ArPointCloudVisualizer::pointColor);
    registry.add<ArRoomBackdrop>("ARRoomBackdrop")
        .field("floorColor", &ArRoomBackdrop::floorColor)
        .field("tableColor", &ArRoomBackdrop::tableColor)
        .field("wallColor", &ArRoomBackdrop::wallColor);
    registry.add<ArPlane>("ARPlane")
        .field("trackableId", &ArPlane::trackableId)
        .field("surfaceName", &ArPlane::surfaceName)
        .field("alignment", &ArPlane::alignment)
        .field("boundary", &ArPlane::boundary)
        .field("fullyGrown", &ArPlane::fullyGrown);
    registry.add<ArPointCloudManager>("ARPointCloudManager")
        .field("pointsPerSurface", &ArPointCloudManager::pointsPerSurface)
        .field("maxPoints", &ArPointCloudManager::maxPoints)
        .field("detectionRange", &ArPointCloudManager::detectionRange)
        .field("hideCloudsWhenDisabled", &ArPointCloudManager::hideCloudsWhenDisabled)
        .field("pointCloudTemplate", &ArPointCloudManager::pointCloudTemplate);
    registry.add<ArPointCloud>("ARPointCloud")
        .field("positions", &ArPointCloud::positions)
        .field("identifiers", &ArPointCloud::identifiers);
}

}  // namespace pel::ar
