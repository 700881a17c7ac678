/*
 * Shows a text panel for a given time, counting the remaining seconds down each frame.
 */
#include "app/ui/cs_ui_notice.h"

#include "engine/core/log.h"
#include "engine/core/world.h"

namespace pel::app {

void CsUINotice::onStart() {
    // A notice shown before the start has time left and stays visible.
    if (mLeft <= 0 && Panel) {
        Panel->setActive(false);
    }
}

void CsUINotice::Show(const std::string& text, float seconds) {
    pel::log::info("Notice: {}", text);
    if (Text) {
        Text->setText(text);
    }
    if (Panel) {
        Panel->setActive(true);
    }
    // A new notice replaces the current text and time; nothing is queued.
    mLeft = seconds;
}

void CsUINotice::onUpdate() {
    if (mLeft <= 0) {
        return;
    }
    mLeft -= world().time().deltaTime;
    if (mLeft <= 0 && Panel) {
        Panel->setActive(false);
    }
}

}  // namespace pel::app
