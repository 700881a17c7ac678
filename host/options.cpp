#include "host/options.h"

#include <cmath>
#include <cstdlib>

#include <CLI/CLI.hpp>

#include "engine/platform/platform.h"
#include "host/keys.h"

namespace pel::host {
namespace {

// The range checks let "nan" through (every comparison with it is false) and "inf" past an
// open end: a number must be finite before it is compared.
const CLI::Validator kFinite(
    [](std::string& text) -> std::string {
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        if (end == text.c_str() || *end != '\0' || !std::isfinite(value)) {
            return "\"" + text + "\" is not a finite number";
        }
        return {};
    },
    "FINITE");

}  // namespace

ParseOutcome parseOptions(int argc, char** argv) {
    Options options;
    CLI::App cli{"Pelmoras: place, pose and photograph your figures."};
    CLI::Option* headless =
        cli.add_flag("--headless", options.headless, "Run without a window (simulated clock)");
    cli.add_option("--frames", options.frames, "Stop after this many frames")
        ->check(CLI::PositiveNumber);
    cli.add_option("--seconds", options.seconds, "Stop after this much simulated time")
        ->check(kFinite & CLI::Range(1e-3f, 1e6f));
    cli.add_option("--frame-step", options.frameStep, "Seconds per frame on the simulated clock")
        ->check(kFinite & CLI::Range(1e-4f, 1.0f));
    cli.add_option("--data-dir", options.dataDir, "Folder for settings, cache and saved poses");
    cli.add_option("--gallery-dir", options.galleryDir, "Folder that saved photos go into");
    cli.add_option("--content-url", options.contentUrl,
                   "Base address of the content server (\"/apps/pelmoras/\" is appended)")
        ->default_str(kLocalContentUrl);
    cli.add_option("--ca-file", options.caFile, "Also trust this certificate authority (PEM)")
        ->check(CLI::ExistingFile);
    cli.add_option("--log", options.logFile, "Also write the log to this file");
    cli.add_option("--resources", options.resourcesDir, "Folder of shipped scenes and resources");
    cli.add_option("--script", options.script,
                   "Play this scripted session (docs/scripted-sessions.md); exit 1 when it fails")
        ->check(CLI::ExistingFile);
    cli.add_option("--scene", options.firstScene, "Scene to start in")->capture_default_str();
    cli.add_option("--capture-dir", options.captureDir,
                   "With --headless: render offscreen and write frames here as PNG files");
    cli.add_option("--capture-every", options.captureEvery, "Write every Nth frame")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    cli.add_option("--log-state-every", options.logStateEvery,
                   "Log a digest of the scene's state every Nth frame, to compare runs")
        ->check(CLI::PositiveNumber);
    cli.add_option("--audio-out", options.audioOut,
                   "With --headless: write what the mixer played to this WAV file (16-bit "
                   "stereo) when the run ends")
        ->needs(headless);
    cli.add_option("--network-latency", options.networkLatencyMs,
                   "With --headless: simulated milliseconds before each answer's first byte")
        ->check(kFinite & CLI::Range(0.0, 60000.0))
        ->capture_default_str();
    cli.add_option("--network-speed", options.networkMbitPerSecond,
                   "With --headless: simulated link speed in Mbit/s; 0 delivers at once")
        ->check(kFinite & CLI::Range(0.0, 100000.0))
        ->capture_default_str();
    cli.add_option("--simulated-camera", options.simulatedCameras,
                   "A simulated camera instead of the webcams, repeatable: NAME[:WIDTHxHEIGHT]"
                   "[:fps=N][:rotation=0|90|180|270][:front][:silent][:pictures=FOLDER]");
    cli.add_option("--camera-device", options.cameraDevice,
                   "Show this camera's pictures (its name or device node, such as /dev/video0) "
                   "as the AR camera image; tracking stays simulated");
    CLI::Option* width =
        cli.add_option("--window-width", options.windowWidth,
                       "Window width in pixels (with --headless: the screen's width)")
            ->check(CLI::Range(64, 8192))
            ->capture_default_str();
    CLI::Option* height =
        cli.add_option("--window-height", options.windowHeight,
                       "Window height in pixels (with --headless: the screen's height)")
            ->check(CLI::Range(64, 8192))
            ->capture_default_str();
    cli.footer("Keys in the window (F1 shows them there too):\n" + std::string(keyHelp()));

    ParseOutcome outcome;
    try {
        cli.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        outcome.exitCode = e.get_exit_code();
        outcome.message = e.get_exit_code() == 0 ? cli.help() : std::string(e.what());
        return outcome;
    }
    options.windowSizeGiven = width->count() > 0 || height->count() > 0;
    if (options.resourcesDir.empty()) {
        options.resourcesDir = defaultResourcesDir();
    }
    outcome.options = std::move(options);
    return outcome;
}

std::filesystem::path defaultResourcesDir() {
    std::error_code error;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return "share/pelmoras";
    }
    return exe.parent_path().parent_path() / "share" / "pelmoras";
}

}  // namespace pel::host
