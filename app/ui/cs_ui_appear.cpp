#include "app/ui/cs_ui_appear.h"

#include "app/ui/brel_math.h"
#include "engine/core/object.h"
#include "engine/core/world.h"
#include "engine/ui/graphic.h"

namespace pel::app {

namespace {

const pel::Color kFadeFrom{0, 0, 0, 0};
const pel::Color kFadeTo{0, 0, 0, 0.5f};

}  // namespace

void CsUIAppearFade::onEnable() {
    // Shown again: start from transparent, not where an earlier showing stopped.
    stopAllRoutines();
    startRoutine(ProgressAppear());
}

pel::Routine CsUIAppearFade::ProgressAppear() {
    float k = 0;
    while (true) {
        k = advanceParameter(k, world().time().deltaTime, m_speed);
        if (auto* image = object().getComponent<pel::ui::Image>()) {
            image->setColor(glm::mix(kFadeFrom, kFadeTo, smooth(k)));
        }
        if (k >= 1.0f) {
            co_return;
        }
        co_await pel::WaitFrame{};
    }
}

void CsUIAppearScale::onEnable() {
    stopAllRoutines();
    startRoutine(ProgressAppear());
}

pel::Routine CsUIAppearScale::ProgressAppear() {
    float k = 0;
    while (true) {
        k = advanceParameter(k, world().time().deltaTime, m_speed);
        transform().setLocalScale(pel::slerp(pel::Vec3(0), pel::Vec3(1), smooth(k)));
        if (k >= 1.0f) {
            co_return;
        }
        co_await pel::WaitFrame{};
    }
}

}  // namespace pel::app
