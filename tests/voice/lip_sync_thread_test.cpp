#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "tests/voice/voice_fixture.h"

namespace pel::testing {
namespace {

// The lip sync's tap on SDL's audio thread (dummy driver) while the frame thread plays,
// stops and restarts lines, changes the analysis settings and calibrates, for 2 s. Run under
// ThreadSanitizer (label "tsan") it shows that the tap shares nothing with the frame thread
// but its flags and its guarded queues.
TEST(LipSyncThreads, TheTapRunsOnTheDeviceThreadAgainstPlayStopAndSettings) {
    Speaker speaker;
    auto opened =
        speaker.audio.openDevice({.driver = "dummy", .sampleRate = 48000, .bufferFrames = 512});
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    speaker.mouth->setEnabled(true);
    std::atomic<int> updates{0};
    int voiced = 0;
    speaker.lips->OnTalkUpdate.add([&](const std::string&, float volume) {
        updates.fetch_add(1, std::memory_order_relaxed);
        voiced += volume > 0 ? 1 : 0;
    });
    const std::shared_ptr<AudioClip> lines[] = {
        clipOf(vowelSound({853, 2183}, kVoiceTestRate / 4)),
        clipOf(vowelSound({416, 2656}, kVoiceTestRate / 3, 120.0f)),
    };

    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (int step = 0; std::chrono::steady_clock::now() < until; ++step) {
        switch (step % 6) {
            case 0:
                speaker.lips->Stop();
                speaker.lips->Play(lines[step % 2]);
                break;
            case 1:
                speaker.lips->sampleNum = step % 4 == 1 ? 376 : 300;
                speaker.lips->lpcOrder = 20 + step % 17;
                speaker.lips->aCenterF1 += 1;
                break;
            case 2:
                speaker.lips->Callibration(lines[0], step % 5);
                break;
            case 3:
                (void)speaker.lips->isTalking();
                (void)speaker.lips->isPlaying();
                break;
            case 4:
                if (step % 4 == 0) {
                    speaker.lips->Stop();
                }
                break;
            default:
                speaker.lips->Play(lines[1]);
                break;
        }
        speaker.world.runFrame(0.02f);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    speaker.lips->Stop();
    speaker.lips->Play(lines[0]);
    ASSERT_TRUE(runUntilDone(
        speaker.world, [&] { return !speaker.lips->isTalking(); }, 5));
    speaker.world.runSeconds(0.5f);
    EXPECT_GT(updates.load(), 20);
    EXPECT_GT(voiced, 5);
    speaker.audio.useOfflineMixer();
}

}  // namespace
}  // namespace pel::testing
