// pelmoras-strip: frames of a scripted session side by side, each scaled to one height, as the
// docs show a session's key moments.
#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "engine/render/image.h"
#include "engine/storage/file_io.h"

namespace {

using pel::render::Image;
using pel::render::Rgba8;

// Box-filtered to `height` rows, the width in proportion.
Image scaledToHeight(const Image& source, int height) {
    // Integer division rounds the width down: 1920 by 1080 at height 640 gives 1137. The max keeps
    // one column for a frame so narrow that it would round to 0.
    const int width = std::max(1, source.width * height / source.height);
    Image out = Image::filled(width, height, {});
    for (int y = 0; y < height; ++y) {
        // Output row y averages the source rows from y0 up to, but not including, y1. Shrinking
        // 1080 rows to 640, row 1 takes source rows 1 and 2, and row 2 starts at 3, so no row is
        // skipped or counted twice. When enlarging, y0 and y1 can come out equal; the max then
        // takes one row, which repeats it. The columns below work alike.
        const int y0 = y * source.height / height;
        const int y1 = std::max(y0 + 1, (y + 1) * source.height / height);
        for (int x = 0; x < width; ++x) {
            const int x0 = x * source.width / width;
            const int x1 = std::max(x0 + 1, (x + 1) * source.width / width);
            unsigned sum[4] = {0, 0, 0, 0};
            for (int sy = y0; sy < y1; ++sy) {
                for (int sx = x0; sx < x1; ++sx) {
                    const Rgba8 p = source.pixel(sx, sy);
                    sum[0] += p.r;
                    sum[1] += p.g;
                    sum[2] += p.b;
                    sum[3] += p.a;
                }
            }
            const auto n = static_cast<unsigned>((y1 - y0) * (x1 - x0));
            out.setPixel(
                x, y,
                {static_cast<std::uint8_t>(sum[0] / n), static_cast<std::uint8_t>(sum[1] / n),
                 static_cast<std::uint8_t>(sum[2] / n), static_cast<std::uint8_t>(sum[3] / n)});
        }
    }
    return out;
}

// The part of `source` inside the rectangle (x, y from the top left, width, height), kept
// within the image.
Image cropped(const Image& source, const std::array<int, 4>& box) {
    // The corner is clamped first because the size limits depend on it: with x0 at most width - 1,
    // there is at least one column left to take. On an image 100 wide, X 90 and WIDTH 50 give 10
    // columns. A negative X moves to 0 and leaves WIDTH as it was.
    const int x0 = std::clamp(box[0], 0, source.width - 1);
    const int y0 = std::clamp(box[1], 0, source.height - 1);
    const int width = std::clamp(box[2], 1, source.width - x0);
    const int height = std::clamp(box[3], 1, source.height - y0);
    Image out = Image::filled(width, height, {});
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            out.setPixel(x, y, source.pixel(x0 + x, y0 + y));
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App cli{"Lays PNG frames side by side, each scaled to one height."};
    std::string output;
    int height = 640;
    int gap = 8;
    // 0 stands for "not given"; the range check below refuses it on the command line.
    int columns = 0;
    std::string crop;
    std::vector<std::string> inputs;
    cli.add_option("--out", output, "The picture to write (PNG)")->required();
    cli.add_option("--height", height, "Height of every frame in the picture")
        ->check(CLI::Range(16, 4096));
    cli.add_option("--gap", gap, "Pixels between frames")->check(CLI::Range(0, 256));
    cli.add_option("--columns", columns,
                   "Frames a row, rows below each other (all in one row "
                   "when not given)")
        ->check(CLI::Range(1, 64));
    cli.add_option("--crop", crop, "X,Y,WIDTH,HEIGHT: the part of every frame to take");
    cli.add_option("frames", inputs, "The frames, left to right; \"-\" leaves a place empty")
        ->required();
    CLI11_PARSE(cli, argc, argv);
    std::optional<std::array<int, 4>> box;
    if (!crop.empty()) {
        std::array<int, 4> parts{};
        // All four numbers must parse and the size must be positive. X and Y may be negative or
        // too large, since cropped() clamps them to the image at hand.
        if (std::sscanf(crop.c_str(), "%d,%d,%d,%d", &parts[0], &parts[1], &parts[2], &parts[3]) !=
                4 ||
            parts[2] <= 0 || parts[3] <= 0) {
            std::fprintf(stderr, "--crop %s: give X,Y,WIDTH,HEIGHT in pixels\n", crop.c_str());
            return 1;
        }
        box = parts;
    }

    // One entry for each input, empty for "-", so that the index alone gives a frame's place in
    // the grid.
    std::vector<std::optional<Image>> frames;
    for (const std::string& path : inputs) {
        if (path == "-") {
            frames.emplace_back();
            continue;
        }
        auto bytes = pel::readFile(path);
        if (!bytes) {
            std::fprintf(stderr, "%s: %s\n", path.c_str(), bytes.error().message.c_str());
            return 1;
        }
        auto image = pel::render::decodeImage(*bytes);
        if (!image) {
            std::fprintf(stderr, "%s: %s\n", path.c_str(), image.error().message.c_str());
            return 1;
        }
        // Cropping comes before scaling, so the box is measured in the input's own pixels and the
        // part taken fills the whole height.
        frames.push_back(scaledToHeight(box ? cropped(*image, *box) : *image, height));
    }
    // The frames option is required, so there is at least one entry and perRow cannot be 0 in the
    // divisions below.
    const std::size_t perRow = columns > 0 ? static_cast<std::size_t>(columns) : frames.size();
    // Every place is as wide as the widest frame.
    int place = 1;
    for (const auto& f : frames) {
        place = std::max(place, f ? f->width : 1);
    }
    // Rounds up: 7 frames at 3 a row need 3 rows.
    const auto rows = static_cast<int>((frames.size() + perRow - 1) / perRow);
    const int across = static_cast<int>(std::min(perRow, frames.size()));
    Image strip = Image::filled(across * place + gap * (across - 1),
                                rows * height + gap * (rows - 1), {255, 255, 255, 255});
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (!frames[i]) {
            continue;
        }
        const Image& f = *frames[i];
        // Column and row follow from i, and a frame narrower than its place is centred in it. With
        // 3 a row, places 300 wide, gap 8 and height 640, frame 4 of width 200 lands at left 308 +
        // 50 = 358 and top 648.
        const int left = static_cast<int>(i % perRow) * (place + gap) + (place - f.width) / 2;
        const int top = static_cast<int>(i / perRow) * (height + gap);
        for (int y = 0; y < f.height; ++y) {
            for (int x = 0; x < f.width; ++x) {
                strip.setPixel(left + x, top + y, f.pixel(x, y));
            }
        }
    }
    if (auto written = pel::render::writePng(output, strip, pel::render::PngFormat::Rgb);
        !written) {
        std::fprintf(stderr, "%s: %s\n", output.c_str(), written.error().message.c_str());
        return 1;
    }
    return 0;
}
