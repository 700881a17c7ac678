#pragma once

#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/ui/controls.h"
#include "engine/ui/graphic.h"

namespace pel::app {

// A pause button for the scene's clock: while playing, the engine's time scale follows the
// slider; paused, it is 0. Its button calls Push.
class CsCanvasButtonPlayer : public pel::Component {
public:
    pel::Ref<pel::ui::Slider> TimeScaleSlider;
    pel::Ref<pel::ui::Text> ButtonMark;
    bool mPlayFlg = true;

    void Push();
    void onUpdate() override;
};

}  // namespace pel::app
