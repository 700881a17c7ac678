#pragma once

#include <memory>

#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_mixer.h"
#include "engine/audio/spatial.h"
#include "engine/core/component.h"
#include "engine/core/component_registry.h"

namespace pel {

class AudioSystem;

// Plays one clip at a time on the world's audio system. The fields take effect at once on
// play and otherwise at the end of the frame in which they change.
class AudioSource : public Component {
public:
    bool loop = false;
    float volume = 1;
    // Plays the clip whenever the source becomes active and enabled (first at creation).
    bool playOnCreate = true;
    float spatialBlend = 0;
    float spread = 0;
    float minDistance = 1;
    float maxDistance = 500;

    ~AudioSource() override;

    const std::shared_ptr<AudioClip>& clip() const { return mClip; }
    // Stops what was playing.
    void setClip(std::shared_ptr<AudioClip> clip);

    // Starts the clip from its beginning, cutting off what played. A clip still loading
    // starts once it is ready; isPlaying is true meanwhile.
    void play();
    // Plays a live stream (a microphone recording) instead of the clip, until stop.
    void playStream(std::shared_ptr<AudioStream> stream);
    void stop();
    // True as soon as play returns, false once the clip's last frame has been mixed or after
    // stop.
    bool isPlaying() const;

    // Runs on the audio thread (see AudioFilter); null removes it.
    void setFilter(AudioFilter filter);

    SpatialSettings spatialSettings() const;

    void onEnable() override;
    void onDisable() override;

private:
    friend class AudioSystem;
    friend void registerAudioComponents();

    // Once per frame from the audio system: starts a clip that finished loading, passes on
    // loop and gain changes.
    void sync(const ListenerPose& listener);
    void start(const ListenerPose& listener);
    void leaveSystem();

    std::shared_ptr<AudioClip> mClip;
    std::shared_ptr<const AudioFilter> mFilter;
    AudioSystem* mSystem = nullptr;
    AudioMixer::ChannelId mChannel = 0;
    bool mWaitingForClip = false;
};

// Where 3D sound is heard from. Without one, the active object tagged "MainCamera" listens;
// without that either, the world origin facing +Z.
class AudioListener : public Component {
public:
    ~AudioListener() override;
    void onEnable() override;
    void onDisable() override;

private:
    AudioSystem* mSystem = nullptr;
};

// Registers AudioSource and AudioListener with the component registry.
void registerAudioComponents();

// Clip fields hold clips made in code, or in a template of a bundle name an audio asset;
// null leaves them empty.
template <>
struct FieldTraits<std::shared_ptr<AudioClip>> : PlainCopy<std::shared_ptr<AudioClip>> {
    static Result<void> read(std::shared_ptr<AudioClip>& out, const nlohmann::json& value,
                             LoadContext& context);
};

}  // namespace pel
