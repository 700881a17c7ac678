#pragma once

#include <filesystem>

#include "engine/core/result.h"

namespace pel {
class World;
}

namespace pel::host {

// Headless runs can keep what the offline mixer plays (--audio-out) and write it, when the run
// ends, as a 16-bit stereo WAV file at the mixer's rate, atomically.
void startAudioCapture(World& world);
Result<void> writeCapturedAudio(World& world, const std::filesystem::path& file);

}  // namespace pel::host
