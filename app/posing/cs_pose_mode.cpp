#include "app/posing/cs_pose_mode.h"

#include <array>

#include "app/items/cs_model_key_object.h"
#include "app/posing/cs_blend_sp_manager_controller.h"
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

namespace {

void markOn(const pel::Ref<pel::Object>& panel) {
    const pel::Object* holder = panel.get();
    if (auto* ui = holder != nullptr ? holder->getComponent<CsModeMarkPanel>() : nullptr) {
        ui->ModeMarkON();
    }
}

}  // namespace

Result<void> SetFigureMode(pel::Object& figure, CsPelmoraMode::ePELMORAMODE mode) {
    auto* state = figure.getComponent<CsPelmoraMode>();
    auto* key = figure.getComponent<CsModelKeyObject>();
    if (state == nullptr || key == nullptr) {
        return Error{"\"" + figure.name() + "\" has no figure mode or key object"};
    }
    CsGuideSwitch* facial = key->GetCsFacialGuideManager();
    CsGuideSwitch* parts = key->GetCsPartsSwitchGuideManager();
    if (mode == CsPelmoraMode::FACIAL && facial == nullptr) {
        return Error{"\"" + figure.name() + "\" has no facial types"};
    }
    if (mode == CsPelmoraMode::PARTS_SWITCH && parts == nullptr) {
        return Error{"\"" + figure.name() + "\" has no switchable parts"};
    }
    if (mode == CsPelmoraMode::VOICE) {
        // As the voice spray does: only a figure with lines it may speak, through the scene's
        // voice list, with the centre ray off while it speaks.
        auto* list = figure.world().findComponent<CsUIVoiceButtonManager>();
        if (!key->IsUsableVoice()) {
            return Error{"\"" + figure.name() + "\" has no lines it may speak"};
        }
        if (list == nullptr) {
            return Error{"the scene has no voice list"};
        }
        key->UIModeAllOFF();
        if (!list->Init(&figure)) {
            return Error{"the voice list cannot show \"" + figure.name() + "\""};
        }
        state->SetModeVOICE();
        if (list->CameraRaycast) {
            list->CameraRaycast->SetRayActiveFlg(false);
        }
        return {};
    }
    key->UIModeAllOFF();
    switch (mode) {
        case CsPelmoraMode::POSE: {
            const pel::Object* holder = key->ObjIKGuideManager.get();
            if (auto* guides =
                    holder != nullptr ? holder->getComponent<CsIKGuideControlManager>() : nullptr) {
                guides->GuideOn();
            }
            markOn(key->ObjIKGroupChangeParent);
            break;
        }
        case CsPelmoraMode::FACIAL:
            facial->GuideOn();
            markOn(key->ObjFacialChangeParent);
            if (auto* editor = figure.world().findComponent<CsBlendSPManagerController>()) {
                editor->useBlendShape();
            }
            break;
        case CsPelmoraMode::PARTS_SWITCH:
            parts->GuideOn();
            markOn(key->ObjPartsSwitchParent);
            break;
        default:
            break;
    }
    state->SetMode(mode);
    return {};
}

}  // namespace pel::app
