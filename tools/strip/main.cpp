// pelmoras-strip: frames of a scripted session side by side, each scaled to one height, as the
// docs show a session's key moments.
#include <algorithm>
#include <cstdio>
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
    // Multiplying before dividing keeps the proportion in integers: 1920x1080 at height 640 gives
    // 1228800 / 1080 = 1137. A very narrow frame still gets one column.
    const int width = std::max(1, source.width * height / source.height);
    Image out = Image::filled(width, height, {});
    for (int y = 0; y < height; ++y) {
        const int y0 = y * source.height / height;
        // Output row y averages source rows y0 up to but not including y1. Going from 1080 rows to
        // 640, row 0 takes source row 0 and row 1 takes rows 1 and 2. When enlarging, both bounds
        // can coincide, and the minimum of one row then repeats the nearest source row.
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
            // Both spans hold at least one pixel, so the divisor is never zero.
            const auto n = static_cast<unsigned>((y1 - y0) * (x1 - x0));
            out.setPixel(
                x, y,
                {static_cast<std::uint8_t>(sum[0] / n), static_cast<std::uint8_t>(sum[1] / n),
                 static_cast<std::uint8_t>(sum[2] / n), static_cast<std::uint8_t>(sum[3] / n)});
        }
    }
    return out;
}

}  // namespace

// Every frame is loaded and scaled before anything is drawn, because the picture's width depends
// on all of them. One unreadable frame ends the run with 1 before the output is touched.
int main(int argc, char** argv) {
    CLI::App cli{"Lays PNG frames side by side, each scaled to one height."};
    std::string output;
    int height = 640;
    int gap = 8;
    std::vector<std::string> inputs;
    cli.add_option("--out", output, "The picture to write (PNG)")->required();
    cli.add_option("--height", height, "Height of every frame in the picture")
        ->check(CLI::Range(16, 4096));
    cli.add_option("--gap", gap, "Pixels between frames")->check(CLI::Range(0, 256));
    cli.add_option("frames", inputs, "The frames, left to right")->required();
    CLI11_PARSE(cli, argc, argv);

    std::vector<Image> frames;
    for (const std::string& path : inputs) {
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
        // Only the scaled copy is kept, and all copies share one height, so the strip needs no
        // vertical placement.
        frames.push_back(scaledToHeight(*image, height));
    }
    // Gaps lie only between frames: three frames with a gap of 8 need 16 pixels. The required
    // option ensures at least one frame, so the unsigned subtraction cannot wrap.
    int width = gap * static_cast<int>(frames.size() - 1);
    for (const Image& f : frames) {
        width += f.width;
    }
    // The white fill is what shows in the gaps, since only frame pixels are painted over it.
    Image strip = Image::filled(width, height, {255, 255, 255, 255});
    int left = 0;
    for (const Image& f : frames) {
        for (int y = 0; y < f.height; ++y) {
            for (int x = 0; x < f.width; ++x) {
                strip.setPixel(left + x, y, f.pixel(x, y));
            }
        }
        // With widths 300 and 200 and a gap of 8, the second frame starts at 308 and ends at the
        // full width, 508.
        left += f.width + gap;
    }
    if (auto written = pel::render::writePng(output, strip, pel::render::PngFormat::Rgb);
        !written) {
        std::fprintf(stderr, "%s: %s\n", output.c_str(), written.error().message.c_str());
        return 1;
    }
    return 0;
}
