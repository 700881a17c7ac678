#include "host/rendering.h"

#include <fmt/format.h>

#include <filesystem>
#include <memory>

#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/device/device.h"
#include "engine/platform/platform.h"
#include "engine/render/render_system.h"

namespace pel::host {

Result<void> setUpRendering(World& world, const Options& options) {
    render::connectRenderer(world, world.service<Platform>().bundles());
    if (!options.headless || options.windowSizeGiven) {
        // The window's size is the screen's; set before the first scene lays itself out.
        world.service<Device>().setScreenSize(
            {static_cast<float>(options.windowWidth), static_cast<float>(options.windowHeight)});
    }
    if (!options.headless) {
        return {};
    }
    // Nobody sees a headless frame that is not written (a capture, a photo draws its own).
    world.service<render::RenderSystem>().setDrawOnlyFramesRead(true);
    if (options.captureDir.empty()) {
        return {};
    }
    std::error_code error;
    std::filesystem::create_directories(options.captureDir, error);
    if (error) {
        return Error{"the capture folder " + options.captureDir.string() +
                     " cannot be made: " + error.message()};
    }
    render::RenderSystem& renderer = world.service<render::RenderSystem>();
    if (auto started = renderer.startOffscreen(); !started) {
        return Error{"frames cannot be captured: " + started.error().message};
    }
    // Asked for before the frame renders (the input hook opens every frame), written once read;
    // only these frames are drawn.
    const std::filesystem::path folder = options.captureDir;
    const int every = options.captureEvery;
    world.addHook(FrameHook::Input, [&world, &renderer, folder, every] {
        const std::int64_t frame = world.time().frameCount;
        if (frame % every != 0) {
            return;
        }
        const std::filesystem::path file = folder / fmt::format("frame-{:06}.png", frame);
        renderer.readNextFrame([file](Result<render::Image> image) {
            Result<void> written =
                image ? render::writePng(file, *image, render::PngFormat::Rgb) : image.error();
            if (!written) {
                log::error("Frame {} not written: {}", file.string(), written.error().message);
            }
        });
    });
    log::info("Writing one frame in {} into {}", every, folder.string());
    return {};
}

}  // namespace pel::host
