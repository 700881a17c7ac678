/*
 * Stands in for real cameras by drawing or replaying pictures at the pace of the clock value given
 * to poll(). plugIn() wraps a camera in a shared record, open() gives a stream a share of it, and
 * unplug() marks the record before dropping it from the list, which is how an open stream learns
 * that its device is gone. No thread or timer runs: a picture is made only when a poll finds it
 * due. The parser at the end turns one line of text into a camera ready for plugIn(). Nothing here
 * locks, so a backend and its streams belong on one thread.
 */
#include "engine/webcam/simulated_camera.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "engine/core/content_limits.h"
#include "engine/storage/file_io.h"

namespace pel::webcam {

// Held jointly by the backend's list and the camera's streams, so it outlives its removal from the
// list for as long as a stream is open. `plugged` carries the news of an unplug to those streams;
// `openStreams` is counted by their constructor and destructor.
struct SimulatedBackend::Plugged {
    SimulatedCamera camera;
    bool plugged = true;
    int openStreams = 0;
};

namespace {

// A picture file larger than this is not a camera picture.
constexpr std::size_t kMaxPictureFileBytes = std::size_t{64} << 20;

// The picture turned counter-clockwise by 0, 90, 180 or 270 degrees.
render::Image turnedCounterClockwise(const render::Image& in, int degrees) {
    if (degrees == 0) {
        return in;
    }
    // Walks the output and looks up where each pixel comes from. At 90 the input's right column
    // becomes the top row: a 640x480 input gives 480x640, and output (0, 0) comes from (639, 0).
    // At 270 the left column, read from the bottom up, becomes the top row, so output (0, 0) comes
    // from (0, 479).
    const bool sideways = degrees != 180;
    render::Image out;
    out.width = sideways ? in.height : in.width;
    out.height = sideways ? in.width : in.height;
    out.pixels.resize(in.pixels.size());
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            const int sx = degrees == 90 ? in.width - 1 - y : degrees == 180 ? in.width - 1 - x : y;
            const int sy = degrees == 90    ? x
                           : degrees == 180 ? in.height - 1 - y
                                            : in.height - 1 - x;
            out.setPixel(x, y, in.pixel(sx, sy));
        }
    }
    return out;
}

// Paces itself by frame times counted from the `now` it was opened with, so the same poll times
// always give the same pictures. It shares the camera's record and needs nothing else of the
// backend.
class SimulatedStream : public DeviceStream {
public:
    SimulatedStream(std::shared_ptr<SimulatedBackend::Plugged> source, double now)
        : mSource(std::move(source)), mStart(now) {
        ++mSource->openStreams;
    }
    ~SimulatedStream() override { --mSource->openStreams; }

    StreamFormat format() const override {
        return {mSource->camera.width, mSource->camera.height, mSource->camera.framesPerSecond};
    }

    Result<std::optional<render::Image>> poll(double now) override {
        // Tested before `delivers`, so that a silent camera fails on unplugging too instead of
        // staying quiet for ever.
        if (!mSource->plugged) {
            return Error{"the device was unplugged"};
        }
        const SimulatedCamera& camera = mSource->camera;
        if (!camera.delivers) {
            return std::optional<render::Image>{};
        }
        // Picture n is ready n frame times after the start (none at the very start, as a
        // sensor needs one exposure first).
        const auto due =
            static_cast<long long>(std::floor((now - mStart) * camera.framesPerSecond + 1e-9));
        // At 30 frames per second, a first poll 0.1 s after the start has due = 3 and delivers
        // index 2; indexes 0 and 1 are skipped, not queued. A second poll at the same time finds
        // nothing new. The 1e-9 above keeps a product that rounding left just below a whole number
        // from holding its picture back until a later poll.
        if (due <= mSent) {
            return std::optional<render::Image>{};
        }
        mSent = due;
        const int index = static_cast<int>(due - 1);
        // Given pictures are replayed as they are, without the turn the test pattern gets below,
        // so they must already look as the sensor would send them. With three pictures, index 3
        // shows the first again.
        if (!camera.pictures.empty()) {
            return std::optional<render::Image>{
                camera.pictures[static_cast<std::size_t>(index) % camera.pictures.size()]};
        }
        // A sensor mounted turned sees the upright chart turned the other way.
        const bool sideways = camera.rotation == 90 || camera.rotation == 270;
        // The chart is drawn with its sides swapped so that the turn brings it back to the size
        // format() reports: for 640x480 at rotation 90 it is drawn as 480x640 and turned into
        // 640x480.
        return std::optional<render::Image>{turnedCounterClockwise(
            testPattern(sideways ? camera.height : camera.width,
                        sideways ? camera.width : camera.height, index, camera.framesPerSecond),
            camera.rotation)};
    }

private:
    std::shared_ptr<SimulatedBackend::Plugged> mSource;
    double mStart;
    long long mSent = 0;
};

// Fills from (x0, y0) up to but not including (x1, y1). Corners outside the image are clamped, so
// testPattern() can place shapes without checking that they fit; an empty or reversed range draws
// nothing.
void fillRect(render::Image& image, int x0, int y0, int x1, int y1, render::Rgba8 colour) {
    x0 = std::clamp(x0, 0, image.width);
    x1 = std::clamp(x1, 0, image.width);
    y0 = std::clamp(y0, 0, image.height);
    y1 = std::clamp(y1, 0, image.height);
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            image.setPixel(x, y, colour);
        }
    }
}

// The number must take up the whole text: "30x", " 30", "+30" and an empty text are refused, as is
// a value too large for an int. A minus sign is accepted, so callers check the range themselves.
Result<int> parseInt(std::string_view text, std::string_view what) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) {
        return Error{"simulated camera: " + std::string(what) + " \"" + std::string(text) +
                     "\" is not a whole number"};
    }
    return value;
}

Result<std::vector<render::Image>> loadPictures(const std::filesystem::path& folder) {
    std::error_code error;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.path().extension() == ".png") {
            files.push_back(entry.path());
        }
    }
    // A folder that cannot be opened gives an empty loop and sets `error`, so this test must come
    // before the one for an empty list to report the real cause.
    if (error) {
        return Error{"simulated camera: the folder " + folder.string() +
                     " cannot be read: " + error.message()};
    }
    // Directory order is unspecified; sorting makes the playing order repeatable. It compares
    // text, so "10.png" plays before "2.png".
    std::sort(files.begin(), files.end());
    // A successful result therefore holds at least one picture, which parseSimulatedCamera()
    // relies on when it takes the size from the first.
    if (files.empty()) {
        return Error{"simulated camera: no PNG pictures in " + folder.string()};
    }
    std::vector<render::Image> pictures;
    for (const auto& file : files) {
        auto bytes = readFile(file, kMaxPictureFileBytes);
        // A failed read is carried over as a failed picture, so one test below reports both kinds
        // of failure with the file's name.
        auto picture = bytes ? render::decodeImage(*bytes) : Result<render::Image>(bytes.error());
        if (!picture) {
            return Error{"simulated camera: " + file.string() + ": " + picture.error().message};
        }
        // A stream reports a single size through format(), so pictures of mixed sizes are refused
        // here.
        if (!pictures.empty() &&
            (picture->width != pictures[0].width || picture->height != pictures[0].height)) {
            return Error{"simulated camera: " + file.string() + " is not the size of " +
                         files[0].string()};
        }
        pictures.push_back(std::move(*picture));
    }
    return pictures;
}

}  // namespace

render::Image testPattern(int width, int height, int index, double framesPerSecond) {
    render::Image image = render::Image::filled(width, height, {0, 0, 0, 255});
    static constexpr render::Rgba8 kBars[] = {
        {235, 235, 235, 255}, {235, 235, 16, 255}, {16, 235, 235, 255}, {16, 235, 16, 255},
        {235, 16, 235, 255},  {235, 16, 16, 255},  {16, 16, 235, 255}};
    const int barsBottom = height * 2 / 3;
    constexpr int kBarCount = static_cast<int>(std::size(kBars));
    // Each bar ends where the next begins because both edges use the same rounded division, so no
    // gap is left when the width is not a multiple of seven: at 640 the edges fall at 0, 91, 182,
    // 274 and so on up to 640.
    for (int i = 0; i < kBarCount; ++i) {
        fillRect(image, width * i / kBarCount, 0, width * (i + 1) / kBarCount, barsBottom,
                 kBars[i]);
    }
    for (int x = 0; x < width; ++x) {
        // Runs from 40 at the left to 220 at the right, which keeps the ramp darker than the white
        // block that crosses it. The max() avoids dividing by zero in a picture one pixel wide.
        const auto grey = static_cast<std::uint8_t>(40 + 180 * x / std::max(width - 1, 1));
        fillRect(image, x, barsBottom, x + 1, height, {grey, grey, grey, 255});
    }
    // The marks scale with the shorter side: 640x480 gives a unit of 40, so the square covers 20
    // to 60 both ways. The minimum of 1 keeps the square visible in tiny pictures.
    const int unit = std::max(std::min(width, height) / 12, 1);
    fillRect(image, unit / 2, unit / 2, unit / 2 + unit, unit / 2 + unit, {0, 0, 0, 255});
    // The arrow: a triangle whose tip is at the top.
    const int tipX = width / 2;
    // The half width grows by one pixel every two rows, so with a unit of 40 the head is 80 rows
    // high and 79 pixels wide at its base. The shaft drawn after it starts at the row where the
    // head ends.
    for (int row = 0; row < 2 * unit; ++row) {
        const int half = row / 2;
        fillRect(image, tipX - half, unit / 2 + row, tipX + half + 1, unit / 2 + row + 1,
                 {0, 0, 0, 255});
    }
    fillRect(image, tipX - unit / 3, unit / 2 + 2 * unit, tipX + unit / 3, unit / 2 + 4 * unit,
             {0, 0, 0, 255});
    // The number of pictures in one crossing, at least 1 so that a very low rate cannot make the
    // divisor zero. At 30 frames per second it is 60: index 15 in a 640x480 picture has phase 0.25
    // and puts the block at x = 150, and index 60 starts again at 0.
    const double period = std::max(framesPerSecond * 2, 1.0);
    const double phase = std::fmod(index, period) / period;
    const int blockX = static_cast<int>(phase * (width - unit));
    fillRect(image, blockX, barsBottom + (height - barsBottom - unit) / 2, blockX + unit,
             barsBottom + (height - barsBottom + unit) / 2, {255, 255, 255, 255});
    return image;
}

void SimulatedBackend::plugIn(SimulatedCamera camera) {
    auto plugged = std::make_shared<Plugged>();
    plugged->camera = std::move(camera);
    mCameras.push_back(std::move(plugged));
}

// Compares the name the camera was plugged in with, not the suffixed one devices() may list; of
// several cameras with that name the first in the list goes. The mark must be set before the
// erase, since streams see only the record.
bool SimulatedBackend::unplug(std::string_view name) {
    auto found = std::find_if(mCameras.begin(), mCameras.end(),
                              [name](const auto& c) { return c->camera.name == name; });
    if (found == mCameras.end()) {
        return false;
    }
    (*found)->plugged = false;
    mCameras.erase(found);
    return true;
}

int SimulatedBackend::openStreams() const {
    int open = 0;
    for (const auto& camera : mCameras) {
        open += camera->openStreams;
    }
    return open;
}

std::vector<DeviceInfo> SimulatedBackend::devices() {
    std::vector<DeviceInfo> out;
    for (const auto& plugged : mCameras) {
        const SimulatedCamera& c = plugged->camera;
        // The name also serves as the path, as there is no device node to point to.
        out.push_back({c.name, c.name, c.frontFacing, c.rotation});
    }
    makeNamesUnique(out);
    return out;
}

Result<std::unique_ptr<DeviceStream>> SimulatedBackend::open(const DeviceInfo& device,
                                                             const StreamFormat&, double now) {
    // Looks the name up in a fresh list so that suffixed names work. devices() makes one entry per
    // camera in the order of mCameras, so an index in one is valid in the other. The requested
    // format is ignored: the stream runs at the camera's own size and rate.
    const std::vector<DeviceInfo> listed = devices();
    for (std::size_t i = 0; i < listed.size(); ++i) {
        if (listed[i].name == device.name) {
            return std::unique_ptr<DeviceStream>(new SimulatedStream(mCameras[i], now));
        }
    }
    return Error{"the device is not connected"};
}

// Splits the text at each colon, then applies the parts from left to right, so a repeated setting
// takes its last value. "Desk:320x240:fps=15:front" gives a front-facing camera named Desk, 320 by
// 240 at 15 frames per second. Neither a name nor a folder can contain a colon.
Result<SimulatedCamera> parseSimulatedCamera(std::string_view text) {
    SimulatedCamera camera;
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t colon = text.find(':', start);
        parts.push_back(text.substr(start, colon - start));
        if (colon == std::string_view::npos) {
            break;
        }
        start = colon + 1;
    }
    camera.name = std::string(parts[0]);
    if (camera.name.empty()) {
        return Error{"simulated camera: \"" + std::string(text) + "\" has no name"};
    }
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const std::string_view part = parts[i];
        const std::size_t equals = part.find('=');
        const std::string_view key = part.substr(0, equals);
        const std::string_view value =
            equals == std::string_view::npos ? std::string_view{} : part.substr(equals + 1);
        // A flag must stand without a value: "front=1" matches no branch and ends as not
        // understood.
        if (key == "front" && equals == std::string_view::npos) {
            camera.frontFacing = true;
        } else if (key == "silent" && equals == std::string_view::npos) {
            camera.delivers = false;
        } else if (key == "fps") {
            Result<int> fps = parseInt(value, "fps");
            if (!fps) {
                return fps.error();
            }
            if (*fps < 1 || *fps > 240) {
                return Error{"simulated camera: fps must be 1 to 240"};
            }
            camera.framesPerSecond = *fps;
        } else if (key == "rotation") {
            Result<int> rotation = parseInt(value, "rotation");
            if (!rotation) {
                return rotation.error();
            }
            // The sign needs its own test, because -90 % 90 is 0 as well.
            if (*rotation % 90 != 0 || *rotation < 0 || *rotation >= 360) {
                return Error{"simulated camera: rotation must be 0, 90, 180 or 270"};
            }
            camera.rotation = *rotation;
        } else if (key == "pictures") {
            Result<std::vector<render::Image>> pictures = loadPictures(std::string(value));
            if (!pictures) {
                return pictures.error();
            }
            camera.pictures = std::move(*pictures);
            camera.width = camera.pictures[0].width;
            camera.height = camera.pictures[0].height;
        } else if (const std::size_t x = part.find('x');
                   equals == std::string_view::npos && x != std::string_view::npos) {
            // Reached only by a part without "=" that has an "x" in it. The split is at the first
            // "x", so "640x480x2" fails on the height "480x2".
            Result<int> width = parseInt(part.substr(0, x), "width");
            Result<int> height = parseInt(part.substr(x + 1), "height");
            if (!width || !height) {
                return !width ? width.error() : height.error();
            }
            if (*width < 1 || *height < 1 || *width > kMaxImageSide || *height > kMaxImageSide) {
                return Error{"simulated camera: a size must be 1 to " +
                             std::to_string(kMaxImageSide) + " pixels a side"};
            }
            camera.width = *width;
            camera.height = *height;
        } else {
            return Error{"simulated camera: \"" + std::string(part) + "\" is not understood"};
        }
    }
    return camera;
}

}  // namespace pel::webcam
