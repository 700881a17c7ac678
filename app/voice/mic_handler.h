#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/audio/audio_source.h"
#include "engine/audio/microphone.h"
#include "engine/core/component.h"
#include "engine/core/handle.h"

namespace pel::app {

// Analyses a microphone instead of a clip: it records the device into a looping 10-second
// buffer at the device's highest rate, plays that through its own audio source and silences
// the source in its filter, so the voice is measured but not heard. GetData gives the newest
// samples the source played.
class MicHandler : public pel::Component {
public:
    static constexpr int cDefaultSampleCount = 1024;
    static constexpr int cClipSeconds = 10;
    // The highest rate used, and the one used when a device does not say.
    static constexpr int cMaxFrequency = 44100;

    ~MicHandler() override;

    // Takes device `micIndex` (the last one when there are fewer) with buffers of
    // `sampleCount`; without a microphone it stays uninitialised.
    void Initialize(int sampleCount = cDefaultSampleCount, int micIndex = 0);
    // Starts recording once the handler is initialised.
    void Record();
    // Stops the source and ends the recording.
    void Stop();
    // The newest sampleCount samples the source played, read at most once per frame.
    const std::vector<float>& GetData();

    bool isInitialized() const { return isInitialized_; }
    bool isRecording() const { return isRecording_; }
    bool isPlaying() const;
    const std::string& micName() const { return micName_; }
    int minFreq() const { return minFreq_; }
    int maxFreq() const { return maxFreq_; }
    int sampleCount() const { return sampleCount_; }
    // Hz per spectrum bin: the rate over sampleCount, in whole hertz.
    int df() const { return sampleCount_ > 0 ? maxFreq_ / sampleCount_ : 0; }

    void onCreate() override;
    void onUpdate() override;

private:
    // The samples the source's filter saw last, before it silenced them; shared with the
    // audio thread.
    struct Output {
        std::mutex mutex;
        std::vector<float> newest;  // sampleCount samples, oldest first
    };

    pel::Ref<pel::AudioSource> source_;
    std::shared_ptr<pel::MicrophoneRecording> clip_;
    std::shared_ptr<Output> output_;
    std::vector<float> data_;
    std::int64_t dataFrame_ = -1;
    std::string micName_;
    int sampleCount_ = cDefaultSampleCount;
    int minFreq_ = 0;
    int maxFreq_ = 0;
    bool isInitialized_ = false;
    bool isRecording_ = false;
};

// Hands every audio buffer of its object's audio source, with its channel count, to a handler
// on the audio thread; the handler does nothing until one is set.
class AudioFilterReadPassThrough : public pel::Component {
public:
    // Takes effect from the next buffer.
    void SetHandler(pel::AudioFilter handler);

    void onEnable() override;
    void onDisable() override;

private:
    void Install();

    pel::AudioFilter handler_;
};

}  // namespace pel::app
