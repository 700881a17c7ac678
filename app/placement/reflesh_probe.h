#pragma once

#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/render/reflection_probe.h"

namespace pel::app {

// An on-screen button that captures `probeComponent` again: a box titled "ReflectionProbe" at
// the lower right of the screen holds a button "Reflesh", shown while no capture is under way.
class RefleshProbe : public pel::Component {
public:
    bool isReflesh = false;
    bool isButtonActive = true;
    pel::Ref<pel::render::ReflectionProbe> probeComponent;
    int renderID = 0;

    // Builds the box and its button (a screen canvas under this object).
    void onCreate() override;
    void onUpdate() override;
    // The button.
    void OnReflesh();

private:
    pel::Ref<pel::Object> mButton;
};

}  // namespace pel::app
