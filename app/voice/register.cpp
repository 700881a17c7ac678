#include "app/voice/register.h"

#include <nlohmann/json.hpp>

#include "app/voice/cs_canvas_button_player.h"
#include "app/voice/cs_se_manager_system.h"
#include "app/voice/cs_ui_voice_button_manager.h"
#include "app/voice/cs_voice_manager.h"
#include "app/voice/mic_handler.h"
#include "app/voice/pomuchan_lip_sync.h"
#include "app/voice/pomuchan_mouse_morph.h"
#include "engine/assets/text_asset.h"
#include "engine/core/component_registry.h"

namespace pel {

namespace {

// Reads the member `key` of a record when it is there.
template <class F>
Result<void> readMember(const nlohmann::json& record, const char* key, F& out,
                        LoadContext& context) {
    const auto it = record.find(key);
    if (it == record.end()) {
        return {};
    }
    if (auto read = FieldTraits<F>::read(out, *it, context); !read) {
        return Error{std::string(key) + ": " + read.error().message};
    }
    return {};
}

}  // namespace

// {"name": "blendShape1.MTH_A", "value": 1}; "index" is resolved from the name.
template <>
struct FieldTraits<app::MorphBlendShape> : PlainCopy<app::MorphBlendShape> {
    static Result<void> read(app::MorphBlendShape& out, const nlohmann::json& v,
                             LoadContext& context) {
        if (!v.is_object()) {
            return Error{"expected a blend shape {\"name\", \"value\"}"};
        }
        if (auto r = readMember(v, "name", out.name, context); !r) {
            return r;
        }
        if (auto r = readMember(v, "index", out.index, context); !r) {
            return r;
        }
        return readMember(v, "value", out.value, context);
    }
};

// {"name": "あ", "weight": 0, "shapes": [...]}.
template <>
struct FieldTraits<app::Morph> : PlainCopy<app::Morph> {
    static Result<void> read(app::Morph& out, const nlohmann::json& v, LoadContext& context) {
        if (!v.is_object()) {
            return Error{"expected a morph {\"name\", \"weight\", \"shapes\"}"};
        }
        if (auto r = readMember(v, "name", out.name, context); !r) {
            return r;
        }
        if (auto r = readMember(v, "weight", out.weight, context); !r) {
            return r;
        }
        return readMember(v, "shapes", out.shapes, context);
    }
};

// {"GroupID": 1, "PermissionType": 0, "csvFile": {"asset": NAME}, "AudioClipBuff": [...]}.
template <>
struct FieldTraits<app::VoiceDataInfo> {
    static Result<void> read(app::VoiceDataInfo& out, const nlohmann::json& v,
                             LoadContext& context) {
        if (!v.is_object()) {
            return Error{
                "expected a voice set {\"GroupID\", \"PermissionType\", \"csvFile\", "
                "\"AudioClipBuff\"}"};
        }
        if (auto r = readMember(v, "GroupID", out.GroupID, context); !r) {
            return r;
        }
        if (auto r = readMember(v, "PermissionType", out.PermissionType, context); !r) {
            return r;
        }
        if (auto r = readMember(v, "csvFile", out.csvFile, context); !r) {
            return r;
        }
        return readMember(v, "AudioClipBuff", out.AudioClipBuff, context);
    }
    static void copy(const app::VoiceDataInfo& from, app::VoiceDataInfo& to, const CloneMap&) {
        to = from;
    }
};

}  // namespace pel

namespace pel::app {

namespace {

// The settings every lip-sync player shares, on the registered type T.
template <class T>
void addLipSyncFields(pel::TypeBuilder<T> type) {
    type.template field<pel::Ref<pel::Object>>("playingPosition", &LipSyncCore::playingPosition)
        .template field<std::shared_ptr<pel::AudioClip>>("audioClip", &LipSyncCore::audioClip)
        .template field<int>("lpcOrder", &LipSyncCore::lpcOrder)
        .template field<int>("sampleNum", &LipSyncCore::sampleNum)
        .template field<float>("aCenterF1", &LipSyncCore::aCenterF1)
        .template field<float>("aCenterF2", &LipSyncCore::aCenterF2)
        .template field<float>("iCenterF1", &LipSyncCore::iCenterF1)
        .template field<float>("iCenterF2", &LipSyncCore::iCenterF2)
        .template field<float>("uCenterF1", &LipSyncCore::uCenterF1)
        .template field<float>("uCenterF2", &LipSyncCore::uCenterF2)
        .template field<float>("eCenterF1", &LipSyncCore::eCenterF1)
        .template field<float>("eCenterF2", &LipSyncCore::eCenterF2)
        .template field<float>("oCenterF1", &LipSyncCore::oCenterF1)
        .template field<float>("oCenterF2", &LipSyncCore::oCenterF2)
        .template field<bool>("is3dSound", &LipSyncCore::is3dSound)
        .template field<float>("minVolume", &LipSyncCore::minVolume)
        .template field<float>("normalizedVolume", &LipSyncCore::normalizedVolume)
        .template field<float>("delayTime", &LipSyncCore::delayTime)
        .template field<std::vector<std::string>>("morphNames", &LipSyncCore::morphNames)
        .template field<std::vector<float>>("morphWeights", &LipSyncCore::morphWeights)
        .template field<float>("morphSpeed", &LipSyncCore::morphSpeed)
        .template field<float>("maxMorphWeight", &LipSyncCore::maxMorphWeight)
        .template field<float>("morphDampingRate", &LipSyncCore::morphDampingRate)
        .operation("Play", static_cast<void (LipSyncCore::*)()>(&LipSyncCore::Play))
        .operation("Stop", &LipSyncCore::Stop)
        .operation("ResetMorph", &LipSyncCore::ResetMorph);
}

}  // namespace

void registerVoiceComponents() {
    pel::assets::registerTextAssetType();
    pel::ComponentRegistry& registry = pel::ComponentRegistry::global();
    registry.add<CsVoiceManager>("CsVoiceManager")
        .field("FacialBSContol", &CsVoiceManager::FacialBSContol)
        .field("VoiceData", &CsVoiceManager::VoiceData);
    registry.add<CsVoiceManagerGroup>("CsVoiceManagerGroup")
        .field("FacialGuideManager", &CsVoiceManagerGroup::FacialGuideManager)
        .field("VoiceManagerObj", &CsVoiceManagerGroup::VoiceManagerObj)
        .operation("SetEndAll", &CsVoiceManagerGroup::SetEndAll);
    registry.add<CsUIVoiceButtonManager>("CsUIVoiceButtonManager")
        .field("CameraRaycast", &CsUIVoiceButtonManager::CameraRaycast)
        .field("ButtonBase", &CsUIVoiceButtonManager::ButtonBase)
        .field("mBackHeight", &CsUIVoiceButtonManager::mBackHeight)
        .operation("SetRootModelObjectModeNORMAL",
                   &CsUIVoiceButtonManager::SetRootModelObjectModeNORMAL);
    registry.add<CsUIVoiceModeControl>("CsUIVoiceModeControl")
        .field("UIVoiceButtonManager", &CsUIVoiceModeControl::UIVoiceButtonManager)
        .field("mCanvas", &CsUIVoiceModeControl::mCanvas);
    registry.add<CsSEManager_System>("CsSEManager_System")
        .operation("Play", &CsSEManager_System::Play)
        .operation("SetDelayPlay", &CsSEManager_System::SetDelayPlay)
        .operation("Stop", &CsSEManager_System::Stop)
        .operation("Reset", &CsSEManager_System::Reset);
    registry.add<CsCanvasButtonPlayer>("CsCanvasButtonPlayer")
        .field("TimeScaleSlider", &CsCanvasButtonPlayer::TimeScaleSlider)
        .field("ButtonMark", &CsCanvasButtonPlayer::ButtonMark)
        .field("mPlayFlg", &CsCanvasButtonPlayer::mPlayFlg)
        .operation("Push", &CsCanvasButtonPlayer::Push);
    addLipSyncFields(registry.add<PomuchanLipSync>("PomuchanLipSync")
                         .field("debugText", &PomuchanLipSync::debugText));
    registry.add<PomuchanLipSyncMorphHelper>("PomuchanLipSyncMorphHelper")
        .field("morphName", &PomuchanLipSyncMorphHelper::morphName)
        .field("morphSpeed", &PomuchanLipSyncMorphHelper::morphSpeed)
        .field("morphWeight", &PomuchanLipSyncMorphHelper::morphWeight);
    registry.add<PomuchanMouseMorph>("PomuchanMouseMorph")
        .field("skinnedMeshRenderer_", &PomuchanMouseMorph::skinnedMeshRenderer_)
        .field("FaicialBlendShapeControl", &PomuchanMouseMorph::FaicialBlendShapeControl)
        .field("morphs", &PomuchanMouseMorph::morphs)
        .operation("InitMorphs", &PomuchanMouseMorph::InitMorphs)
        .operation("UpdateMorphs", &PomuchanMouseMorph::UpdateMorphs);
    registry.add<MicHandler>("MicHandler")
        .operation("Record", &MicHandler::Record)
        .operation("Stop", &MicHandler::Stop);
    registry.add<AudioFilterReadPassThrough>("AudioFilterReadPassThrough");
}

}  // namespace pel::app
