#include <cstdio>

#include "app/app.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/storage/file_io.h"
#include "host/audio_out.h"
#include "host/camera_devices.h"
#include "host/options.h"
#include "host/rendering.h"
#include "host/script.h"
#include "host/state_log.h"
#include "host/window.h"
#include "host/world_setup.h"

namespace {

// A scripted session, or headless frames until the asked-for end; the exit code.
int runSession(pel::World& world, const pel::host::Options& options) {
    if (!options.script.empty()) {
        auto text = pel::readTextFile(options.script);
        auto steps = text ? pel::host::parseScript(*text)
                          : pel::Result<std::vector<pel::host::ScriptStep>>(text.error());
        if (!steps) {
            pel::log::error("Script {}: {}", options.script.string(), steps.error().message);
            return 1;
        }
        int code = pel::host::runScript(world, *steps, options.captureDir, options.frames);
        pel::log::info("Script {} after {} frames", code == 0 ? "passed" : "failed",
                       world.time().frameCount);
        return code;
    }
    if (options.frames) {
        world.runFrames(*options.frames);
    } else if (options.seconds) {
        world.runSeconds(*options.seconds);
    } else {
        // Without a window there is nothing to close: run one simulated minute.
        world.runSeconds(60.0f);
    }
    pel::log::info("Stopped after {} frames ({:.2f} s)", world.time().frameCount,
                   world.time().unscaledTime);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    pel::host::ParseOutcome parsed = pel::host::parseOptions(argc, argv);
    if (!parsed.options) {
        std::fputs(parsed.message.c_str(), parsed.exitCode == 0 ? stdout : stderr);
        std::fputs("\n", parsed.exitCode == 0 ? stdout : stderr);
        return parsed.exitCode;
    }
    const pel::host::Options& options = *parsed.options;
    if (!options.logFile.empty() && !pel::log::setFile(options.logFile)) {
        std::fprintf(stderr, "cannot write the log file %s\n", options.logFile.c_str());
        return 1;
    }
    pel::app::registerAppComponents();
    pel::World world;
    if (auto ready = pel::host::setUpWorld(world, options); !ready) {
        pel::log::error("Cannot start: {}", ready.error().message);
        return 1;
    }
    if (auto rendering = pel::host::setUpRendering(world, options); !rendering) {
        pel::log::error("Cannot start: {}", rendering.error().message);
        return 1;
    }
    auto arCameraImage = pel::host::setUpCameras(world, options);
    if (!arCameraImage) {
        pel::log::error("Cannot start: {}", arCameraImage.error().message);
        return 1;
    }
    if (options.logStateEvery > 0) {
        pel::host::logStateEvery(world, options.logStateEvery);
    }
    if (!options.audioOut.empty()) {
        pel::host::startAudioCapture(world);
    }
    if (!world.loadSceneNow(options.firstScene)) {
        return 1;
    }
    if (options.script.empty() && !options.headless) {
        return pel::host::runWindow(world, options);
    }
    const int code = runSession(world, options);
    if (!options.audioOut.empty()) {
        if (auto written = pel::host::writeCapturedAudio(world, options.audioOut); !written) {
            pel::log::error("{}", written.error().message);
            return 1;
        }
    }
    return code;
}
