#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/voice/lpc_formants.h"
#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_source.h"
#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/math/math.h"

namespace pel::app {

// Callbacks of one kind, called in the order they were added.
template <class... A>
class LipSyncEvent {
public:
    using Callback = std::function<void(A...)>;
    using Id = std::uint64_t;

    Id add(Callback callback) {
        mCallbacks.emplace_back(mNextId, std::move(callback));
        return mNextId++;
    }
    void remove(Id id) {
        std::erase_if(mCallbacks, [id](const auto& entry) { return entry.first == id; });
    }
    int count() const { return static_cast<int>(mCallbacks.size()); }
    void invoke(A... values) const {
        // A copy: a callback may add or remove callbacks.
        const auto callbacks = mCallbacks;
        for (const auto& entry : callbacks) {
            entry.second(values...);
        }
    }

private:
    std::vector<std::pair<Id, Callback>> mCallbacks;
    Id mNextId = 1;
};

// Plays a voice clip through a 3D audio source on its object and follows the mouth: the
// source's filter measures every audio buffer on the audio thread (loudness and the vowel of
// its first two LPC formants), and a fixed step releases those estimates in playback time
// through OnTalkUpdate. Figures use it through PomuchanLipSync.
//
// Everything but the filter runs on the frame thread. Each Play hands the audio thread a tap
// of its own, holding a copy of the analysis settings and the queues, so settings changed
// while a clip plays, and estimates of an earlier clip, never mix into the current one.
class LipSyncCore : public pel::Component {
public:
    enum Vowel : int { A = 0, I = 1, U = 2, E = 3, O = 4 };

    static constexpr int meiLpcOrder = 36;
    static constexpr int meiSampleNum = 376;
    static constexpr float aCenterMeiF1 = 853;
    static constexpr float aCenterMeiF2 = 2183;
    static constexpr float iCenterMeiF1 = 416;
    static constexpr float iCenterMeiF2 = 2656;
    static constexpr float uCenterMeiF1 = 423;
    static constexpr float uCenterMeiF2 = 2078;
    static constexpr float eCenterMeiF1 = 550;
    static constexpr float eCenterMeiF2 = 2053;
    static constexpr float oCenterMeiF1 = 696;
    static constexpr float oCenterMeiF2 = 3660;
    // The talking state ended: the mouth closes this long after.
    static constexpr float cResetMorphDelay = 0.2f;

    ~LipSyncCore() override;

    // ---- settings (the figure content may override them) ----
    pel::Ref<pel::Object> playingPosition;
    std::shared_ptr<pel::AudioClip> audioClip;
    int lpcOrder = meiLpcOrder;
    int sampleNum = meiSampleNum;
    float aCenterF1 = aCenterMeiF1;
    float aCenterF2 = aCenterMeiF2;
    float iCenterF1 = iCenterMeiF1;
    float iCenterF2 = iCenterMeiF2;
    float uCenterF1 = uCenterMeiF1;
    float uCenterF2 = uCenterMeiF2;
    float eCenterF1 = eCenterMeiF1;
    float eCenterF2 = eCenterMeiF2;
    float oCenterF1 = oCenterMeiF1;
    float oCenterF2 = oCenterMeiF2;
    bool is3dSound = true;
    float minVolume = 1e-05f;
    float normalizedVolume = 1e-04f;
    float delayTime = 0.1f;
    std::vector<std::string> morphNames{"あ", "い", "う", "え", "お"};
    std::vector<float> morphWeights{1, 1, 1, 1, 1};
    float morphSpeed = 0.1f;
    float maxMorphWeight = 1.2f;
    float morphDampingRate = 0;

    LipSyncEvent<> OnTalkStart;
    LipSyncEvent<const std::string&, float> OnTalkUpdate;
    LipSyncEvent<> OnTalkEnd;

    // The last estimate released by the fixed step.
    std::string vowel;
    float volume = 0;

    // ---- playback ----
    // Ignored with "Now talking!" while a clip plays; a clip that is missing, not loaded or
    // empty is refused with an error.
    void Play(std::shared_ptr<pel::AudioClip> clip);
    // "file://" + a device path (loaded on a worker), or a clip of the app's resources.
    void Play(const std::string& path);
    // Plays audioClip.
    void Play();
    void Stop();
    // The audio source is playing.
    bool isPlaying() const;
    // Set by Play, cleared by Stop or once the clip's end has been handed to the mixer.
    bool isTalking() const;
    void Talk(const std::string& word);

    // ---- analysis on the frame thread ----
    // Sets one vowel's formant centres to the mean formants of the clip's loud frames. A
    // clip without a loud frame, or a vowel outside 0..4, changes nothing.
    void Callibration(const std::shared_ptr<pel::AudioClip>& clip, int vowelIndex);
    float GetVolume(std::span<const float> input) const;
    // (F1 bin, F2 bin).
    pel::Vec2 GetFormantIndices(std::span<const float> input);
    // The morph name of the nearest vowel, at the current clip's Hz per bin.
    std::string GetVowel(std::span<const float> input);
    // OnTalkUpdate(name, 0) for every morph name.
    void ResetMorph();

    pel::AudioSource* audioSource() const { return audio_.get(); }
    const std::shared_ptr<pel::AudioClip>& playClip() const { return playClip_; }
    // Hz per spectrum bin and seconds per analysis frame of the current clip.
    float hzPerBin() const { return df_; }
    float updateMouthTime() const { return updateMouthTime_; }
    int delayCount() const { return delayCnt_; }

    void onCreate() override;
    void onUpdate() override;
    void onFixedUpdate() override;

protected:
    // Called at the end of creation.
    virtual void Initialize() = 0;

private:
    struct Tap;
    struct Estimate {
        std::string vowel;
        float volume = 0;
        int length = 0;
    };

    void PlayClip(std::shared_ptr<pel::AudioClip> clip, bool spatial);
    // sampleNum is a frame length the analysis takes; logs why not.
    bool CanAnalyse() const;
    pel::Routine CoPlayFile(std::string url);
    std::vector<pel::Vec2> Centres() const;
    bool NextEstimate(Estimate& out);

    std::shared_ptr<pel::AudioClip> playClip_;
    pel::Ref<pel::AudioSource> audio_;
    std::shared_ptr<Tap> tap_;
    std::int64_t samples_ = 0;
    float df_ = 0;
    bool isPreTalking_ = false;
    float updateMouthTime_ = 0;
    float nextUpdateTime_ = 0;
    float totalDeltaTime_ = 0;
    int delayCnt_ = 0;
    LpcFormantAnalyzer mAnalyzer;
};

}  // namespace pel::app
