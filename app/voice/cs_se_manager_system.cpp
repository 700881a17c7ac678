#include "app/voice/cs_se_manager_system.h"

#include "engine/audio/audio_system.h"
#include "engine/core/log.h"
#include "engine/core/object.h"
#include "engine/core/world.h"

namespace pel::app {

CsSEData_System::CsSEData_System() {
    mSoundInfo[_DUMMY] = {"Sound/_soundless", 0};
    mSoundInfo[BOXCHANGE00] = {"Sound/SE/BoxChange00", 0};
    mSoundInfo[BOXCHANGE01] = {"Sound/SE/BoxChange01", 0};
    mSoundInfo[BOXOUT00] = {"Sound/SE/BoxOut00", 0};
    mSoundInfo[DECIDE00] = {"Sound/SE/Decide00", 0};
    mSoundInfo[EQUIPITEM00] = {"Sound/SE/EquipItem00", 0};
    mSoundInfo[FIGURECHATCH00] = {"Sound/SE/FigureChatch00", 0};
    mSoundInfo[FIGUREFLYFAR00] = {"Sound/SE/FigureFlyFar00", 0};
    mSoundInfo[FIGUREFLYNEAR00] = {"Sound/SE/FigureFlyNear00", 0};
    mSoundInfo[PAGEPAPER00] = {"Sound/SE/PagePaper00", 0};
    mSoundInfo[PUTFIGURE00] = {"Sound/SE/PutFigure00", 0};
    mSoundInfo[PUTSEAL00] = {"Sound/SE/PutSeal00", 0};
    mSoundInfo[PUTSPLAY00] = {"Sound/SE/PutSplay00", 0};
    mSoundInfo[SCALEDOWN00] = {"Sound/SE/ScaleDown00", 0};
    mSoundInfo[SCALEUP00] = {"Sound/SE/ScaleUp00", 0};
    mSoundInfo[START00] = {"Sound/SE/Start00", 0};
}

const CsSoundInfo* CsSEData_System::GetInfo(int ID) const {
    return ID >= 0 && ID < _KIND ? &mSoundInfo[static_cast<std::size_t>(ID)] : nullptr;
}

CsSoundInfo* CsSEData_System::GetInfo(int ID) {
    return ID >= 0 && ID < _KIND ? &mSoundInfo[static_cast<std::size_t>(ID)] : nullptr;
}

void CsSEManager_System::onStart() {
    Prepare();
}

void CsSEManager_System::Prepare() {
    if (mPrepared) {
        return;
    }
    mPrepared = true;
    pel::AudioSystem& audio = world().service<pel::AudioSystem>();
    for (int id = 0; id < CsSEData_System::_KIND; ++id) {
        const std::string& path = mSoundData.GetInfo(id)->mStrPath;
        pel::Result<std::shared_ptr<pel::AudioClip>> clip = audio.loadResource(path);
        if (!clip) {
            pel::log::error("CsSEManager_System: {}", clip.error().message);
            continue;
        }
        mAudioClipBuff[static_cast<std::size_t>(id)] = *clip;
    }
    pel::AudioSource* source = object().addComponent<pel::AudioSource>();
    source->playOnCreate = false;
    mAudioSource = source;
}

bool CsSEManager_System::IsInTable(int ID, const char* operation) const {
    if (mSoundData.GetInfo(ID) != nullptr) {
        return true;
    }
    pel::log::warning("CsSEManager_System.{}: {} is not a sound of the table; ignored", operation,
                      ID);
    return false;
}

void CsSEManager_System::Play(int voiceID) {
    if (!IsInTable(voiceID, "Play")) {
        return;
    }
    Prepare();
    pel::AudioSource* source = mAudioSource.get();
    if (source == nullptr) {
        pel::log::warning("CsSEManager_System: no audio source on \"{}\"", object().name());
        return;
    }
    source->setClip(mAudioClipBuff[static_cast<std::size_t>(voiceID)]);
    source->play();
}

void CsSEManager_System::SetDelayPlay(int playID) {
    if (!IsInTable(playID, "SetDelayPlay")) {
        return;
    }
    mDelayPlayID = playID;
    mDelayTime = 0;
    mDelayTimeMax =
        static_cast<float>(mSoundData.GetInfo(playID)->mPlayDelayTime) / cDelayFramesPerSecond;
    mDelayPlayFlg = true;
}

void CsSEManager_System::onUpdate() {
    if (!mDelayPlayFlg) {
        return;
    }
    mDelayTime += world().time().deltaTime;
    if (mDelayTime >= mDelayTimeMax) {
        Play(mDelayPlayID);
        mDelayPlayFlg = false;
    }
}

bool CsSEManager_System::isPlaying() const {
    return mDelayPlayFlg || (mAudioSource && mAudioSource->isPlaying());
}

void CsSEManager_System::Stop() {
    if (pel::AudioSource* source = mAudioSource.get()) {
        source->stop();
    }
}

void CsSEManager_System::Reset() {
    Stop();
    mDelayPlayFlg = false;
}

}  // namespace pel::app
