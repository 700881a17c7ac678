#include "app/voice/cs_canvas_button_player.h"

#include "engine/core/world.h"

namespace pel::app {

void CsCanvasButtonPlayer::onUpdate() {
    if (!mPlayFlg) {
        world().setTimeScale(0);
    } else if (pel::ui::Slider* slider = TimeScaleSlider.get()) {
        world().setTimeScale(slider->value());
    }
}

void CsCanvasButtonPlayer::Push() {
    mPlayFlg = !mPlayFlg;
    if (pel::ui::Text* mark = ButtonMark.get()) {
        mark->setColor(mPlayFlg ? pel::Color(0, 0, 0, 1) : pel::Color(0.7f, 0.7f, 0.7f, 1));
    }
}

}  // namespace pel::app
