#include "app/ui/register.h"

#include "app/ui/cs_ui_appear.h"
#include "app/ui/cs_ui_notice.h"
#include "app/ui/cs_ui_touch.h"
#include "engine/core/component_registry.h"

namespace pel::app {

void registerUiAppComponents() {
    auto& registry = pel::ComponentRegistry::global();
    registry.add<CsUIAppearFade>("CsUIAppearFade").field("m_speed", &CsUIAppearFade::m_speed);
    registry.add<CsUIAppearScale>("CsUIAppearScale").field("m_speed", &CsUIAppearScale::m_speed);
    registry.add<CsFlick>("CsFlick").field("mCntLimit", &CsFlick::mCntLimit);
    registry.add<CsFlick2>("CsFlick2")
        .field("TargetObject", &CsFlick2::TargetObject)
        .field("SpeedMax", &CsFlick2::SpeedMax)
        .field("Attenuation", &CsFlick2::Attenuation)
        .field("MyCanvas", &CsFlick2::MyCanvas)
        .field("TouchArea", &CsFlick2::TouchArea)
        .field("m_scroll", &CsFlick2::m_scroll)
        .operation("SliderValueChanged", &CsFlick2::SliderValueChanged);
    registry.add<CsInputSwipeY>("CsInputSwipeY");
    registry.add<CsInputFlickY>("CsInputFlickY")
        .field("mEnableTimeMax", &CsInputFlickY::mEnableTimeMax)
        .operation("Reset", &CsInputFlickY::Reset);
    registry.add<Cs3Dtouch>("Cs3Dtouch");
    registry.add<CsUINotice>("CsUINotice")
        .field("Panel", &CsUINotice::Panel)
        .field("Text", &CsUINotice::Text);
    registry.add<CsPinchTest>("CsPinchTest")
        .field("txt", &CsPinchTest::txt)
        .operation("SetRotationIdentity", &CsPinchTest::SetRotationIdentity)
        .operation("SetScaleDesktop", &CsPinchTest::SetScaleDesktop)
        .operation("SetScaleActualSize", &CsPinchTest::SetScaleActualSize);
}

}  // namespace pel::app
