#include "app/ui/register.h"

#include "app/ui/cs_ui_appear.h"
#include "engine/core/component_registry.h"

namespace pel::app {

void registerUiAppComponents() {
    auto& registry = pel::ComponentRegistry::global();
    registry.add<CsUIAppearFade>("CsUIAppearFade").field("m_speed", &CsUIAppearFade::m_speed);
    registry.add<CsUIAppearScale>("CsUIAppearScale").field("m_speed", &CsUIAppearScale::m_speed);
}

}  // namespace pel::app
