#include "engine/audio/audio_source.h"

#include <nlohmann/json.hpp>

#include "engine/assets/bundle_assets.h"
#include "engine/audio/audio_system.h"
#include "engine/core/log.h"
#include "engine/core/object.h"

namespace pel {

AudioSource::~AudioSource() {
    // A world torn down without hooks still has this source registered.
    leaveSystem();
}

void AudioSource::setClip(std::shared_ptr<AudioClip> clip) {
    stop();
    mClip = std::move(clip);
}

SpatialSettings AudioSource::spatialSettings() const {
    return {volume, spatialBlend, spread, minDistance, maxDistance};
}

void AudioSource::play() {
    if (mSystem == nullptr) {
        log::warning("Cannot play the disabled audio source on \"{}\"", object().name());
        return;
    }
    stop();
    if (!mClip) {
        log::warning("The audio source on \"{}\" has no clip to play", object().name());
        return;
    }
    switch (mClip->loadState()) {
        case ClipLoadState::Ready:
            start(mSystem->listenerPose());
            break;
        case ClipLoadState::Loading:
            mWaitingForClip = true;
            break;
        case ClipLoadState::Failed:
            log::warning("Cannot play \"{}\" on \"{}\": {}", mClip->name(), object().name(),
                         mClip->error());
            break;
    }
}

void AudioSource::playStream(std::shared_ptr<AudioStream> stream) {
    if (mSystem == nullptr) {
        log::warning("Cannot play the disabled audio source on \"{}\"", object().name());
        return;
    }
    stop();
    mSystem->mixer().playStream(
        mChannel, std::move(stream),
        spatialGain(spatialSettings(), transform().position(), mSystem->listenerPose()));
}

void AudioSource::start(const ListenerPose& listener) {
    mWaitingForClip = false;
    mSystem->mixer().play(mChannel, mClip->data(), loop,
                          spatialGain(spatialSettings(), transform().position(), listener));
}

void AudioSource::stop() {
    mWaitingForClip = false;
    if (mSystem != nullptr) {
        mSystem->mixer().stop(mChannel);
    }
}

bool AudioSource::isPlaying() const {
    return mWaitingForClip || (mSystem != nullptr && mSystem->mixer().isPlaying(mChannel));
}

void AudioSource::setFilter(AudioFilter filter) {
    mFilter = filter ? std::make_shared<const AudioFilter>(std::move(filter)) : nullptr;
    if (mSystem != nullptr) {
        mSystem->mixer().setFilter(mChannel, mFilter);
    }
}

void AudioSource::sync(const ListenerPose& listener) {
    if (mWaitingForClip) {
        switch (mClip->loadState()) {
            case ClipLoadState::Ready:
                start(listener);
                return;
            case ClipLoadState::Loading:
                return;
            case ClipLoadState::Failed:
                mWaitingForClip = false;
                log::warning("Cannot play \"{}\" on \"{}\": {}", mClip->name(), object().name(),
                             mClip->error());
                return;
        }
    }
    AudioMixer& mixer = mSystem->mixer();
    if (mixer.isPlaying(mChannel)) {
        mixer.setLoop(mChannel, loop);
        mixer.setGain(mChannel, spatialGain(spatialSettings(), transform().position(), listener));
    }
}

void AudioSource::onEnable() {
    mSystem = &world().service<AudioSystem>();
    mSystem->addSource(*this);
    if (playOnCreate && mClip) {
        play();
    }
}

void AudioSource::onDisable() {
    leaveSystem();
}

void AudioSource::leaveSystem() {
    mWaitingForClip = false;
    if (mSystem != nullptr) {
        mSystem->removeSource(*this);
        mSystem = nullptr;
    }
}

AudioListener::~AudioListener() {
    if (mSystem != nullptr) {
        mSystem->removeListener(*this);
    }
}

void AudioListener::onEnable() {
    mSystem = &world().service<AudioSystem>();
    mSystem->addListener(*this);
}

void AudioListener::onDisable() {
    if (mSystem != nullptr) {
        mSystem->removeListener(*this);
        mSystem = nullptr;
    }
}

Result<void> FieldTraits<std::shared_ptr<AudioClip>>::read(std::shared_ptr<AudioClip>& out,
                                                           const nlohmann::json& value,
                                                           LoadContext& context) {
    out = nullptr;
    if (value.is_null()) {
        return {};
    }
    if (context.assets() == nullptr) {
        return Error{"an audio clip can only be named in a template of a bundle"};
    }
    AssetRef<AudioClip> clip;
    if (auto r = FieldTraits<AssetRef<AudioClip>>::read(clip, value, context); !r) {
        return r;
    }
    out = std::move(clip.value);
    return {};
}

void registerAudioComponents() {
    assets::BundleAssets::addType<AudioClip>(
        assets::AssetKind::Audio,
        [](assets::BundleAssets&, const assets::Bundle&, const assets::Asset& asset,
           std::string_view, MemoryBudget& budget) -> Result<std::shared_ptr<const void>> {
            auto clip = AudioClip::decode(asset.name(), asset.bytes());
            if (!clip) {
                return clip.error();
            }
            // The decoder's own sample limit bounds the decoding; the samples kept count towards
            // the bundle's budget like any other asset's memory.
            if (auto kept = budget.reserve((*clip)->samples().size(), sizeof(float),
                                           "the audio clip's samples");
                !kept) {
                return kept.error();
            }
            return std::shared_ptr<const void>(*clip);
        });
    ComponentRegistry& registry = ComponentRegistry::global();
    registry.add<AudioSource>("AudioSource")
        .field("clip", &AudioSource::mClip)
        .field("loop", &AudioSource::loop)
        .field("volume", &AudioSource::volume)
        .field("playOnCreate", &AudioSource::playOnCreate)
        .field("spatialBlend", &AudioSource::spatialBlend)
        .field("spread", &AudioSource::spread)
        .field("minDistance", &AudioSource::minDistance)
        .field("maxDistance", &AudioSource::maxDistance)
        .operation("Play", &AudioSource::play)
        .operation("Stop", &AudioSource::stop);
    registry.add<AudioListener>("AudioListener");
}

}  // namespace pel
