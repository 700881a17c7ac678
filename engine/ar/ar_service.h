#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/ar/camera_pose.h"
#include "engine/ar/environment.h"
#include "engine/core/world.h"
#include "engine/render/texture.h"

namespace pel::ar {

class ArSession;
class ArSessionOrigin;

// What the simulated device answers to the availability check and the install request.
enum class ArSupport {
    Ready,                  // supported and installed
    NeedsInstallThenReady,  // the support software is missing; installing it succeeds
    InstallDeclined,        // the support software is missing; the user declines the install
    Unsupported,            // the device cannot run AR
    NeverAnswers,           // the check never finishes
};

enum class ArState {
    None,  // not checked yet
    Unsupported,
    CheckingAvailability,
    NeedsInstall,
    Installing,
    Ready,           // supported, no session running
    SessionTracking  // a session runs and tracks
};
std::string_view toString(ArState state);
// Ready, with or without a running session.
inline bool isReady(ArState state) {
    return state == ArState::Ready || state == ArState::SessionTracking;
}

// A pending check or install, for routines to wait on: WaitUntil([&r] { return r.isDone(); }).
// A default-made request has nothing pending and reads as done.
class ArRequest {
public:
    ArRequest() = default;
    bool isDone() const { return !mDone || *mDone; }

private:
    friend class ArService;
    std::shared_ptr<bool> mDone;
};

// What one AR frame hands to the session origins.
struct ArFrameContext {
    const Environment& environment;
    std::uint64_t environmentRevision;
    CameraPose cameraPose;  // session space
    double time;            // AR clock, seconds
    float deltaTime;        // unscaled frame time
    std::uint64_t frameIndex;
    std::uint64_t seed;
};

// The simulated augmented-reality device (world.service<ArService>()). Each frame, in the AR
// hook: pending checks and installs advance on unscaled time; then, while a session runs on a
// ready device, the camera pose is applied and every session origin updates its camera,
// planes, feature points and light estimate.
//
// The camera pose comes from the host (setCameraPose, moveCamera, turnCamera) or from a pose
// track started with playPoseTrack (a script's steps or a recorded path), timed on the AR
// clock from the moment it is started.
class ArService {
public:
    explicit ArService(World& world);
    ~ArService();
    ArService(const ArService&) = delete;
    ArService& operator=(const ArService&) = delete;

    // ---- availability ----
    // The device's answers and how long each takes (seconds of unscaled time).
    // An install is answered after installSeconds when given (the user's time on the
    // install prompt), else after answerSeconds like the check.
    void setSupport(ArSupport support, float answerSeconds = 0.25f,
                    std::optional<float> installSeconds = std::nullopt);
    ArState state() const { return mState; }
    // While a session tracks, the check is answered at once and leaves the state alone.
    ArRequest checkAvailability();
    // Asks to install the support software; only acts in NeedsInstall (else done at once).
    ArRequest requestInstall();

    // ---- the room ----
    // A room that names a camera start puts the camera there (where a person holding the
    // device stands), as if the host had set that pose.
    void setEnvironment(Environment environment);
    const Environment& environment() const { return mEnvironment; }
    std::uint64_t environmentRevision() const { return mEnvironmentRevision; }

    // ---- the camera image ----
    // A real camera's pictures (a webcam) shown as the camera image instead of the room, turned
    // clockwise by `rotation` degrees to stand upright; null shows the room again. Tracking
    // stays simulated.
    void setCameraImage(std::shared_ptr<render::Texture> pictures, int rotation = 0);
    const std::shared_ptr<render::Texture>& cameraImage() const { return mCameraImage; }
    int cameraImageRotation() const { return mCameraImageRotation; }

    // ---- camera pose ----
    void setCameraPose(const CameraPose& pose);
    // Host controls: a move of (right, up, forward) metres relative to the camera's heading,
    // and turns in degrees (pitch positive looks down, kept within ±89).
    void moveCamera(Vec3 delta);
    void turnCamera(float yawDegrees, float pitchDegrees);
    void playPoseTrack(PoseTrack track);
    bool isPlayingTrack() const { return !mTrack.empty(); }
    CameraPose cameraPose() const;

    // Feature points are drawn from this seed and the AR frame index.
    void setSeed(std::uint64_t seed) { mSeed = seed; }
    std::uint64_t seed() const { return mSeed; }
    double time() const { return mClock; }
    std::uint64_t frameIndex() const { return mFrameIndex; }

    // ---- for the session components ----
    void addSession(ArSession& session);
    void removeSession(ArSession& session);
    void addOrigin(ArSessionOrigin& origin);
    void removeOrigin(ArSessionOrigin& origin);

private:
    struct Pending {
        std::shared_ptr<bool> done;
        float remaining = 0;
        bool install = false;
    };

    void frame();
    void advanceRequests(float deltaTime);
    void answer(const Pending& pending);
    ArRequest startRequest(bool install);

    World& mWorld;
    World::HookId mHook;
    ArSupport mSupport = ArSupport::Ready;
    float mAnswerSeconds = 0.25f;
    std::optional<float> mInstallSeconds;
    ArState mState = ArState::None;
    std::vector<Pending> mPending;

    Environment mEnvironment;
    std::uint64_t mEnvironmentRevision = 0;
    std::shared_ptr<render::Texture> mCameraImage;
    int mCameraImageRotation = 0;

    Vec3 mHostPosition{0};
    float mHostPitch = 0;
    float mHostYaw = 0;
    float mHostRoll = 0;
    PoseTrack mTrack;
    double mTrackStart = 0;

    double mClock = 0;
    std::uint64_t mFrameIndex = 0;
    std::uint64_t mSeed = 0x5eed;
    std::vector<ArSession*> mSessions;
    std::vector<ArSessionOrigin*> mOrigins;
};

// Registers the AR component types and their fields with the component registry.
void registerArComponents();

}  // namespace pel::ar
