#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/audio/audio_clip.h"

namespace pel {

// Called on the audio thread with `length` interleaved samples (frames * channels) of a
// source's own signal, at the clip's rate and channel layout, before resampling, gain and
// panning. It may edit them in place. It must not call back into the audio engine.
using AudioFilter = std::function<void(float* data, int length, int channels)>;

// Filters see whole blocks of this many clip frames; the block holding a clip's end is
// padded with zeros.
inline constexpr int kFilterBlockFrames = 1024;
// Gain changes of a playing channel glide over this many output frames (no clicks).
inline constexpr int kGainRampFrames = 256;

// A live signal (a microphone) that a channel plays as it arrives, with no end. read runs on
// the audio thread under the mixer's lock and must fill all `frames` frames (silence for what
// has not arrived); sampleRate and channels stay fixed.
class AudioStream {
public:
    virtual ~AudioStream() = default;
    virtual int sampleRate() const = 0;
    virtual int channels() const = 0;
    virtual void read(float* out, int frames) = 0;
};

struct StereoGain {
    float left = 1;
    float right = 1;
};

// Mixes channels (one per audio source) to interleaved stereo at the output rate. Every call
// takes the mixer's lock, so main-thread changes never overlap a render on the audio thread.
class AudioMixer {
public:
    using ChannelId = std::uint32_t;

    explicit AudioMixer(int outputRate);
    ~AudioMixer();
    AudioMixer(const AudioMixer&) = delete;
    AudioMixer& operator=(const AudioMixer&) = delete;

    int outputRate() const;
    void setOutputRate(int rate);

    ChannelId addChannel();
    void removeChannel(ChannelId id);

    // Starts the clip from its beginning (restarting whatever played); the gain applies at once.
    void play(ChannelId id, std::shared_ptr<const ClipData> clip, bool loop, StereoGain gain);
    // Plays a stream until stop, through the channel's filter like a clip.
    void playStream(ChannelId id, std::shared_ptr<AudioStream> stream, StereoGain gain);
    void stop(ChannelId id);
    // True from play until the clip's last frame has been mixed, or until stop.
    bool isPlaying(ChannelId id) const;
    // Takes effect from the next filter block.
    void setLoop(ChannelId id, bool loop);
    void setGain(ChannelId id, StereoGain gain);
    void setFilter(ChannelId id, std::shared_ptr<const AudioFilter> filter);

    // Writes `frames` stereo frames (2 * frames floats), replacing what `out` held.
    void render(float* out, int frames);

private:
    struct Channel;
    Channel* find(ChannelId id) const;

    mutable std::mutex mMutex;
    int mOutputRate;
    ChannelId mNextId = 1;
    // Sorted by id, so channels mix in the same order in every run.
    std::vector<std::unique_ptr<Channel>> mChannels;
};

}  // namespace pel
