#include "app/capture/cs_create_screen_shot.h"

#include <ctime>
#include <filesystem>

#include <fmt/format.h>

#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/render/image.h"
#include "engine/render/render_system.h"

namespace pel::app {
namespace {

namespace fs = std::filesystem;

bool ensureFolder() {
    std::error_code error;
    if (fs::is_directory(CsCreateScreenShot::kFolder, error)) {
        return true;
    }
    fs::create_directories(CsCreateScreenShot::kFolder, error);
    if (error) {
        log::warning("The folder {} cannot be made: {}", CsCreateScreenShot::kFolder,
                     error.message());
    }
    return false;
}

}  // namespace

std::string CsCreateScreenShot::stampOf(std::chrono::system_clock::time_point moment) {
    using namespace std::chrono;
    const auto seconds = floor<std::chrono::seconds>(moment);
    const auto millis = duration_cast<milliseconds>(moment - seconds).count();
    const std::time_t t = system_clock::to_time_t(seconds);
    std::tm local{};
    localtime_r(&t, &local);
    return fmt::format("{:04}_{:02}_{:02}_{:02}_{:02}_{:02}_{:03}", local.tm_year + 1900,
                       local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                       millis);
}

void CsCreateScreenShot::onCreate() {
    ensureFolder();
}

void CsCreateScreenShot::onUpdate() {
    // A missing folder is made this frame; the key counts again from the next.
    if (ensureFolder() && world().service<input::Input>().keyPressed(input::Key::Space)) {
        Capture();
    }
}

void CsCreateScreenShot::Capture() {
    if (!ensureFolder()) {
        return;
    }
    render::RenderSystem& renderer = world().service<render::RenderSystem>();
    if (!renderer.isStarted()) {
        log::warning("No screen capture: nothing is drawn");
        return;
    }
    std::string stamp = stampOf(world().now());
    const std::string path = std::string(kFolder) + "/SS" + stamp + ".png";
    renderer.readNextFrame([path](Result<render::Image> image) {
        Result<void> written =
            image ? render::writePng(path, *image, render::PngFormat::Rgb) : image.error();
        if (!written) {
            log::warning("Screen capture {} not written: {}", path, written.error().message);
        }
    });
    std::erase(stamp, '_');
    log::info("{}", stamp);
}

}  // namespace pel::app
