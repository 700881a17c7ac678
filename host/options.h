#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/result.h"

namespace pel::host {

// What the command line asks of the program.
struct Options {
    bool headless = false;
    std::optional<int> frames;
    std::optional<float> seconds;
    float frameStep = 1.0f / 64.0f;
    std::filesystem::path dataDir;
    std::filesystem::path galleryDir;
    // Empty: the build's local content server.
    std::string contentUrl;
    std::filesystem::path caFile;
    std::filesystem::path logFile;
    std::filesystem::path resourcesDir;
    std::filesystem::path script;
    std::string firstScene = "Boot";
    // Headless runs write every Nth frame as a PNG into this folder (rendered offscreen).
    std::filesystem::path captureDir;
    int captureEvery = 60;
    // Logs a digest of the scene's state every Nth frame (0: never), to compare runs.
    int logStateEvery = 0;
    // Headless runs write what the mixer played into this WAV file when they end.
    std::filesystem::path audioOut;
    // Headless runs: the simulated network (0 for "at once").
    double networkLatencyMs = 30;
    double networkMbitPerSecond = 20;
    // The window's size in pixels, which is the screen's size the app sees (portrait; the
    // window turns with the screen's orientation). Headless runs use it only when given.
    // Simulated cameras (parseSimulatedCamera lines), used instead of the desktop's webcams.
    std::vector<std::string> simulatedCameras;
    // The camera whose pictures are the AR camera image (a name or a device node).
    std::string cameraDevice;
    int windowWidth = 540;
    int windowHeight = 960;
    bool windowSizeGiven = false;
};

// Parses argv. On --help, or on an error, the result says what to print and the exit code.
struct ParseOutcome {
    std::optional<Options> options;
    int exitCode = 0;
    std::string message;
};
ParseOutcome parseOptions(int argc, char** argv);

// The folder of shipped resources beside the program: <bin>/../share/pelmoras.
std::filesystem::path defaultResourcesDir();

}  // namespace pel::host
