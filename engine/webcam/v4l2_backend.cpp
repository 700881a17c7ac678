/*
 * Lists and streams cameras through Video4Linux2, with each system call going through V4l2Calls so
 * that another implementation can take its place. devices() opens each node briefly to ask what it
 * is; open() opens it again and hands the descriptor to a stream, which agrees a format, maps the
 * driver's buffers, queues them and starts streaming. After that buffers circulate: the driver
 * fills one, poll() takes it out, copies the picture and queues it again. Descriptors are opened
 * non-blocking, which is what lets poll() return at once when no picture is ready.
 */
#include "engine/webcam/v4l2_backend.h"

#include <fcntl.h>
#include <libv4l2.h>
#include <linux/videodev2.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "engine/core/log.h"

namespace pel::webcam {
namespace {

// Forwards to libv4l2 rather than to the kernel directly, because the library can convert many
// camera formats to RGB24 in software, the one format V4l2Stream accepts.
class LibV4l2Calls : public V4l2Calls {
public:
    // Keeps names that are "video" followed by a number and nothing else, and sorts by that
    // number, so video2 comes before video10, which sorting by text would reverse. If /dev cannot
    // be read the list is empty.
    std::vector<std::string> deviceNodes() override {
        std::vector<std::pair<int, std::string>> numbered;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/dev", error)) {
            const std::string name = entry.path().filename().string();
            int number = 0;
            if (!name.starts_with("video")) {
                continue;
            }
            const char* digits = name.c_str() + 5;
            const char* end = name.c_str() + name.size();
            if (auto [last, failed] = std::from_chars(digits, end, number);
                failed == std::errc{} && last == end && digits != end) {
                numbered.emplace_back(number, entry.path().string());
            }
        }
        std::sort(numbered.begin(), numbered.end());
        std::vector<std::string> nodes;
        for (auto& [number, path] : numbered) {
            nodes.push_back(std::move(path));
        }
        return nodes;
    }
    int open(const std::string& path, int flags) override { return v4l2_open(path.c_str(), flags); }
    int close(int fd) override { return v4l2_close(fd); }
    int ioctl(int fd, unsigned long request, void* argument) override {
        return v4l2_ioctl(fd, request, argument);
    }
    void* mmap(std::size_t length, int fd, std::int64_t offset) override {
        return v4l2_mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
    }
    int munmap(void* start, std::size_t length) override { return v4l2_munmap(start, length); }
};

std::string errorText(int code) {
    return std::strerror(code);
}

// An ioctl that a signal interrupted is made again.
int call(V4l2Calls& calls, int fd, unsigned long request, void* argument) {
    int result = 0;
    do {
        result = calls.ioctl(fd, request, argument);
    } while (result < 0 && errno == EINTR);
    return result;
}

// The field has a fixed size, so the length is bounded by it in case the text fills it without a
// terminating zero.
std::string cardName(const v4l2_capability& capability) {
    const auto* text = reinterpret_cast<const char*>(capability.card);
    return std::string(text, strnlen(text, sizeof capability.card));
}

// Whether the node captures video by streaming (a camera, not its metadata node).
bool isStreamingCamera(const v4l2_capability& capability) {
    // `capabilities` describes the whole device and `device_caps` this node alone. A webcam's
    // metadata node can show video capture in the first, so the second is used wherever the driver
    // fills it in.
    const std::uint32_t caps = (capability.capabilities & V4L2_CAP_DEVICE_CAPS) != 0
                                   ? capability.device_caps
                                   : capability.capabilities;
    return (caps & V4L2_CAP_VIDEO_CAPTURE) != 0 && (caps & V4L2_CAP_STREAMING) != 0;
}

// Empty when the device lacks the control or cannot read it, which callers must tell apart from a
// value of 0.
std::optional<int> control(V4l2Calls& calls, int fd, std::uint32_t id) {
    v4l2_control value{};
    value.id = id;
    if (call(calls, fd, VIDIOC_G_CTRL, &value) < 0) {
        return std::nullopt;
    }
    return value.value;
}

// The first character sits in the lowest byte, so the code for Motion-JPEG reads "MJPG".
// Unprintable bytes become "?" to keep the error message readable.
std::string fourcc(std::uint32_t code) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>((code >> (8 * i)) & 0xff);
        text += c >= 32 && c < 127 ? c : '?';
    }
    return text;
}

// Owns the descriptor from construction on, and each mapping from the moment it is made, so a
// start() that fails half way is cleaned up by the destructor. start() must succeed once before
// poll() is called. Sharing the V4l2Calls keeps them alive for the destructor even when the
// backend is gone first.
class V4l2Stream : public DeviceStream {
public:
    V4l2Stream(std::shared_ptr<V4l2Calls> calls, int fd) : mCalls(std::move(calls)), mFd(fd) {}
    ~V4l2Stream() override {
        // Streaming stops before the buffers are unmapped and the descriptor closed, so the driver
        // is no longer filling them. The flag skips this step for a stream that never started.
        if (mStreaming) {
            v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            call(*mCalls, mFd, VIDIOC_STREAMOFF, &type);
        }
        for (const Mapped& buffer : mBuffers) {
            mCalls->munmap(buffer.start, buffer.length);
        }
        mCalls->close(mFd);
    }

    Result<void> start(const StreamFormat& requested) {
        v4l2_format format{};
        format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        format.fmt.pix.width = static_cast<std::uint32_t>(std::max(requested.width, 1));
        format.fmt.pix.height = static_cast<std::uint32_t>(std::max(requested.height, 1));
        format.fmt.pix.pixelformat = V4L2_PIX_FMT_RGB24;
        format.fmt.pix.field = V4L2_FIELD_ANY;
        // The driver may change what was asked and writes its choice back into `format`, so
        // everything below reads the answer, not the request.
        if (call(*mCalls, mFd, VIDIOC_S_FMT, &format) < 0) {
            return Error{"the picture format cannot be set: " + errorText(errno)};
        }
        const v4l2_pix_format& pix = format.fmt.pix;
        if (pix.pixelformat != V4L2_PIX_FMT_RGB24) {
            return Error{"the device sends " + fourcc(pix.pixelformat) +
                         " pictures, which cannot be turned into RGB"};
        }
        // These checks keep the copy in poll() within bounds: a row holds at least three bytes per
        // pixel and a picture at least all its rows. At 640x480 the stride must be 1920 or more,
        // and with exactly 1920 the picture at least 921600 bytes. The 64-bit product cannot wrap
        // for a huge stride.
        if (pix.width == 0 || pix.height == 0 || pix.width > 16384 || pix.height > 16384 ||
            pix.bytesperline < pix.width * 3 ||
            pix.sizeimage < std::uint64_t{pix.bytesperline} * pix.height) {
            return Error{"the device gave an unusable picture layout"};
        }
        mFormat.width = static_cast<int>(pix.width);
        mFormat.height = static_cast<int>(pix.height);
        mStride = pix.bytesperline;
        mFormat.framesPerSecond = setRate(requested.framesPerSecond);

        v4l2_requestbuffers request{};
        request.count = V4l2Backend::kBufferCount;
        request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        request.memory = V4L2_MEMORY_MMAP;
        if (call(*mCalls, mFd, VIDIOC_REQBUFS, &request) < 0) {
            return Error{"no picture buffers: " + errorText(errno)};
        }
        // The driver may grant another number than it was asked for, and the loop below uses that
        // number. Two is the least that works: poll() can hold one picture back while the driver
        // fills another buffer.
        if (request.count < 2) {
            return Error{"the device gives too few picture buffers"};
        }
        for (std::uint32_t i = 0; i < request.count; ++i) {
            v4l2_buffer buffer = emptyBuffer();
            buffer.index = i;
            if (call(*mCalls, mFd, VIDIOC_QUERYBUF, &buffer) < 0) {
                return Error{"a picture buffer cannot be found: " + errorText(errno)};
            }
            // Together with the layout check this guarantees that stride times height bytes can be
            // read from each mapping.
            if (buffer.length < pix.sizeimage) {
                return Error{"a picture buffer is smaller than a picture"};
            }
            void* start = mCalls->mmap(buffer.length, mFd, buffer.m.offset);
            if (start == MAP_FAILED) {
                return Error{"a picture buffer cannot be mapped: " + errorText(errno)};
            }
            // Recorded before queueing, so that the destructor unmaps it even if that fails.
            // Buffers are added in index order, which lets poll() use the driver's index directly
            // in mBuffers.
            mBuffers.push_back({start, buffer.length});
            if (call(*mCalls, mFd, VIDIOC_QBUF, &buffer) < 0) {
                return Error{"a picture buffer cannot be queued: " + errorText(errno)};
            }
        }
        // Started only once all buffers are queued, so the driver has somewhere to put the first
        // pictures.
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (call(*mCalls, mFd, VIDIOC_STREAMON, &type) < 0) {
            return Error{"streaming does not start: " + errorText(errno)};
        }
        mStreaming = true;
        return {};
    }

    StreamFormat format() const override { return mFormat; }

    Result<std::optional<render::Image>> poll(double) override {
        // Every picture that is ready is taken; only the newest is kept.
        std::optional<v4l2_buffer> newest;
        for (;;) {
            v4l2_buffer buffer = emptyBuffer();
            if (call(*mCalls, mFd, VIDIOC_DQBUF, &buffer) < 0) {
                if (errno == EAGAIN || errno == EIO) {
                    break;  // nothing ready, or a picture lost on the way
                }
                return lost(errno);
            }
            // The index comes from the driver and selects the mapping to read, so it is checked
            // before use.
            if (buffer.index >= mBuffers.size()) {
                return Error{"the device returned a buffer it was never given"};
            }
            // A picture marked as damaged, or shorter than its rows need, is not shown. Its buffer
            // still goes back to the driver, which would otherwise run out of buffers after a few
            // bad pictures.
            const bool usable = (buffer.flags & V4L2_BUF_FLAG_ERROR) == 0 &&
                                buffer.bytesused >= std::uint64_t{mStride} * mFormat.height;
            if (!usable) {
                if (auto requeued = requeue(buffer); !requeued) {
                    return requeued.error();
                }
                continue;
            }
            // The picture held so far is now outdated, so its buffer returns to the driver. With
            // three pictures ready, the first two are queued again uncopied and only the third is
            // converted.
            if (newest) {
                if (auto requeued = requeue(*newest); !requeued) {
                    return requeued.error();
                }
            }
            newest = buffer;
        }
        if (!newest) {
            return std::optional<render::Image>{};
        }
        render::Image picture;
        picture.width = mFormat.width;
        picture.height = mFormat.height;
        picture.pixels.resize(std::size_t{4} * mFormat.width * mFormat.height);
        const auto* rows = static_cast<const std::uint8_t*>(mBuffers[newest->index].start);
        std::uint8_t* out = picture.pixels.data();
        for (int y = 0; y < mFormat.height; ++y) {
            // Each row starts at a multiple of the stride, not of the width, because drivers may
            // pad rows: 640 pixels take 1920 bytes, and a stride of 2048 leaves 128 to skip. Alpha
            // is added as opaque.
            const std::uint8_t* in = rows + std::size_t{mStride} * y;
            for (int x = 0; x < mFormat.width; ++x) {
                *out++ = in[0];
                *out++ = in[1];
                *out++ = in[2];
                *out++ = 255;
                in += 3;
            }
        }
        // Only after the copy, since the driver may overwrite the buffer as soon as it is queued
        // again.
        if (auto requeued = requeue(*newest); !requeued) {
            return requeued.error();
        }
        return std::optional<render::Image>{std::move(picture)};
    }

private:
    struct Mapped {
        void* start;
        std::size_t length;
    };

    static v4l2_buffer emptyBuffer() {
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        return buffer;
    }

    // Both codes mean that the device is gone; the text matches the simulated camera's, so callers
    // see the same message from either backend.
    static Error lost(int code) {
        if (code == ENODEV || code == ENXIO) {
            return Error{"the device was unplugged"};
        }
        return Error{"the device stopped: " + errorText(code)};
    }

    Result<void> requeue(v4l2_buffer buffer) {
        if (call(*mCalls, mFd, VIDIOC_QBUF, &buffer) < 0) {
            return lost(errno);
        }
        return {};
    }

    // Asks for the frame rate where the device lets it be chosen; the rate it runs at.
    double setRate(double wanted) {
        // The device states a time per frame, so the rate is the fraction turned over. Writing the
        // period as 1000 over the rate in thousandths keeps fractions: 29.97 becomes 1000/29970.
        // On success the driver writes back the period it really uses. A result of 0 means the
        // rate is unknown, and a refused rate is only logged, as the camera still works.
        v4l2_streamparm parameters{};
        parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (call(*mCalls, mFd, VIDIOC_G_PARM, &parameters) < 0) {
            return 0;
        }
        v4l2_fract& period = parameters.parm.capture.timeperframe;
        if ((parameters.parm.capture.capability & V4L2_CAP_TIMEPERFRAME) != 0 && wanted > 0) {
            period.numerator = 1000;
            period.denominator = static_cast<std::uint32_t>(std::lround(wanted * 1000));
            if (call(*mCalls, mFd, VIDIOC_S_PARM, &parameters) < 0) {
                log::warning("Camera: the frame rate cannot be set: {}", errorText(errno));
            }
        }
        return period.numerator != 0 ? static_cast<double>(period.denominator) / period.numerator
                                     : 0;
    }

    // Shared with the backend, whose open() already used it to get mFd.
    std::shared_ptr<V4l2Calls> mCalls;
    int mFd;
    StreamFormat mFormat;
    // Bytes from one row to the next, including any padding.
    std::uint32_t mStride = 0;
    std::vector<Mapped> mBuffers;
    bool mStreaming = false;
};

}  // namespace

std::shared_ptr<V4l2Calls> libv4l2Calls() {
    return std::make_shared<LibV4l2Calls>();
}

V4l2Backend::V4l2Backend(std::shared_ptr<V4l2Calls> calls) : mCalls(std::move(calls)) {}

// One node that opens is enough for yes. Otherwise the answer is no only if some node was refused
// for lack of permission: with no cameras at all, or only nodes that fail for another reason such
// as being busy, access counts as allowed.
bool V4l2Backend::authorized() {
    bool refused = false;
    for (const std::string& node : mCalls->deviceNodes()) {
        const int fd = mCalls->open(node, O_RDWR | O_NONBLOCK);
        if (fd >= 0) {
            mCalls->close(fd);
            return true;
        }
        refused = refused || errno == EACCES || errno == EPERM;
    }
    return !refused;
}

// Each node is opened just long enough to be asked and closed again, so listing holds no device.
// Nodes that do not open or are not streaming cameras are left out without an error.
std::vector<DeviceInfo> V4l2Backend::devices() {
    std::vector<DeviceInfo> out;
    for (const std::string& node : mCalls->deviceNodes()) {
        const int fd = mCalls->open(node, O_RDWR | O_NONBLOCK);
        if (fd < 0) {
            continue;
        }
        v4l2_capability capability{};
        if (call(*mCalls, fd, VIDIOC_QUERYCAP, &capability) == 0 && isStreamingCamera(capability)) {
            DeviceInfo info;
            info.name = cardName(capability);
            info.path = node;
            // V4L2_CAMERA_ORIENTATION_FRONT is 0, so a missing control must stay empty here;
            // replacing it with 0 would make every plain webcam front-facing.
            info.frontFacing =
                control(*mCalls, fd, V4L2_CID_CAMERA_ORIENTATION) == V4L2_CAMERA_ORIENTATION_FRONT;
            // The sensor's rotation is the counter-clockwise turn that makes it upright.
            const int counterClockwise =
                control(*mCalls, fd, V4L2_CID_CAMERA_SENSOR_ROTATION).value_or(0);
            // Turns the angle into a clockwise one and rounds it to the nearest quarter turn. 90
            // becomes 270; 10 becomes 350, which rounds to 360 and wraps to 0. DeviceInfo allows
            // only the four quarter turns.
            info.rotation = ((360 - counterClockwise % 360) % 360 + 45) / 90 * 90 % 360;
            out.push_back(std::move(info));
        }
        mCalls->close(fd);
    }
    makeNamesUnique(out);
    return out;
}

Result<std::unique_ptr<DeviceStream>> V4l2Backend::open(const DeviceInfo& device,
                                                        const StreamFormat& requested, double) {
    const int fd = mCalls->open(device.path, O_RDWR | O_NONBLOCK);
    if (fd < 0) {
        return Error{device.path + " cannot be opened: " + errorText(errno)};
    }
    // The stream takes over the descriptor before anything else can fail, so the error returns
    // below close it without a call of their own.
    auto stream = std::make_unique<V4l2Stream>(mCalls, fd);
    v4l2_capability capability{};
    // Asked again because the node may have come to belong to another device since it was listed.
    if (call(*mCalls, fd, VIDIOC_QUERYCAP, &capability) < 0 || !isStreamingCamera(capability)) {
        return Error{device.path + " is not a camera"};
    }
    if (auto started = stream->start(requested); !started) {
        return Error{device.path + ": " + started.error().message};
    }
    return std::unique_ptr<DeviceStream>(std::move(stream));
}

}  // namespace pel::webcam
