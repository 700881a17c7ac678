#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/result.h"
#include "engine/render/image.h"

// The device's cameras as the platform offers them: a list of devices and, per device, one
// stream of pictures. The desktop's backend reads Video4Linux2 devices; tests and headless runs
// use simulated cameras behind the same interface.
namespace pel::webcam {

struct DeviceInfo {
    // What the device calls itself; unique within one list (a repeated name gets " (2)", …).
    std::string name;
    // Where the backend finds it again (a device node, or the simulated camera's name).
    std::string path;
    // Only where the device says so: a webcam on a desktop is not front-facing.
    bool frontFacing = false;
    // Clockwise degrees (0, 90, 180, 270) that turn the device's pictures upright.
    int rotation = 0;
};

struct StreamFormat {
    int width = 0;
    int height = 0;
    double framesPerSecond = 0;
};

// One open device, delivering pictures while it streams.
class DeviceStream {
public:
    virtual ~DeviceStream() = default;
    // The size and rate the device agreed to (it may differ from what was asked).
    virtual StreamFormat format() const = 0;
    // The newest picture since the last call, if one came (RGBA, rows top first); an error once
    // the device is gone or broken, after which the stream delivers nothing more. `now` is the
    // caller's clock in seconds, which simulated devices pace their pictures by.
    virtual Result<std::optional<render::Image>> poll(double now) = 0;
};

class Backend {
public:
    virtual ~Backend() = default;
    // Whether the user lets the app use the cameras at all.
    virtual bool authorized() = 0;
    // The cameras now, in device order.
    virtual std::vector<DeviceInfo> devices() = 0;
    // Opens the device and starts its pictures at (or near) the requested format; the device
    // is let go when the stream is destroyed.
    virtual Result<std::unique_ptr<DeviceStream>> open(const DeviceInfo& device,
                                                       const StreamFormat& requested,
                                                       double now) = 0;
};

// Gives repeated names in `devices` a suffix (" (2)", " (3)", …) so each name finds one device.
void makeNamesUnique(std::vector<DeviceInfo>& devices);

}  // namespace pel::webcam
