#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/result.h"
#include "engine/render/image.h"
#include "engine/webcam/backend.h"

namespace pel::webcam {

// A camera that exists only in memory: it streams a moving test pattern, or a sequence of
// pictures in a loop, at its own size and rate, paced by the caller's clock. A turned camera's
// pattern comes turned the other way, as from a sensor mounted so: turned by `rotation` it
// stands upright.
struct SimulatedCamera {
    std::string name;
    bool frontFacing = false;
    int rotation = 0;  // clockwise degrees, as DeviceInfo
    int width = 640;
    int height = 480;
    double framesPerSecond = 30;
    // Played in a loop; empty: the test pattern.
    std::vector<render::Image> pictures{};
    // False: it starts streaming but never sends a picture (a broken driver, a covered sensor).
    bool delivers = true;
};

// The test pattern's picture number `index`: colour bars over a grey ramp, a black square at
// the top left and a black arrow at the top pointing up (so a turned or mirrored picture shows
// as such), and a white block that crosses the ramp once every two seconds at `framesPerSecond`.
render::Image testPattern(int width, int height, int index, double framesPerSecond);

// Simulated cameras behind the platform's camera interface. Cameras can be plugged in and
// unplugged while the app runs; an unplugged camera's open stream fails on its next poll, as a
// device that vanished does.
class SimulatedBackend : public Backend {
public:
    void setAuthorized(bool authorized) { mAuthorized = authorized; }
    // Adds a camera at the end of the device list.
    void plugIn(SimulatedCamera camera);
    // False when no camera has that name.
    bool unplug(std::string_view name);
    // Streams of this backend that are open now.
    int openStreams() const;

    bool authorized() override { return mAuthorized; }
    std::vector<DeviceInfo> devices() override;
    Result<std::unique_ptr<DeviceStream>> open(const DeviceInfo& device,
                                               const StreamFormat& requested, double now) override;

    // A camera of the list, shared with its open streams.
    struct Plugged;

private:
    bool mAuthorized = true;
    std::vector<std::shared_ptr<Plugged>> mCameras;
};

// A camera described on one line, as the command line gives it:
//   NAME[:WIDTHxHEIGHT][:fps=N][:rotation=0|90|180|270][:front][:silent][:pictures=FOLDER]
// "silent" never sends a picture; "pictures" plays the folder's PNG files in name order.
Result<SimulatedCamera> parseSimulatedCamera(std::string_view text);

}  // namespace pel::webcam
