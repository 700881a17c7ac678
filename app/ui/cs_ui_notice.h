#pragma once

#include <string>

#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/core/object.h"
#include "engine/ui/graphic.h"

namespace pel::app {

// A short message on the screen (something the user asked for could not be done): the panel
// shows the text for a few seconds and hides again; a newer message replaces the shown one.
class CsUINotice : public pel::Component {
public:
    static constexpr float cShowSeconds = 3.0f;

    void Show(const std::string& text, float seconds = cShowSeconds);
    bool IsShowing() const { return mLeft > 0; }

    void onStart() override;
    void onUpdate() override;

    pel::Ref<pel::Object> Panel;
    pel::Ref<pel::ui::Text> Text;

private:
    float mLeft = 0;
};

}  // namespace pel::app
