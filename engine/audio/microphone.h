#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/audio/audio_mixer.h"
#include "engine/core/result.h"

namespace pel {

class World;

// A capture device as the system lists it; a frequency of 0 means the device does not say.
struct MicrophoneDevice {
    std::string name;
    int minFrequency = 0;
    int maxFrequency = 0;
};

// What a microphone records: a buffer of `frames` mono samples that the capture thread fills,
// from the start again when it loops, and that a source plays as a stream, following the
// newest samples (silence while none are new).
class MicrophoneRecording : public AudioStream {
public:
    MicrophoneRecording(int sampleRate, std::int64_t frames, bool loop);

    int sampleRate() const override { return mSampleRate; }
    int channels() const override { return 1; }
    std::int64_t frames() const { return static_cast<std::int64_t>(mBuffer.size()); }
    // The capture thread's delivery. A recording that does not loop keeps its first frames.
    void write(const float* samples, int count);
    // Where the next sample goes in the buffer: 0 until the first samples arrive.
    std::int64_t position() const;
    void read(float* out, int frames) override;

private:
    mutable std::mutex mMutex;
    const int mSampleRate;
    const bool mLoop;
    std::vector<float> mBuffer;
    std::int64_t mWritten = 0;  // samples delivered in all
    std::int64_t mPlayed = 0;   // samples handed to the mixer in all
};

// An open capture device; closing it (destroying) stops the deliveries.
class MicrophoneCapture {
public:
    virtual ~MicrophoneCapture() = default;
};

// The capture side of the platform: its devices, and a device's samples delivered on a thread
// of the backend's own.
class MicrophoneBackend {
public:
    virtual ~MicrophoneBackend() = default;
    virtual std::vector<MicrophoneDevice> devices() = 0;
    virtual Result<std::unique_ptr<MicrophoneCapture>> open(
        const std::string& device, int frequency,
        std::function<void(const float* samples, int count)> deliver) = 0;
};

// SDL's capture devices, mono floats.
std::unique_ptr<MicrophoneBackend> makeSdlMicrophones();

// The world's microphones (world.service<Microphone>()), SDL's unless a backend is set.
class Microphone {
public:
    explicit Microphone(World&) {}
    ~Microphone();
    Microphone(const Microphone&) = delete;
    Microphone& operator=(const Microphone&) = delete;

    // Ends every recording first.
    void setBackend(std::unique_ptr<MicrophoneBackend> backend);
    std::vector<MicrophoneDevice> devices();
    // Records the device into a new buffer of `seconds` at `frequency`, ending a recording of
    // the same device first.
    Result<std::shared_ptr<MicrophoneRecording>> start(const std::string& device, bool loop,
                                                       int seconds, int frequency);
    // Stops the device's deliveries; its recording keeps what it holds.
    void end(const std::string& device);
    bool isRecording(const std::string& device) const;

private:
    MicrophoneBackend& backend();

    struct Active {
        std::shared_ptr<MicrophoneRecording> recording;
        std::unique_ptr<MicrophoneCapture> capture;
    };
    std::unique_ptr<MicrophoneBackend> mBackend;
    std::map<std::string, Active> mActive;
};

}  // namespace pel
