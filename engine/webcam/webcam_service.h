#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/world.h"
#include "engine/render/texture.h"
#include "engine/webcam/backend.h"

namespace pel::webcam {

class WebCamService;

// The pictures of one camera device as a texture that UI raw images and materials name
// (textureName()). Made by WebCamService::createStream; the device is opened by play() and let
// go by stop(). New pictures are taken in at the start of each frame while it plays.
class WebCamStream {
public:
    ~WebCamStream();
    WebCamStream(const WebCamStream&) = delete;
    WebCamStream& operator=(const WebCamStream&) = delete;

    const std::string& deviceName() const { return mDeviceName; }
    const StreamFormat& requestedFormat() const { return mRequested; }

    // Opens the device when closed and starts its pictures. False when the device is missing
    // or refuses (logged; error() says why).
    bool play();
    // Stops the pictures and lets go of the device; the last picture stays in the texture.
    void stop();
    bool isPlaying() const { return mDevice != nullptr; }
    // A new picture arrived at the start of this frame.
    bool didUpdateThisFrame() const;
    // The size of the last picture; 0 before the first.
    int width() const { return mWidth; }
    int height() const { return mHeight; }
    // Clockwise degrees to turn the picture by so it stands upright.
    int videoRotationAngle() const { return mInfo.rotation; }
    bool isFrontFacing() const { return mInfo.frontFacing; }
    // The device went away (or broke) while streaming; play() tries again.
    bool isLost() const { return mLost; }
    // Why the last play() failed or the stream was lost; empty otherwise.
    const std::string& error() const { return mError; }
    std::int64_t picturesReceived() const { return mPictures; }

    const std::string& textureName() const { return mTextureName; }
    const std::shared_ptr<render::Texture>& texture() const { return mTexture; }

private:
    friend class WebCamService;
    WebCamStream(WebCamService& service, std::string deviceName, StreamFormat requested,
                 std::string textureName);
    // Takes in the newest picture; the service calls it at the start of each frame.
    void pump(double now, std::int64_t frame);

    WebCamService* mService;
    std::string mDeviceName;
    StreamFormat mRequested;
    DeviceInfo mInfo;
    std::unique_ptr<DeviceStream> mDevice;
    std::string mTextureName;
    std::shared_ptr<render::Texture> mTexture;
    int mWidth = 0;
    int mHeight = 0;
    std::int64_t mUpdatedFrame = -1;
    std::int64_t mPictures = 0;
    bool mLost = false;
    std::string mError;
};

// The device's cameras for one world (world.service<WebCamService>()): the backend that lists
// and opens them, and the streams made from it. Until a backend is set the world has no
// cameras; the desktop program sets the Video4Linux2 backend, tests a simulated one.
class WebCamService {
public:
    explicit WebCamService(World& world);
    ~WebCamService();
    WebCamService(const WebCamService&) = delete;
    WebCamService& operator=(const WebCamService&) = delete;

    void setBackend(std::shared_ptr<Backend> backend);
    Backend* backend() const { return mBackend.get(); }

    // Without a backend: authorised, with no cameras.
    bool isAuthorized() const;
    // The cameras now, in device order (asked of the backend each time).
    std::vector<DeviceInfo> devices() const;

    // A stream of the named device at the requested size and rate; it opens the device when
    // played. Its texture is registered with the renderer under its name while it exists.
    std::shared_ptr<WebCamStream> createStream(const std::string& deviceName,
                                               StreamFormat requested);

private:
    friend class WebCamStream;
    void forget(const WebCamStream& stream);
    double now() const;

    World& mWorld;
    World::HookId mHook;
    std::shared_ptr<Backend> mBackend;
    std::vector<WebCamStream*> mStreams;
    std::uint64_t mNextStream = 1;
};

}  // namespace pel::webcam
