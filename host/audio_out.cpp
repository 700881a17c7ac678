/*
 * Switches on the mixer's capture for a run and later turns the kept samples into a WAV file, so
 * startAudioCapture() has to come before the sound that writeCapturedAudio() is to save.
 */
#include "host/audio_out.h"

#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_system.h"
#include "engine/core/world.h"
#include "engine/storage/file_io.h"

namespace pel::host {

void startAudioCapture(World& world) {
    world.service<AudioSystem>().setCapture(true);
}

Result<void> writeCapturedAudio(World& world, const std::filesystem::path& file) {
    AudioSystem& audio = world.service<AudioSystem>();
    const std::vector<float> mixed = audio.takeCaptured();
    // Encoding is finished before the file is touched, so a failure here leaves an earlier file as
    // it was.
    Result<std::vector<std::uint8_t>> wav = encodeWav(mixed, audio.sampleRate(), 2);
    if (!wav) {
        return Error{"cannot encode the mixed sound: " + wav.error().message};
    }
    if (auto written = writeFileAtomic(file, std::span<const std::uint8_t>(*wav)); !written) {
        return Error{"cannot write " + file.string() + ": " + written.error().message};
    }
    return {};
}

}  // namespace pel::host
