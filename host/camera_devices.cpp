/*
 * Chooses the camera backend from the options and, when a camera is named, plays it and feeds its
 * texture to the AR service. The backend has to be set before the devices are listed, and the
 * stream has to play before its texture is handed over. A hook then watches the stream and takes
 * the image away from AR once it stops.
 */
#include "host/camera_devices.h"

#include <algorithm>
#include <string>

#include "engine/ar/ar_service.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/device/device.h"
#include "engine/webcam/simulated_camera.h"
#include "engine/webcam/v4l2_backend.h"

namespace pel::host {

Result<std::shared_ptr<webcam::WebCamStream>> setUpCameras(World& world, const Options& options) {
    webcam::WebCamService& cameras = world.service<webcam::WebCamService>();
    if (!options.simulatedCameras.empty()) {
        auto simulated = std::make_shared<webcam::SimulatedBackend>();
        for (const std::string& line : options.simulatedCameras) {
            Result<webcam::SimulatedCamera> camera = webcam::parseSimulatedCamera(line);
            if (!camera) {
                // A line that cannot be parsed returns before setBackend(), so the service keeps
                // the backend it had.
                return camera.error();
            }
            simulated->plugIn(std::move(*camera));
        }
        cameras.setBackend(std::move(simulated));
    } else if (!options.headless || !options.cameraDevice.empty()) {
        cameras.setBackend(std::make_shared<webcam::V4l2Backend>());
    }
    if (options.cameraDevice.empty()) {
        return std::shared_ptr<webcam::WebCamStream>{};
    }
    // A device is named by its name or its device node.
    const std::vector<webcam::DeviceInfo> devices = cameras.devices();
    auto found = std::find_if(devices.begin(), devices.end(), [&](const webcam::DeviceInfo& d) {
        return d.name == options.cameraDevice || d.path == options.cameraDevice;
    });
    if (found == devices.end()) {
        std::string known;
        for (const webcam::DeviceInfo& d : devices) {
            known += (known.empty() ? "" : ", ") + d.name + " (" + d.path + ")";
        }
        return Error{"no camera device \"" + options.cameraDevice + "\"; " +
                     (known.empty() ? "none is connected" : "there are: " + known)};
    }
    const Vec2 screen = world.service<Device>().screenSize();
    // The longer screen side is asked for as the width, however the screen is held: 1080x1920 and
    // 1920x1080 both request 1920x1080 at 30 frames per second.
    std::shared_ptr<webcam::WebCamStream> stream =
        cameras.createStream(found->name, {static_cast<int>(std::max(screen.x, screen.y)),
                                           static_cast<int>(std::min(screen.x, screen.y)), 30});
    if (!stream->play()) {
        return Error{"the camera " + found->name + " cannot start: " + stream->error()};
    }
    ar::ArService& ar = world.service<ar::ArService>();
    ar.setCameraImage(stream->texture(), stream->videoRotationAngle());
    log::info("The AR camera image comes from {}", found->name);
    // A weak pointer, so that the hook does not keep the camera open after the caller drops the
    // returned handle.
    std::weak_ptr<webcam::WebCamStream> watched = stream;
    // The id is known only after addHook() returns, so the hook shares this box and reads the id
    // from it later to remove itself.
    auto hook = std::make_shared<World::HookId>();
    *hook = world.addHook(FrameHook::Input, [&world, &ar, watched, hook] {
        std::shared_ptr<webcam::WebCamStream> live = watched.lock();
        if (live != nullptr && live->isPlaying()) {
            return;
        }
        ar.setCameraImage(nullptr);
        // A null stream means the handle was released, which needs no warning.
        if (live != nullptr) {
            log::warning("The AR camera image is the room again: {}", live->error());
        }
        world.removeHook(*hook);
    });
    return stream;
}

}  // namespace pel::host
