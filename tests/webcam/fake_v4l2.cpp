/*
 * Imitates the Linux V4L2 system calls in memory, so that camera code can run without a device.
 * open() ties a new descriptor to a numbered node, and ioctl() checks descriptor and presence
 * before handle() answers the request. Buffers go round in a fixed order: VIDIOC_REQBUFS creates
 * them, VIDIOC_QBUF queues them, capture() fills the oldest queued one, and VIDIOC_DQBUF hands it
 * back. No picture appears by itself; the test calls capture() for each. Failures set errno and
 * return -1, or MAP_FAILED for mmap(), as the real calls do.
 */
#include "tests/webcam/fake_v4l2.h"

#include <linux/videodev2.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace pel::webcam::testing {
namespace {

// Step between the offsets that stand for buffers. An offset is only a token for an index: buffer
// 2 gets 8192, and mmap() divides that back to 2. Images may be larger than a page without
// overlapping, as each buffer has storage of its own.
constexpr std::int64_t kPage = 4096;

int fail(int code) {
    errno = code;
    return -1;
}

}  // namespace

// Numbers count up from 0, and unplugging keeps the entry, so a number is not given out twice. The
// device lives on the heap, which keeps the returned reference valid when more nodes are added.
FakeDevice& FakeV4l2::addNode(FakeDevice device) {
    const int number = static_cast<int>(mNodes.size());
    Node& node = mNodes[number];
    node.device = std::make_unique<FakeDevice>(std::move(device));
    return *node.device;
}

// Bytes per row: three per pixel plus the padding. A width of 4 with 2 bytes of padding gives 14,
// and with a height of 2 an image of 28 bytes.
std::uint32_t FakeV4l2::stride(const FakeDevice& device) const {
    return static_cast<std::uint32_t>(device.width * 3 + device.padding);
}

std::uint32_t FakeV4l2::imageSize(const FakeDevice& device) const {
    return stride(device) * static_cast<std::uint32_t>(device.height);
}

// Fills the oldest queued buffer with one colour and returns false when the device is not
// streaming or has no buffer queued. The buffer was sized by VIDIOC_REQBUFS, so width, height and
// padding must not change between that request and this call. An unknown number throws from at().
bool FakeV4l2::capture(int number, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    Node& node = mNodes.at(number);
    FakeDevice& device = *node.device;
    if (!device.streaming || device.queued.empty()) {
        return false;
    }
    const int index = device.queued.front();
    device.queued.erase(device.queued.begin());
    std::vector<std::uint8_t>& bytes = node.buffers[static_cast<std::size_t>(index)];
    // With a width of 4 and 2 bytes of padding, bytes 12 and 13 of a row keep this value, so a
    // reader that ignores the row length picks up a wrong colour.
    std::fill(bytes.begin(), bytes.end(), std::uint8_t{0xEE});  // padding stays visible
    for (int y = 0; y < device.height; ++y) {
        std::uint8_t* row = bytes.data() + std::size_t{stride(device)} * y;
        for (int x = 0; x < device.width; ++x) {
            row[3 * x] = r;
            row[3 * x + 1] = g;
            row[3 * x + 2] = b;
        }
    }
    node.bytesUsed[static_cast<std::size_t>(index)] = imageSize(device);
    node.ready.push_back(index);
    ++device.picturesFilled;
    return true;
}

// The node stays in the table and open descriptors stay valid: their ioctl calls now fail with
// ENODEV, while close() still works.
void FakeV4l2::unplug(int number) {
    Node& node = mNodes.at(number);
    node.present = false;
    node.device->unplugged = true;
}

std::vector<std::string> FakeV4l2::deviceNodes() {
    std::vector<std::string> out;
    for (const auto& [number, node] : mNodes) {
        if (node.present) {
            out.push_back("/dev/video" + std::to_string(number));
        }
    }
    return out;
}

int FakeV4l2::open(const std::string& path, int flags) {
    (void)flags;
    for (auto& [number, node] : mNodes) {
        if (node.present && path == "/dev/video" + std::to_string(number)) {
            if (node.device->refusesAccess) {
                return fail(EACCES);
            }
            // Each open gets a fresh descriptor, even on a node that is already open, so several
            // can refer to one device.
            const int fd = mNextFd++;
            mOpen[fd] = number;
            return fd;
        }
    }
    return fail(ENOENT);
}

// Closing twice fails with EBADF, as the entry is gone after the first time. The node keeps its
// buffers, so memory mapped earlier can still be read.
int FakeV4l2::close(int fd) {
    auto it = mOpen.find(fd);
    if (it == mOpen.end()) {
        return fail(EBADF);
    }
    Node& node = mNodes.at(it->second);
    // Closing the descriptor that streams stops the device; other opens leave it running.
    if (node.streamingFd == fd) {
        node.device->streaming = false;
        node.streamingFd = -1;
    }
    mOpen.erase(it);
    return 0;
}

int FakeV4l2::ioctl(int fd, unsigned long request, void* argument) {
    auto it = mOpen.find(fd);
    if (it == mOpen.end()) {
        return fail(EBADF);
    }
    Node& node = mNodes.at(it->second);
    if (!node.present) {
        return fail(ENODEV);
    }
    return handle(node, fd, request, argument);
}

int FakeV4l2::handle(Node& node, int fd, unsigned long request, void* argument) {
    FakeDevice& device = *node.device;
    switch (request) {
        case VIDIOC_QUERYCAP: {
            auto* caps = static_cast<v4l2_capability*>(argument);
            *caps = {};
            // The struct has just been zeroed, so copying at most one byte less than the field
            // holds leaves a terminating zero even for a long name.
            std::strncpy(reinterpret_cast<char*>(caps->card), device.card.c_str(),
                         sizeof caps->card - 1);
            // device_caps describes this node, while capabilities covers the whole device and is
            // the same for both kinds. Code that looks only at capabilities would take a metadata
            // node for a camera.
            caps->device_caps = device.metadataOnly ? V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING
                                                    : V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
            caps->capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_META_CAPTURE |
                                 V4L2_CAP_STREAMING | V4L2_CAP_DEVICE_CAPS;
            return 0;
        }
        case VIDIOC_S_FMT: {
            auto* format = static_cast<v4l2_format*>(argument);
            if (format->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || device.metadataOnly) {
                return fail(EINVAL);
            }
            // A driver answers with the nearest size it has: here, only its own.
            format->fmt.pix.width = static_cast<std::uint32_t>(device.width);
            format->fmt.pix.height = static_cast<std::uint32_t>(device.height);
            // A pixelFormat of 0 means RGB24. Another value changes only the code reported here;
            // row length and picture data keep three bytes per pixel.
            format->fmt.pix.pixelformat =
                device.pixelFormat != 0 ? device.pixelFormat : V4L2_PIX_FMT_RGB24;
            format->fmt.pix.bytesperline = stride(device);
            format->fmt.pix.sizeimage = imageSize(device);
            return 0;
        }
        case VIDIOC_G_PARM: {
            auto* parameters = static_cast<v4l2_streamparm*>(argument);
            parameters->parm.capture.capability = device.rateSettable ? V4L2_CAP_TIMEPERFRAME : 0;
            parameters->parm.capture.timeperframe = {1, 30};
            return 0;
        }
        case VIDIOC_S_PARM: {
            auto* parameters = static_cast<v4l2_streamparm*>(argument);
            v4l2_fract& period = parameters->parm.capture.timeperframe;
            // The period is seconds per frame, so the rate is its inverse: 1/15 records 15, and a
            // zero numerator records 0 instead of dividing by it. A request for 1/60 records 60,
            // but the caller is answered with 1/30.
            device.framesPerSecondAsked =
                period.numerator != 0 ? static_cast<int>(period.denominator / period.numerator) : 0;
            // This camera runs at 30 at most.
            if (device.framesPerSecondAsked > 30) {
                period = {1, 30};
            }
            return 0;
        }
        case VIDIOC_REQBUFS: {
            auto* buffers = static_cast<v4l2_requestbuffers*>(argument);
            if (buffers->memory != V4L2_MEMORY_MMAP) {
                return fail(EINVAL);
            }
            // The caller may get fewer buffers than it asked for, 3 for a request of 4, and has to
            // read the count back. A count of 0 drops them all. Pointers from an earlier mmap()
            // must not be used after this.
            buffers->count = std::min<std::uint32_t>(buffers->count, 3);
            node.buffers.assign(buffers->count, std::vector<std::uint8_t>(imageSize(device)));
            node.bytesUsed.assign(buffers->count, 0);
            // Both lists hold buffer indices, which may no longer exist after the new request.
            node.ready.clear();
            device.queued.clear();
            return 0;
        }
        case VIDIOC_QUERYBUF: {
            auto* buffer = static_cast<v4l2_buffer*>(argument);
            if (buffer->index >= node.buffers.size()) {
                return fail(EINVAL);
            }
            buffer->length = imageSize(device);
            buffer->m.offset = static_cast<std::uint32_t>(buffer->index * kPage);
            return 0;
        }
        case VIDIOC_QBUF: {
            auto* buffer = static_cast<v4l2_buffer*>(argument);
            const int index = static_cast<int>(buffer->index);
            // Refuses an index out of range, which capture() relies on, and a buffer that is
            // already queued, which would otherwise be filled twice.
            if (buffer->index >= node.buffers.size() ||
                std::count(device.queued.begin(), device.queued.end(), index) > 0) {
                return fail(EINVAL);
            }
            device.queued.push_back(index);
            return 0;
        }
        case VIDIOC_DQBUF: {
            auto* buffer = static_cast<v4l2_buffer*>(argument);
            if (!device.streaming) {
                return fail(EINVAL);
            }
            // Nothing filled yet: answers like a device opened for non-blocking use, so the caller
            // has to try again later.
            if (node.ready.empty()) {
                return fail(EAGAIN);
            }
            buffer->index = static_cast<std::uint32_t>(node.ready.front());
            buffer->bytesused = node.bytesUsed[buffer->index];
            buffer->flags = 0;
            // From here on the buffer is in neither list and belongs to the caller until it is
            // queued again.
            node.ready.erase(node.ready.begin());
            return 0;
        }
        case VIDIOC_STREAMON:
            device.streaming = true;
            // Remembered so that close() can tell the descriptor that streams from others open on
            // the same node.
            node.streamingFd = fd;
            return 0;
        case VIDIOC_STREAMOFF:
            device.streaming = false;
            // Filled pictures that were not collected are lost, and the buffers have to be queued
            // again before the next start.
            node.ready.clear();
            device.queued.clear();
            return 0;
        case VIDIOC_G_CTRL: {
            auto* value = static_cast<v4l2_control*>(argument);
            // The control exists only if the test gave the device a value; otherwise it falls
            // through to EINVAL, the answer for an unknown control.
            if (value->id == V4L2_CID_CAMERA_ORIENTATION && device.orientation) {
                value->value = *device.orientation;
                return 0;
            }
            if (value->id == V4L2_CID_CAMERA_SENSOR_ROTATION && device.sensorRotation) {
                value->value = *device.sensorRotation;
                return 0;
            }
            return fail(EINVAL);
        }
        default:
            return fail(ENOTTY);
    }
}

void* FakeV4l2::mmap(std::size_t length, int fd, std::int64_t offset) {
    auto it = mOpen.find(fd);
    if (it == mOpen.end()) {
        errno = EBADF;
        return MAP_FAILED;
    }
    Node& node = mNodes.at(it->second);
    const auto index = static_cast<std::size_t>(offset / kPage);
    // Accepts just the offsets that VIDIOC_QUERYBUF hands out, and no more bytes than the image
    // has. A negative multiple of the page size turns into a huge index and is refused as well.
    if (offset % kPage != 0 || index >= node.buffers.size() ||
        length > node.buffers[index].size()) {
        errno = EINVAL;
        return MAP_FAILED;
    }
    ++mMapped;
    // The caller gets the buffer's own storage, so what capture() writes is visible without a
    // copy.
    return node.buffers[index].data();
}

int FakeV4l2::munmap(void* start, std::size_t length) {
    (void)start;
    (void)length;
    // Only the count changes, as the memory belongs to the node. It returns to zero once each
    // successful mmap() has been matched.
    --mMapped;
    return 0;
}

}  // namespace pel::webcam::testing
