#include "engine/audio/audio_mixer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pel {

namespace {
constexpr std::int64_t kOpenEnd = std::numeric_limits<std::int64_t>::max();
}  // namespace

// One source's playback. Clip frames are read block by block: each block is filled from the
// clip (wrapping when looping, zero-padded at the end), handed to the filter, then resampled
// linearly to the output rate. "Stream frames" count clip frames from the start of playback,
// so a looping clip keeps counting past its length.
struct AudioMixer::Channel {
    ChannelId id = 0;
    std::shared_ptr<const ClipData> clip;  // for a stream: its layout, without samples
    std::shared_ptr<AudioStream> stream;
    std::shared_ptr<const AudioFilter> filter;
    bool playing = false;
    bool loop = false;
    StereoGain gain;
    StereoGain gainStep;
    StereoGain gainTarget;
    int rampLeft = 0;
    std::vector<float> weightLeft;
    std::vector<float> weightRight;
    std::vector<float> block;
    std::vector<float> carry;  // the last frame of the previous block
    bool hasBlock = false;
    std::int64_t blockStart = 0;
    std::int64_t fillFrame = 0;  // clip frame the next block starts from
    std::int64_t streamEnd = kOpenEnd;
    std::int64_t readFrame = 0;
    double readFraction = 0;

    void start(std::shared_ptr<const ClipData> data, bool looping, StereoGain startGain,
               std::shared_ptr<AudioStream> live = nullptr) {
        clip = std::move(data);
        stream = std::move(live);
        loop = looping;
        gain = startGain;
        gainTarget = startGain;
        rampLeft = 0;
        int channels = clip->channels;
        block.assign(static_cast<std::size_t>(kFilterBlockFrames * channels), 0.0f);
        carry.assign(static_cast<std::size_t>(channels), 0.0f);
        setDownmix(channels);
        hasBlock = false;
        blockStart = -kFilterBlockFrames;
        fillFrame = 0;
        streamEnd = kOpenEnd;
        readFrame = 0;
        readFraction = 0;
        playing = true;
    }

    // Mono goes to both sides, stereo side by side; wider layouts fold even channels to the
    // left and odd ones to the right.
    void setDownmix(int channels) {
        weightLeft.assign(static_cast<std::size_t>(channels), 0.0f);
        weightRight.assign(static_cast<std::size_t>(channels), 0.0f);
        if (channels == 1) {
            weightLeft[0] = weightRight[0] = 1.0f;
            return;
        }
        float left = 1.0f / static_cast<float>((channels + 1) / 2);
        float right = 1.0f / static_cast<float>(channels / 2);
        for (int c = 0; c < channels; ++c) {
            (c % 2 == 0 ? weightLeft : weightRight)[static_cast<std::size_t>(c)] =
                c % 2 == 0 ? left : right;
        }
    }

    void setGain(StereoGain next) {
        gainTarget = next;
        gainStep = {(next.left - gain.left) / kGainRampFrames,
                    (next.right - gain.right) / kGainRampFrames};
        rampLeft = kGainRampFrames;
    }

    void fillNext() {
        int channels = clip->channels;
        if (hasBlock) {
            std::copy_n(block.end() - channels, channels, carry.begin());
        }
        hasBlock = true;
        blockStart += kFilterBlockFrames;
        if (stream) {
            stream->read(block.data(), kFilterBlockFrames);
            if (filter && *filter) {
                (*filter)(block.data(), kFilterBlockFrames * channels, channels);
            }
            return;
        }
        std::int64_t clipFrames = clip->frames;
        int written = 0;
        for (;;) {
            if (fillFrame >= clipFrames && loop && clipFrames > 0) {
                fillFrame = 0;
            }
            if (written == kFilterBlockFrames || fillFrame >= clipFrames) {
                break;
            }
            int n = static_cast<int>(
                std::min<std::int64_t>(kFilterBlockFrames - written, clipFrames - fillFrame));
            std::copy_n(clip->samples.begin() + fillFrame * channels, n * channels,
                        block.begin() + written * channels);
            written += n;
            fillFrame += n;
        }
        if (fillFrame >= clipFrames) {
            streamEnd = blockStart + written;
        }
        std::fill(block.begin() + written * channels, block.end(), 0.0f);
        if (filter && *filter) {
            (*filter)(block.data(), kFilterBlockFrames * channels, channels);
        }
    }

    // Valid for stream frames from blockStart - 1 on; silence past the end.
    float sampleAt(std::int64_t frame, int c) const {
        if (frame >= streamEnd) {
            return 0.0f;
        }
        if (frame < blockStart) {
            return carry[static_cast<std::size_t>(c)];
        }
        return block[static_cast<std::size_t>((frame - blockStart) * clip->channels + c)];
    }

    void mix(float* out, int frames, int outputRate) {
        if (!playing) {
            return;
        }
        const double step = static_cast<double>(clip->sampleRate) / outputRate;
        const int channels = clip->channels;
        for (int i = 0; i < frames && readFrame < streamEnd; ++i) {
            while (readFrame + 1 >= blockStart + kFilterBlockFrames &&
                   streamEnd > blockStart + kFilterBlockFrames) {
                fillNext();
            }
            if (readFrame >= streamEnd) {
                break;
            }
            const float t = static_cast<float>(readFraction);
            float left = 0;
            float right = 0;
            // Both frames inside the block and the clip: read the block directly.
            const bool inside = readFrame >= blockStart && readFrame + 1 < streamEnd &&
                                readFrame + 1 < blockStart + kFilterBlockFrames;
            const float* here =
                inside ? &block[static_cast<std::size_t>((readFrame - blockStart) * channels)]
                       : nullptr;
            for (int c = 0; c < channels; ++c) {
                float a = inside ? here[c] : sampleAt(readFrame, c);
                float b = inside ? here[channels + c] : sampleAt(readFrame + 1, c);
                float v = a + (b - a) * t;
                left += weightLeft[static_cast<std::size_t>(c)] * v;
                right += weightRight[static_cast<std::size_t>(c)] * v;
            }
            out[2 * i] += gain.left * left;
            out[2 * i + 1] += gain.right * right;
            if (rampLeft > 0) {
                gain.left += gainStep.left;
                gain.right += gainStep.right;
                if (--rampLeft == 0) {
                    gain = gainTarget;
                }
            }
            readFraction += step;
            auto whole = static_cast<std::int64_t>(readFraction);
            readFrame += whole;
            readFraction -= static_cast<double>(whole);
        }
        if (readFrame >= streamEnd) {
            playing = false;
        }
    }
};

AudioMixer::AudioMixer(int outputRate) : mOutputRate(std::max(1, outputRate)) {}

AudioMixer::~AudioMixer() = default;

int AudioMixer::outputRate() const {
    std::lock_guard lock(mMutex);
    return mOutputRate;
}

void AudioMixer::setOutputRate(int rate) {
    std::lock_guard lock(mMutex);
    mOutputRate = std::max(1, rate);
}

AudioMixer::ChannelId AudioMixer::addChannel() {
    auto channel = std::make_unique<Channel>();
    std::lock_guard lock(mMutex);
    channel->id = mNextId++;
    ChannelId id = channel->id;
    mChannels.push_back(std::move(channel));
    return id;
}

void AudioMixer::removeChannel(ChannelId id) {
    std::unique_ptr<Channel> removed;
    {
        std::lock_guard lock(mMutex);
        auto it = std::lower_bound(mChannels.begin(), mChannels.end(), id,
                                   [](const auto& c, ChannelId key) { return c->id < key; });
        if (it == mChannels.end() || (*it)->id != id) {
            return;
        }
        removed = std::move(*it);
        mChannels.erase(it);
    }
    // The clip and filter are released outside the lock.
}

AudioMixer::Channel* AudioMixer::find(ChannelId id) const {
    auto it = std::lower_bound(mChannels.begin(), mChannels.end(), id,
                               [](const auto& c, ChannelId key) { return c->id < key; });
    return it != mChannels.end() && (*it)->id == id ? it->get() : nullptr;
}

void AudioMixer::play(ChannelId id, std::shared_ptr<const ClipData> clip, bool loop,
                      StereoGain gain) {
    if (!clip) {
        return;
    }
    // What played is released outside the lock.
    std::shared_ptr<const ClipData> previous;
    std::shared_ptr<AudioStream> previousStream;
    std::lock_guard lock(mMutex);
    if (Channel* channel = find(id)) {
        previous = std::move(channel->clip);
        previousStream = std::move(channel->stream);
        channel->start(std::move(clip), loop, gain);
    }
}

void AudioMixer::playStream(ChannelId id, std::shared_ptr<AudioStream> stream, StereoGain gain) {
    if (!stream || stream->channels() < 1 || stream->channels() > kMaxClipChannels ||
        stream->sampleRate() < 1 || stream->sampleRate() > kMaxClipSampleRate) {
        return;
    }
    auto layout = std::make_shared<ClipData>();
    layout->sampleRate = stream->sampleRate();
    layout->channels = stream->channels();
    std::shared_ptr<const ClipData> previous;
    std::shared_ptr<AudioStream> previousStream;
    std::lock_guard lock(mMutex);
    if (Channel* channel = find(id)) {
        previous = std::move(channel->clip);
        previousStream = std::move(channel->stream);
        channel->start(std::move(layout), false, gain, std::move(stream));
    }
}

void AudioMixer::stop(ChannelId id) {
    std::lock_guard lock(mMutex);
    if (Channel* channel = find(id)) {
        channel->playing = false;
    }
}

bool AudioMixer::isPlaying(ChannelId id) const {
    std::lock_guard lock(mMutex);
    Channel* channel = find(id);
    return channel != nullptr && channel->playing;
}

void AudioMixer::setLoop(ChannelId id, bool loop) {
    std::lock_guard lock(mMutex);
    if (Channel* channel = find(id)) {
        channel->loop = loop;
    }
}

void AudioMixer::setGain(ChannelId id, StereoGain gain) {
    std::lock_guard lock(mMutex);
    if (Channel* channel = find(id)) {
        if (channel->gainTarget.left != gain.left || channel->gainTarget.right != gain.right) {
            channel->setGain(gain);
        }
    }
}

void AudioMixer::setFilter(ChannelId id, std::shared_ptr<const AudioFilter> filter) {
    std::shared_ptr<const AudioFilter> previous;
    std::lock_guard lock(mMutex);
    if (Channel* channel = find(id)) {
        previous = std::exchange(channel->filter, std::move(filter));
    }
}

void AudioMixer::render(float* out, int frames) {
    std::fill(out, out + 2 * static_cast<std::ptrdiff_t>(std::max(0, frames)), 0.0f);
    std::lock_guard lock(mMutex);
    for (const auto& channel : mChannels) {
        channel->mix(out, frames, mOutputRate);
    }
}

}  // namespace pel
