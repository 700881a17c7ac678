#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/webcam/v4l2_backend.h"

namespace pel::webcam::testing {

// A Video4Linux2 device in memory, answering the calls as a driver (behind libv4l2) does:
// capabilities, an RGB24 (or other) format of its own size with padded rows, the frame-rate
// parameter, memory-mapped buffers queued and dequeued without blocking, and the orientation
// and rotation controls when it has them.
struct FakeDevice {
    std::string card = "Fake Camera";
    bool metadataOnly = false;  // a webcam's second node, which captures no video
    bool refusesAccess = false;
    int width = 320;
    int height = 240;
    int padding = 8;                // bytes after each row
    std::uint32_t pixelFormat = 0;  // 0: RGB24
    std::optional<int> orientation{};
    std::optional<int> sensorRotation{};
    bool rateSettable = true;

    // State the tests read.
    bool unplugged = false;
    bool streaming = false;
    int framesPerSecondAsked = 0;
    std::vector<int> queued{};  // buffer indices with the driver, oldest first
    int picturesFilled = 0;
};

class FakeV4l2 : public V4l2Calls {
public:
    // Adds a node /dev/videoN (N counting from 0) and returns its device.
    FakeDevice& addNode(FakeDevice device = {});
    FakeDevice& node(int number) { return *mNodes.at(number).device; }
    // Fills the oldest queued buffer of the node with one colour and makes it ready.
    bool capture(int number, std::uint8_t r, std::uint8_t g, std::uint8_t b);
    // The node disappears: calls on its open descriptors fail with ENODEV.
    void unplug(int number);
    int openDescriptors() const { return static_cast<int>(mOpen.size()); }
    int mappedBuffers() const { return mMapped; }

    std::vector<std::string> deviceNodes() override;
    int open(const std::string& path, int flags) override;
    int close(int fd) override;
    int ioctl(int fd, unsigned long request, void* argument) override;
    void* mmap(std::size_t length, int fd, std::int64_t offset) override;
    int munmap(void* start, std::size_t length) override;

private:
    struct Node {
        std::unique_ptr<FakeDevice> device;
        std::vector<std::vector<std::uint8_t>> buffers;
        std::vector<int> ready;
        std::vector<std::uint32_t> bytesUsed;
        bool present = true;
        int streamingFd = -1;
    };
    std::uint32_t stride(const FakeDevice& device) const;
    std::uint32_t imageSize(const FakeDevice& device) const;
    int handle(Node& node, int fd, unsigned long request, void* argument);

    std::map<int, Node> mNodes;
    std::map<int, int> mOpen;  // descriptor → node number
    int mNextFd = 100;
    int mMapped = 0;
};

}  // namespace pel::webcam::testing
