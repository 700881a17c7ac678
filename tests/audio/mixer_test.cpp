#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "engine/audio/audio_mixer.h"
#include "engine/audio/microphone.h"
#include "tests/audio/audio_test_support.h"

namespace pel::testing {
namespace {

// A filter that keeps a copy of every block it is handed.
struct FilterLog {
    std::vector<int> lengths;
    std::vector<int> channels;
    std::vector<float> seen;

    std::shared_ptr<const AudioFilter> filter(AudioFilter then = nullptr) {
        return std::make_shared<const AudioFilter>([this, then](float* data, int length, int c) {
            lengths.push_back(length);
            channels.push_back(c);
            seen.insert(seen.end(), data, data + length);
            if (then) {
                then(data, length, c);
            }
        });
    }
};

float distinct(std::int64_t i, int c) {
    return 0.25f + static_cast<float>(i % 97) * 0.005f - 0.1f * static_cast<float>(c);
}

struct EndCase {
    std::int64_t clipFrames;
    int blockFrames;
    int blocksWhilePlaying;  // isPlaying turns false after this many renders
};

TEST(AudioMixer, ClipPlaysToItsEndAndStopsAtTheBlockThatMixesItsLastFrame) {
    for (EndCase c : {EndCase{2500, 1024, 3}, EndCase{2048, 1024, 2}, EndCase{1, 512, 1},
                      EndCase{1024, 1000, 2}, EndCase{5000, 750, 7}}) {
        SCOPED_TRACE(::testing::Message()
                     << c.clipFrames << " frames in blocks of " << c.blockFrames);
        AudioMixer mixer(48000);
        auto id = mixer.addChannel();
        std::vector<float> samples = generate(c.clipFrames, 1, distinct);
        mixer.play(id, makeClip(48000, 1, samples)->data(), false, {});
        EXPECT_TRUE(mixer.isPlaying(id));
        std::vector<float> out;
        for (int block = 1; block <= c.blocksWhilePlaying + 1; ++block) {
            std::vector<float> part = render(mixer, c.blockFrames);
            out.insert(out.end(), part.begin(), part.end());
            EXPECT_EQ(mixer.isPlaying(id), block < c.blocksWhilePlaying) << "after block " << block;
        }
        for (std::size_t i = 0; i < out.size() / 2; ++i) {
            float expected = i < samples.size() ? samples[i] : 0.0f;
            ASSERT_EQ(out[2 * i], expected) << "frame " << i;
            ASSERT_EQ(out[2 * i + 1], expected) << "frame " << i;
        }
    }
}

TEST(AudioMixer, FilterSeesTheClipsOwnSamplesAtItsRateAndLayoutInWholeBlocks) {
    struct Case {
        int rate;
        int channels;
        std::int64_t frames;
    };
    for (Case c : {Case{44100, 1, 3000}, Case{22050, 2, 2048}, Case{96000, 1, 1500}}) {
        SCOPED_TRACE(::testing::Message() << c.rate << " Hz, " << c.channels << " channels");
        AudioMixer mixer(48000);
        auto id = mixer.addChannel();
        FilterLog log;
        mixer.setFilter(id, log.filter());
        std::vector<float> samples = generate(c.frames, c.channels, distinct);
        mixer.play(id, makeClip(c.rate, c.channels, samples)->data(), false, {});
        for (int guard = 0; mixer.isPlaying(id) && guard < 100; ++guard) {
            render(mixer, 480);
        }
        ASSERT_FALSE(mixer.isPlaying(id));

        std::int64_t blocks = (c.frames + kFilterBlockFrames - 1) / kFilterBlockFrames;
        ASSERT_EQ(static_cast<std::int64_t>(log.lengths.size()), blocks);
        for (std::size_t b = 0; b < log.lengths.size(); ++b) {
            EXPECT_EQ(log.lengths[b], kFilterBlockFrames * c.channels);
            EXPECT_EQ(log.channels[b], c.channels);
        }
        std::vector<float> expected = samples;
        expected.resize(static_cast<std::size_t>(blocks * kFilterBlockFrames * c.channels), 0.0f);
        EXPECT_EQ(log.seen, expected);
    }
}

TEST(AudioMixer, FilterEditsInPlaceAreHeardInTheMix) {
    std::vector<float> samples = sine(6000, 1, 44100, 440.0f);
    auto mixWith = [&](std::shared_ptr<const AudioFilter> filter) {
        AudioMixer mixer(48000);
        auto id = mixer.addChannel();
        mixer.setFilter(id, std::move(filter));
        mixer.play(id, makeClip(44100, 1, samples)->data(), false, {});
        return render(mixer, 7000);
    };
    std::vector<float> plain = mixWith(nullptr);
    std::vector<float> inverted =
        mixWith(std::make_shared<const AudioFilter>([](float* data, int length, int) {
            for (int i = 0; i < length; ++i) {
                data[i] = -data[i];
            }
        }));
    ASSERT_EQ(plain.size(), inverted.size());
    float loudest = 0;
    for (std::size_t i = 0; i < plain.size(); ++i) {
        ASSERT_EQ(inverted[i], -plain[i]) << "sample " << i;
        loudest = std::max(loudest, std::abs(plain[i]));
    }
    EXPECT_GT(loudest, 0.4f);
}

TEST(AudioMixer, ResamplesLinearlyAcrossBlockEdgesAndEndsAfterTheResampledLength) {
    // A ramp survives linear interpolation exactly, so every output frame is predictable.
    const std::int64_t frames = 3000;
    std::vector<float> ramp =
        generate(frames, 1, [&](std::int64_t i, int) { return static_cast<float>(i) / frames; });
    AudioMixer mixer(48000);
    auto id = mixer.addChannel();
    mixer.play(id, makeClip(44100, 1, ramp)->data(), false, {});
    // 3000 frames at 44.1 kHz last 3265.3 output frames at 48 kHz.
    std::vector<float> out = render(mixer, 3265);
    EXPECT_TRUE(mixer.isPlaying(id));
    for (int j = 0; j < 3265; ++j) {
        double position = j * 44100.0 / 48000.0;
        ASSERT_NEAR(out[2 * static_cast<std::size_t>(j)], position / frames, 2e-5) << j;
    }
    render(mixer, 1);
    EXPECT_FALSE(mixer.isPlaying(id));
}

TEST(AudioMixer, LoopingClipWrapsWithoutGapAndStopSilencesAtOnce) {
    std::vector<float> samples = generate(1000, 1, distinct);
    AudioMixer mixer(48000);
    auto id = mixer.addChannel();
    FilterLog log;
    mixer.setFilter(id, log.filter());
    mixer.play(id, makeClip(48000, 1, samples)->data(), true, {});
    std::vector<float> out = render(mixer, 5000);
    EXPECT_TRUE(mixer.isPlaying(id));
    for (std::size_t j = 0; j < 5000; ++j) {
        ASSERT_EQ(out[2 * j], samples[j % 1000]) << j;
    }
    for (std::size_t k = 0; k < log.seen.size(); ++k) {
        ASSERT_EQ(log.seen[k], samples[k % 1000]) << k;
    }

    mixer.stop(id);
    EXPECT_FALSE(mixer.isPlaying(id));
    std::vector<float> after = render(mixer, 1024);
    EXPECT_EQ(after, std::vector<float>(2048, 0.0f));
}

TEST(AudioMixer, StopMidClipThenPlayRestartsFromTheBeginning) {
    std::vector<float> samples = generate(10000, 1, distinct);
    AudioMixer mixer(48000);
    auto id = mixer.addChannel();
    auto clip = makeClip(48000, 1, samples)->data();
    mixer.play(id, clip, false, {});
    render(mixer, 1500);
    mixer.stop(id);
    EXPECT_FALSE(mixer.isPlaying(id));
    EXPECT_EQ(render(mixer, 512), std::vector<float>(1024, 0.0f));

    mixer.play(id, clip, false, {});
    render(mixer, 700);
    // Play while playing restarts too.
    mixer.play(id, clip, false, {});
    std::vector<float> out = render(mixer, 4);
    for (std::size_t j = 0; j < 4; ++j) {
        EXPECT_EQ(out[2 * j], samples[j]);
    }
}

TEST(AudioMixer, ChannelLayoutsFoldToStereo) {
    struct Case {
        std::vector<float> frame;
        float left;
        float right;
    };
    for (const Case& c :
         {Case{{0.4f}, 0.4f, 0.4f}, Case{{0.2f, -0.3f}, 0.2f, -0.3f},
          Case{{0.2f, 0.4f, 0.6f, 0.8f}, 0.4f, 0.6f}, Case{{0.3f, 0.1f, 0.6f}, 0.45f, 0.1f}}) {
        int channels = static_cast<int>(c.frame.size());
        SCOPED_TRACE(channels);
        std::vector<float> samples;
        for (int i = 0; i < 100; ++i) {
            samples.insert(samples.end(), c.frame.begin(), c.frame.end());
        }
        AudioMixer mixer(48000);
        auto id = mixer.addChannel();
        mixer.play(id, makeClip(48000, channels, samples)->data(), false, {});
        std::vector<float> out = render(mixer, 50);
        EXPECT_FLOAT_EQ(out[20], c.left);
        EXPECT_FLOAT_EQ(out[21], c.right);
    }
}

TEST(AudioMixer, GainChangesGlideAndChannelsAddUp) {
    AudioMixer mixer(48000);
    auto a = mixer.addChannel();
    auto b = mixer.addChannel();
    auto ones = makeClip(48000, 1, std::vector<float>(20000, 1.0f))->data();
    mixer.play(a, ones, false, {1.0f, 1.0f});
    mixer.play(b, ones, false, {0.25f, 0.0f});
    render(mixer, 100);
    mixer.setGain(a, {0.5f, 0.0f});
    std::vector<float> out = render(mixer, kGainRampFrames + 10);
    // Left: channel a glides 1 -> 0.5, plus b's 0.25; right: a glides 1 -> 0.
    EXPECT_FLOAT_EQ(out[0], 1.25f);
    EXPECT_NEAR(out[2 * (kGainRampFrames / 2)], 1.0f, 0.01f);
    EXPECT_NEAR(out[2 * (kGainRampFrames / 2) + 1], 0.5f, 0.01f);
    EXPECT_FLOAT_EQ(out[2 * (kGainRampFrames + 5)], 0.75f);
    EXPECT_FLOAT_EQ(out[2 * (kGainRampFrames + 5) + 1], 0.0f);

    mixer.removeChannel(a);
    EXPECT_FALSE(mixer.isPlaying(a));
    out = render(mixer, 10);
    EXPECT_FLOAT_EQ(out[0], 0.25f);
}

}  // namespace
}  // namespace pel::testing

namespace pel::testing {
namespace {

// A recording played as a stream: what arrived, in order, then silence until more arrives;
// a looping one wraps its position, a player a whole buffer behind skips ahead.
TEST(AudioMixer, ARecordingPlaysWhatArrivedAndFollowsItsNewestSamples) {
    auto recording = std::make_shared<MicrophoneRecording>(48000, 1000, true);
    EXPECT_EQ(recording->position(), 0);
    const std::vector<float> first = generate(600, 1, distinct);
    recording->write(first.data(), 600);
    EXPECT_EQ(recording->position(), 600);

    AudioMixer mixer(48000);
    auto id = mixer.addChannel();
    mixer.playStream(id, recording, {});
    std::vector<float> out = render(mixer, 1024);
    for (std::size_t i = 0; i < 600; ++i) {
        ASSERT_EQ(out[2 * i], first[i]) << i;
    }
    EXPECT_TRUE(std::all_of(out.begin() + 2 * 600, out.end(), [](float v) { return v == 0; }));
    EXPECT_TRUE(mixer.isPlaying(id)) << "a stream has no end";

    const std::vector<float> more = generate(
        2500, 1, [](std::int64_t i, int) { return 0.5f - static_cast<float>(i % 50) * 0.01f; });
    recording->write(more.data(), 2500);
    EXPECT_EQ(recording->position(), 100);
    out = render(mixer, 2048);
    // The oldest 1500 of them were overwritten: playing goes on from the 1000 still held.
    const auto played = std::find_if(out.begin(), out.end(), [](float v) { return v != 0; });
    ASSERT_NE(played, out.end());
    const std::size_t start = static_cast<std::size_t>(played - out.begin()) / 2;
    for (std::size_t i = 0; i < 1000 && start + i < out.size() / 2; ++i) {
        ASSERT_EQ(out[2 * (start + i)], more[1500 + i]) << i;
    }

    auto once = std::make_shared<MicrophoneRecording>(48000, 100, false);
    once->write(more.data(), 250);
    EXPECT_EQ(once->position(), 100) << "a recording that does not loop keeps its first frames";
}

}  // namespace
}  // namespace pel::testing
