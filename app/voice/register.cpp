#include "app/voice/register.h"

#include "app/voice/cs_canvas_button_player.h"
#include "app/voice/cs_se_manager_system.h"
#include "engine/core/component_registry.h"

namespace pel::app {

void registerVoiceComponents() {
    pel::ComponentRegistry::global()
        .add<CsSEManager_System>("CsSEManager_System")
        .operation("Play", &CsSEManager_System::Play)
        .operation("SetDelayPlay", &CsSEManager_System::SetDelayPlay)
        .operation("Stop", &CsSEManager_System::Stop)
        .operation("Reset", &CsSEManager_System::Reset);
    pel::ComponentRegistry::global()
        .add<CsCanvasButtonPlayer>("CsCanvasButtonPlayer")
        .field("TimeScaleSlider", &CsCanvasButtonPlayer::TimeScaleSlider)
        .field("ButtonMark", &CsCanvasButtonPlayer::ButtonMark)
        .field("mPlayFlg", &CsCanvasButtonPlayer::mPlayFlg)
        .operation("Push", &CsCanvasButtonPlayer::Push);
}

}  // namespace pel::app
