/*
 * Turns the pictures of a camera backend into textures registered with the renderer by name. The
 * service holds the backend and plain pointers to its streams, while the callers own the streams,
 * so either side may go first and each destructor clears the link to the other. A stream opens its
 * device in play(). From then on the service's input hook calls pump() once per run, which polls
 * the device and swaps in a new picture.
 */
#include "engine/webcam/webcam_service.h"

#include <algorithm>
#include <map>

#include "engine/core/log.h"
#include "engine/render/render_system.h"

namespace pel::webcam {

// Counts by the name as it came in, before a suffix is added: three devices called "Cam" become
// "Cam", "Cam (2)" and "Cam (3)".
void makeNamesUnique(std::vector<DeviceInfo>& devices) {
    std::map<std::string, int> seen;
    for (DeviceInfo& device : devices) {
        const int count = ++seen[device.name];
        if (count > 1) {
            device.name += " (" + std::to_string(count) + ")";
        }
    }
}

// ---- WebCamStream ----

WebCamStream::WebCamStream(WebCamService& service, std::string deviceName, StreamFormat requested,
                           std::string textureName)
    : mService(&service),
      mDeviceName(std::move(deviceName)),
      mRequested(requested),
      mTextureName(std::move(textureName)),
      mTexture(
          render::Texture::fromImage(render::Image::filled(1, 1, {0, 0, 0, 255}), mTextureName)) {
    mTexture->setWrap(render::TextureWrap::Clamp);
}

// mService is null when the service was destroyed first; then there is no list left to leave.
WebCamStream::~WebCamStream() {
    if (mService != nullptr) {
        mService->forget(*this);
    }
}

bool WebCamStream::play() {
    if (mDevice != nullptr) {
        return true;
    }
    mLost = false;
    mError.clear();
    Backend* backend = mService != nullptr ? mService->backend() : nullptr;
    if (backend == nullptr) {
        mError = "no camera devices on this system";
        log::error("Camera {}: {}", mDeviceName, mError);
        return false;
    }
    // The list is asked for afresh at each play(), so a camera plugged in since the last try is
    // found.
    const std::vector<DeviceInfo> devices = backend->devices();
    auto found = std::find_if(devices.begin(), devices.end(),
                              [this](const DeviceInfo& d) { return d.name == mDeviceName; });
    if (found == devices.end()) {
        mError = "no such camera";
        log::error("Camera {}: {}", mDeviceName, mError);
        return false;
    }
    mInfo = *found;
    Result<std::unique_ptr<DeviceStream>> opened =
        backend->open(mInfo, mRequested, mService->now());
    if (!opened) {
        mError = opened.error().message;
        log::error("Camera {} cannot start: {}", mDeviceName, mError);
        return false;
    }
    mDevice = std::move(*opened);
    const StreamFormat agreed = mDevice->format();
    log::info("Camera {} streams {}x{} at {:g} frames per second", mDeviceName, agreed.width,
              agreed.height, agreed.framesPerSecond);
    return true;
}

void WebCamStream::stop() {
    mDevice.reset();
}

// mUpdatedFrame starts at -1, which matches no frame count from 0 up, so this is false before the
// first picture.
bool WebCamStream::didUpdateThisFrame() const {
    return mService != nullptr && mUpdatedFrame == mService->mWorld.time().frameCount;
}

void WebCamStream::pump(double now, std::int64_t frame) {
    if (mDevice == nullptr) {
        return;
    }
    Result<std::optional<render::Image>> picture = mDevice->poll(now);
    // An error ends the stream: the device is closed, and isLost() stays true until the next
    // play() that finds it closed.
    if (!picture) {
        mDevice.reset();
        mLost = true;
        mError = picture.error().message;
        log::error("Camera {} stopped: {}", mDeviceName, mError);
        return;
    }
    // No new picture yet is normal, not an error: a camera at 30 pictures a second in a world at
    // 60 frames has none about every other frame. The texture keeps the last one.
    if (!picture->has_value()) {
        return;
    }
    // The size is read before the next step moves the image away.
    mWidth = (*picture)->width;
    mHeight = (*picture)->height;
    mTexture->setImage(std::move(**picture));
    mUpdatedFrame = frame;
    ++mPictures;
}

// ---- WebCamService ----

WebCamService::WebCamService(World& world) : mWorld(world) {
    // Made first, so the renderer outlives this service and the textures registered with it.
    world.service<render::RenderSystem>();
    mHook = world.addHook(FrameHook::Input, [this] {
        const double at = now();
        const std::int64_t frame = mWorld.time().frameCount;
        for (WebCamStream* stream : mStreams) {
            stream->pump(at, frame);
        }
    });
}

// The hook captures this, so it goes first. Streams still held by callers lose their device and
// their service pointer; a later play() on them fails with an error.
WebCamService::~WebCamService() {
    mWorld.removeHook(mHook);
    for (WebCamStream* stream : mStreams) {
        stream->mDevice.reset();
        stream->mService = nullptr;
    }
}

// Devices are closed before the backend that opened them is released. The streams stay registered
// but closed, and need a new play() to open on the new backend.
void WebCamService::setBackend(std::shared_ptr<Backend> backend) {
    for (WebCamStream* stream : mStreams) {
        stream->stop();
    }
    mBackend = std::move(backend);
}

bool WebCamService::isAuthorized() const {
    return mBackend == nullptr || mBackend->authorized();
}

std::vector<DeviceInfo> WebCamService::devices() const {
    return mBackend != nullptr ? mBackend->devices() : std::vector<DeviceInfo>{};
}

std::shared_ptr<WebCamStream> WebCamService::createStream(const std::string& deviceName,
                                                          StreamFormat requested) {
    std::string textureName = "WebCam/" + std::to_string(mNextStream++);
    // The constructor is private, so make_shared cannot be used. mStreams gets the bare pointer,
    // which leaves the caller's handle in charge of the stream's life.
    std::shared_ptr<WebCamStream> stream(
        new WebCamStream(*this, deviceName, requested, std::move(textureName)));
    mStreams.push_back(stream.get());
    mWorld.service<render::RenderSystem>().registerTexture(stream->textureName(),
                                                           stream->texture());
    return stream;
}

void WebCamService::forget(const WebCamStream& stream) {
    std::erase(mStreams, &stream);
    mWorld.service<render::RenderSystem>().registerTexture(stream.textureName(), nullptr);
}

double WebCamService::now() const {
    return mWorld.time().unscaledTime;
}

}  // namespace pel::webcam
