#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/webcam/backend.h"

namespace pel::webcam {

// The device calls the Video4Linux2 backend makes, as libv4l2 offers them (its calls mirror the
// kernel's and convert any camera format to RGB on the way). Failures return -1 (mmap:
// MAP_FAILED) with errno set, as the system calls do. Tests stand a simulated device in here.
class V4l2Calls {
public:
    virtual ~V4l2Calls() = default;
    // The video device nodes now, in number order (/dev/video0, /dev/video1, …).
    virtual std::vector<std::string> deviceNodes() = 0;
    virtual int open(const std::string& path, int flags) = 0;
    virtual int close(int fd) = 0;
    virtual int ioctl(int fd, unsigned long request, void* argument) = 0;
    virtual void* mmap(std::size_t length, int fd, std::int64_t offset) = 0;
    virtual int munmap(void* start, std::size_t length) = 0;
};

// The real calls, through libv4l2.
std::shared_ptr<V4l2Calls> libv4l2Calls();

// The desktop's cameras: every Video4Linux2 node that captures video by streaming (webcams
// also have metadata nodes, which are left out), named as the driver names the card. Pictures
// are asked for as RGB24, which libv4l2 converts any camera format to, in memory-mapped
// buffers taken without blocking. The user's authorisation is the permission to open the
// nodes: when every node refuses it, the app is not authorised.
class V4l2Backend : public Backend {
public:
    explicit V4l2Backend(std::shared_ptr<V4l2Calls> calls = libv4l2Calls());

    bool authorized() override;
    std::vector<DeviceInfo> devices() override;
    Result<std::unique_ptr<DeviceStream>> open(const DeviceInfo& device,
                                               const StreamFormat& requested, double now) override;

    // Buffers queued to the device while streaming.
    static constexpr int kBufferCount = 4;

private:
    std::shared_ptr<V4l2Calls> mCalls;
};

}  // namespace pel::webcam
