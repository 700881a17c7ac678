#include "engine/audio/microphone.h"

#include <SDL.h>

#include <algorithm>

namespace pel {

MicrophoneRecording::MicrophoneRecording(int sampleRate, std::int64_t frames, bool loop)
    : mSampleRate(std::max(1, sampleRate)),
      mLoop(loop),
      mBuffer(static_cast<std::size_t>(std::max<std::int64_t>(1, frames)), 0.0f) {}

void MicrophoneRecording::write(const float* samples, int count) {
    std::lock_guard lock(mMutex);
    const auto size = static_cast<std::int64_t>(mBuffer.size());
    for (int i = 0; i < count; ++i) {
        if (!mLoop && mWritten >= size) {
            return;
        }
        mBuffer[static_cast<std::size_t>(mWritten % size)] = samples[i];
        ++mWritten;
    }
}

std::int64_t MicrophoneRecording::position() const {
    std::lock_guard lock(mMutex);
    const auto size = static_cast<std::int64_t>(mBuffer.size());
    return mLoop ? mWritten % size : std::min(mWritten, size);
}

void MicrophoneRecording::read(float* out, int frames) {
    std::lock_guard lock(mMutex);
    const auto size = static_cast<std::int64_t>(mBuffer.size());
    // A player that fell a whole buffer behind skips to what is still held.
    mPlayed = std::max(mPlayed, mWritten - size);
    int i = 0;
    for (; i < frames && mPlayed < mWritten; ++i, ++mPlayed) {
        out[i] = mBuffer[static_cast<std::size_t>(mPlayed % size)];
    }
    std::fill(out + i, out + frames, 0.0f);
}

Microphone::~Microphone() {
    // Deliveries stop before their recordings go.
    mActive.clear();
}

void Microphone::setBackend(std::unique_ptr<MicrophoneBackend> backend) {
    mActive.clear();
    mBackend = std::move(backend);
}

MicrophoneBackend& Microphone::backend() {
    if (!mBackend) {
        mBackend = makeSdlMicrophones();
    }
    return *mBackend;
}

std::vector<MicrophoneDevice> Microphone::devices() {
    return backend().devices();
}

Result<std::shared_ptr<MicrophoneRecording>> Microphone::start(const std::string& device, bool loop,
                                                               int seconds, int frequency) {
    end(device);
    if (seconds <= 0 || frequency <= 0 || frequency > kMaxClipSampleRate) {
        return Error{"cannot record " + std::to_string(seconds) + " s at " +
                     std::to_string(frequency) + " Hz"};
    }
    auto recording = std::make_shared<MicrophoneRecording>(
        frequency, static_cast<std::int64_t>(seconds) * frequency, loop);
    auto capture = backend().open(device, frequency, [recording](const float* samples, int count) {
        recording->write(samples, count);
    });
    if (!capture) {
        return capture.error();
    }
    mActive[device] = {recording, std::move(*capture)};
    return recording;
}

void Microphone::end(const std::string& device) {
    mActive.erase(device);
}

bool Microphone::isRecording(const std::string& device) const {
    return mActive.count(device) != 0;
}

namespace {

class SdlCapture : public MicrophoneCapture {
public:
    explicit SdlCapture(std::function<void(const float*, int)> deliver)
        : mDeliver(std::move(deliver)) {}
    ~SdlCapture() override {
        if (mDevice != 0) {
            SDL_CloseAudioDevice(mDevice);
        }
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    static void callback(void* user, Uint8* stream, int bytes) {
        auto* self = static_cast<SdlCapture*>(user);
        self->mDeliver(reinterpret_cast<const float*>(stream),
                       bytes / static_cast<int>(sizeof(float)));
    }
    SDL_AudioDeviceID mDevice = 0;

private:
    std::function<void(const float*, int)> mDeliver;
};

class SdlMicrophones : public MicrophoneBackend {
public:
    std::vector<MicrophoneDevice> devices() override {
        std::vector<MicrophoneDevice> out;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            return out;
        }
        const int count = SDL_GetNumAudioDevices(1);
        for (int i = 0; i < count; ++i) {
            const char* name = SDL_GetAudioDeviceName(i, 1);
            SDL_AudioSpec spec{};
            const int frequency = SDL_GetAudioDeviceSpec(i, 1, &spec) == 0 ? spec.freq : 0;
            out.push_back({name != nullptr ? name : "", frequency, frequency});
        }
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return out;
    }

    Result<std::unique_ptr<MicrophoneCapture>> open(
        const std::string& device, int frequency,
        std::function<void(const float*, int)> deliver) override {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            return Error{std::string("cannot start SDL audio: ") + SDL_GetError()};
        }
        auto capture = std::make_unique<SdlCapture>(std::move(deliver));
        SDL_AudioSpec want{};
        want.freq = frequency;
        want.format = AUDIO_F32SYS;
        want.channels = 1;
        want.samples = 1024;
        want.callback = &SdlCapture::callback;
        want.userdata = capture.get();
        SDL_AudioSpec have{};
        // SDL converts to the layout asked for.
        capture->mDevice = SDL_OpenAudioDevice(device.c_str(), 1, &want, &have, 0);
        if (capture->mDevice == 0) {
            return Error{"cannot open the microphone \"" + device + "\": " + SDL_GetError()};
        }
        SDL_PauseAudioDevice(capture->mDevice, 0);
        return std::unique_ptr<MicrophoneCapture>(std::move(capture));
    }
};

}  // namespace

std::unique_ptr<MicrophoneBackend> makeSdlMicrophones() {
    return std::make_unique<SdlMicrophones>();
}

}  // namespace pel
