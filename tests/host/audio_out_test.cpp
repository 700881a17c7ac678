#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_source.h"
#include "engine/audio/audio_system.h"
#include "engine/core/world.h"
#include "host/audio_out.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

// --audio-out: what the offline mixer played, written as a WAV file when the run ends.
namespace pel::testing {
namespace {

// A 441 Hz tone for a quarter of a second at the mixer's rate, so nothing is resampled.
std::shared_ptr<AudioClip> tone() {
    std::vector<float> samples(12000);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = 0.5f * std::sin(2.0f * 3.14159265f * 441.0f * static_cast<float>(i) / 48000);
    }
    auto clip = AudioClip::fromSamples("tone", 48000, 1, std::move(samples));
    EXPECT_TRUE(clip.ok());
    return *clip;
}

TEST(AudioOut, TheFileHoldsWhatTheMixerPlayed) {
    registerAudioComponents();
    World world;
    host::startAudioCapture(world);
    auto* source = world.createObject("Speaker")->addComponent<AudioSource>();
    source->setClip(tone());
    source->play();
    world.runSeconds(0.5f);
    TempDir dir;
    ASSERT_TRUE(host::writeCapturedAudio(world, dir / "mix.wav").ok());

    auto written = AudioClip::loadFile(dir / "mix.wav");
    ASSERT_TRUE(written) << written.error().message;
    EXPECT_EQ((*written)->sampleRate(), 48000);
    EXPECT_EQ((*written)->channels(), 2);
    EXPECT_EQ((*written)->frames(), world.service<AudioSystem>().mixedFrames());
    // The tone for its quarter second, on both sides, then silence.
    const std::span<const float> mix = (*written)->samples();
    for (std::size_t frame = 0; frame < 12000; frame += 97) {
        const float expected =
            0.5f * std::sin(2.0f * 3.14159265f * 441.0f * static_cast<float>(frame) / 48000);
        EXPECT_NEAR(mix[2 * frame], expected, 2e-3f) << frame;
        EXPECT_NEAR(mix[2 * frame + 1], expected, 2e-3f) << frame;
    }
    EXPECT_TRUE(std::all_of(mix.begin() + 2 * 12100, mix.end(), [](float v) { return v == 0; }));
    EXPECT_FALSE(host::writeCapturedAudio(world, dir / "no such folder" / "mix.wav").ok());
}

TEST(AudioOut, AHeadlessRunWritesItsSoundWhenItEnds) {
    TempDir run;
    const ProgramRun played =
        runProgram(PELMORAS_PROGRAM,
                   {"--headless", "--scene", "Boot", "--frames", "32", "--audio-out",
                    (run / "heard.wav").string(), "--content-url", "https://127.0.0.1:9",
                    "--data-dir", (run / "data").string()},
                   run.path());
    ASSERT_EQ(played.exitCode, 0) << played.out << played.err;
    auto written = AudioClip::loadFile(run / "heard.wav");
    ASSERT_TRUE(written) << written.error().message;
    EXPECT_EQ((*written)->channels(), 2);
    EXPECT_EQ((*written)->frames(), 32 * 48000 / 64) << "half a second of the simulated clock";
    // Only headless runs mix offline.
    const ProgramRun refused =
        runProgram(PELMORAS_PROGRAM, {"--audio-out", (run / "x.wav").string()}, run.path());
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_NE(refused.err.find("--headless"), std::string::npos) << refused.err;
}

}  // namespace
}  // namespace pel::testing
