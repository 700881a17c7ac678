#include "app/posing/cs_pose_mode.h"

#include <array>

#include "app/items/cs_model_key_object.h"
#include "app/posing/cs_ik_guide.h"
#include "app/voice/cs_ui_voice_button_manager.h"
#include "engine/core/object.h"
#include "engine/core/world.h"

namespace pel::app {

std::optional<CsPelmoraMode::ePELMORAMODE> PelmoraModeFromName(std::string_view name) {
    static constexpr std::array<std::string_view, CsPelmoraMode::_KIND> kNames = {
        "NORMAL", "POSE",  "FACIAL",    "PARTS_SWITCH", "TRANSFORMATION", "RADICON",
        "ANIME",  "VOICE", "POSE_SAVE", "POSE_LOAD",    "POSE_PRESET"};
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        if (kNames[i] == name) {
            return static_cast<CsPelmoraMode::ePELMORAMODE>(i);
        }
    }
    return std::nullopt;
}

bool SetFigureMode(pel::Object& figure, CsPelmoraMode::ePELMORAMODE mode) {
    auto* state = figure.getComponent<CsPelmoraMode>();
    auto* key = figure.getComponent<CsModelKeyObject>();
    if (state == nullptr || key == nullptr) {
        return false;
    }
    if (mode == CsPelmoraMode::VOICE) {
        // As the voice spray does: only a figure with lines it may speak, through the scene's
        // voice list, with the centre ray off while it speaks.
        auto* list = figure.world().findComponent<CsUIVoiceButtonManager>();
        if (!key->IsUsableVoice() || list == nullptr) {
            return false;
        }
        key->UIModeAllOFF();
        if (!list->Init(&figure)) {
            return false;
        }
        state->SetModeVOICE();
        if (list->CameraRaycast) {
            list->CameraRaycast->SetRayActiveFlg(false);
        }
        return true;
    }
    key->UIModeAllOFF();
    if (mode == CsPelmoraMode::POSE) {
        const pel::Object* holder = key->ObjIKGuideManager.get();
        if (auto* guides =
                holder != nullptr ? holder->getComponent<CsIKGuideControlManager>() : nullptr) {
            guides->GuideOn();
        }
        const pel::Object* panel = key->ObjIKGroupChangeParent.get();
        if (auto* ui = panel != nullptr ? panel->getComponent<CsModelUIManager>() : nullptr) {
            ui->ModeMarkON();
        }
    }
    state->SetMode(mode);
    return true;
}

}  // namespace pel::app
