#pragma once

#include <memory>

#include "engine/core/result.h"
#include "engine/webcam/webcam_service.h"
#include "host/options.h"

namespace pel {
class World;
}

namespace pel::host {

// The device's cameras for the program: the simulated cameras the command line describes, or
// else the desktop's webcams (Video4Linux2) in the window and wherever --camera-device names
// one; headless runs without either have no cameras. With --camera-device that camera's
// pictures become the AR camera image (the room shows again if it goes away); the stream plays
// while the returned handle lives (none without the option).
Result<std::shared_ptr<webcam::WebCamStream>> setUpCameras(World& world, const Options& options);

}  // namespace pel::host
