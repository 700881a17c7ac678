/*
 * Records a microphone and exposes the latest samples its audio source played, and also lets
 * another component hook a handler into an audio source. Initialize picks the device and installs
 * a filter, Record raises a flag, and the per-frame update opens the device, waits for samples and
 * starts playback. The filter copies samples into a mutex-guarded buffer shared with the audio
 * thread, and GetData copies them out on the caller's side.
 */
#include "app/voice/mic_handler.h"

#include <algorithm>

#include "engine/audio/audio_system.h"
#include "engine/core/log.h"
#include "engine/core/object.h"
#include "engine/core/world.h"

namespace pel::app {

MicHandler::~MicHandler() = default;

void MicHandler::onCreate() {
    auto* source = object().addComponent<pel::AudioSource>();
    // Playback must wait for a recording; onUpdate starts it.
    source->playOnCreate = false;
    source_ = source;
}

void MicHandler::Initialize(int sampleCount, int micIndex) {
    const std::vector<pel::MicrophoneDevice> devices = world().service<pel::Microphone>().devices();
    if (devices.empty()) {
        pel::log::warning("Microphone not connected!");
        return;
    }
    const int last = static_cast<int>(devices.size()) - 1;
    // With two devices, index 5 becomes 1 and index -1 becomes 0.
    if (micIndex > last || micIndex < 0) {
        const int used = micIndex < 0 ? 0 : last;
        pel::log::warning("MIC_INDEX:{} are changed to {}.", micIndex, used);
        micIndex = used;
    }
    const pel::MicrophoneDevice& device = devices[static_cast<std::size_t>(micIndex)];
    micName_ = device.name;
    minFreq_ = device.minFrequency;
    maxFreq_ = device.maxFrequency;
    pel::log::info("Use:{}", micName_);
    pel::log::info("MIC_FREQ:{}, {}", minFreq_, maxFreq_);
    // A device reporting up to 48000 is recorded at 44100, one reporting up to 16000 keeps 16000,
    // and one reporting 0 and 0 gets 44100. The log above shows the rates before this change.
    if (maxFreq_ > cMaxFrequency || (minFreq_ == 0 && maxFreq_ == 0)) {
        maxFreq_ = cMaxFrequency;
    }
    // At least one sample, so the buffers are never empty and df has a divisor.
    sampleCount_ = std::max(1, sampleCount);
    data_.assign(static_cast<std::size_t>(sampleCount_), 0.0f);
    // The filter captures this shared pointer and not the component, so the buffer lives as long
    // as either of them holds it.
    auto output = std::make_shared<Output>();
    output->newest.assign(static_cast<std::size_t>(sampleCount_), 0.0f);
    output_ = output;
    if (pel::AudioSource* source = source_.get()) {
        // Keeps the newest samples for GetData, then silences the buffer.
        source->setFilter([output](float* data, int length, int channels) {
            // length counts the floats of all channels together. With stereo data of length 6 and
            // four samples kept, the old ones move left by three and data[0], data[2] and data[4],
            // the first channel, fill the end.
            const int frames = channels > 0 ? length / channels : 0;
            std::lock_guard lock(output->mutex);
            std::vector<float>& newest = output->newest;
            const int kept = std::min<int>(frames, static_cast<int>(newest.size()));
            std::move(newest.begin() + kept, newest.end(), newest.begin());
            for (int i = 0; i < kept; ++i) {
                newest[newest.size() - static_cast<std::size_t>(kept - i)] =
                    data[(frames - kept + i) * channels];
            }
            std::fill(data, data + length, 0.0f);
        });
    }
    isInitialized_ = true;
}

void MicHandler::Record() {
    if (!isInitialized_) {
        pel::log::error("Mic has not been initialized yet!");
        return;
    }
    // Just raises the flag; the device is opened by the next onUpdate.
    isRecording_ = true;
}

void MicHandler::Stop() {
    // Cleared first so that onUpdate does not start the source again. Dropping clip_ makes a later
    // Record open a new recording.
    isRecording_ = false;
    if (pel::AudioSource* source = source_.get()) {
        source->stop();
    }
    if (clip_) {
        world().service<pel::Microphone>().end(micName_);
        clip_ = nullptr;
    }
}

bool MicHandler::isPlaying() const {
    const pel::AudioSource* source = source_.get();
    return source != nullptr && source->isPlaying();
}

void MicHandler::onUpdate() {
    // While the source plays there is nothing to do. If it stops by itself during a recording, the
    // code below starts it again on the same clip.
    if (!isInitialized_ || !isRecording_ || isPlaying()) {
        return;
    }
    if (!clip_) {
        auto started =
            world().service<pel::Microphone>().start(micName_, true, cClipSeconds, maxFreq_);
        if (!started) {
            pel::log::error("MicHandler: {}", started.error().message);
            // Giving up here keeps a failing device from being retried and logged every frame;
            // Record has to be called again.
            isRecording_ = false;
            return;
        }
        clip_ = *started;
    }
    // Playback waits until the recording has moved past its start, checked anew each frame.
    if (clip_->position() > 0) {
        if (pel::AudioSource* source = source_.get()) {
            source->playStream(clip_);
        }
    }
}

const std::vector<float>& MicHandler::GetData() {
    const std::int64_t frame = world().time().frameCount;
    // Calls within one frame return the same copy, so they agree with each other although the
    // audio thread goes on writing. The returned reference shows new contents after a call in a
    // later frame.
    if (output_ && frame != dataFrame_) {
        dataFrame_ = frame;
        std::lock_guard lock(output_->mutex);
        data_ = output_->newest;
    }
    return data_;
}

void AudioFilterReadPassThrough::SetHandler(pel::AudioFilter handler) {
    handler_ = std::move(handler);
    // While disabled the handler is merely stored, and onEnable installs it.
    if (isActiveAndEnabled()) {
        Install();
    }
}

void AudioFilterReadPassThrough::Install() {
    auto* source = object().getComponent<pel::AudioSource>();
    if (source == nullptr) {
        pel::log::warning("AudioFilterReadPassThrough on \"{}\": no audio source", object().name());
        return;
    }
    // A copy for the audio thread: changing the handler installs a new one.
    source->setFilter([handler = handler_](float* data, int length, int channels) {
        if (handler) {
            handler(data, length, channels);
        }
    });
}

void AudioFilterReadPassThrough::onEnable() {
    Install();
}

void AudioFilterReadPassThrough::onDisable() {
    if (auto* source = object().getComponent<pel::AudioSource>()) {
        source->setFilter(nullptr);
    }
}

}  // namespace pel::app
