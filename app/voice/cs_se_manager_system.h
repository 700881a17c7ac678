#pragma once

#include <array>
#include <memory>
#include <string>

#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_source.h"
#include "engine/core/component.h"
#include "engine/core/handle.h"

namespace pel::app {

// One system sound: its clip in the app's resources and how long to wait before playing it.
class CsSoundInfo {
public:
    std::string mStrPath;
    // In frames of a 24-per-second clock.
    int mPlayDelayTime = 0;
};

// The fixed table of system sounds.
class CsSEData_System {
public:
    enum eSESYS : int {
        _DUMMY = 0,
        BOXCHANGE00,
        BOXCHANGE01,
        BOXOUT00,
        DECIDE00,
        EQUIPITEM00,
        FIGURECHATCH00,
        FIGUREFLYFAR00,
        FIGUREFLYNEAR00,
        PAGEPAPER00,
        PUTFIGURE00,
        PUTSEAL00,
        PUTSPLAY00,
        SCALEDOWN00,
        SCALEUP00,
        START00,
        _KIND,
    };

    CsSEData_System();

    // Entry ID, or null for an ID outside the table.
    const CsSoundInfo* GetInfo(int ID) const;
    CsSoundInfo* GetInfo(int ID);

private:
    std::array<CsSoundInfo, _KIND> mSoundInfo;
};

// The scene's player of system sounds: one sound at a time on its own audio source, at once
// or after the entry's delay.
class CsSEManager_System : public pel::Component {
public:
    using eSESYS = CsSEData_System::eSESYS;
    static constexpr float cDelayFramesPerSecond = 24.0f;

    // Plays entry voiceID at once, cutting off the sound that played. An ID outside the table
    // is ignored with a warning.
    void Play(int voiceID);
    // Plays entry playID once its delay has passed (scaled time).
    void SetDelayPlay(int playID);
    // True while an entry waits or the source plays.
    bool isPlaying() const;
    void Stop();
    // Stops and drops a waiting entry.
    void Reset();

    void onStart() override;
    void onUpdate() override;

    CsSEData_System mSoundData;
    std::array<std::shared_ptr<pel::AudioClip>, CsSEData_System::_KIND> mAudioClipBuff;
    pel::Ref<pel::AudioSource> mAudioSource;
    int mDelayPlayID = 0;
    float mDelayTime = 0;
    float mDelayTimeMax = 0;
    bool mDelayPlayFlg = false;

private:
    // Loads the clips and adds the source, once: at start, or earlier when a caller plays a
    // sound before this component has started.
    void Prepare();
    bool IsInTable(int ID, const char* operation) const;

    bool mPrepared = false;
};

}  // namespace pel::app
