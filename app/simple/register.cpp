/*
 * Makes CsUIOrnamentSelect known to the global component registry under a text name, with its
 * public references and settings attached as named fields and its button actions as named
 * operations. One chained expression does the whole registration: add opens the entry, and the
 * field and operation calls after it tie member pointers to names.
 */
#include "app/simple/register.h"

#include "app/simple/cs_ui_ornament_select.h"
#include "engine/core/component_registry.h"

namespace pel::app {

// Each text name is tied to its member by hand: renaming a member in the class leaves its text
// unchanged, while changing the text breaks whoever looks up the old one. MyOnClick is the
// registered way into a load, as it starts the CoLoadItem routine itself.
void registerSimpleComponents() {
    // Held by reference: a copy would take the entry and leave the global registry without it.
    auto& registry = pel::ComponentRegistry::global();
    // The item box turns its pages through these operations.
    registry.add<CsUIOrnamentSelect>("CsUIOrnamentSelect")
        .field("CameraRaycast", &CsUIOrnamentSelect::CameraRaycast)
        .field("PSCatch", &CsUIOrnamentSelect::PSCatch)
        .field("SprFigureBox", &CsUIOrnamentSelect::SprFigureBox)
        .field("SprOrnament", &CsUIOrnamentSelect::SprOrnament)
        .field("SprEquipment", &CsUIOrnamentSelect::SprEquipment)
        .field("SprSeal", &CsUIOrnamentSelect::SprSeal)
        .field("ItemAllCtlPosManager", &CsUIOrnamentSelect::ItemAllCtlPosManager)
        .field("ItemDataManager", &CsUIOrnamentSelect::ItemDataManager)
        .field("RootPelmoraWorld", &CsUIOrnamentSelect::RootPelmoraWorld)
        .field("PutMarkerParent", &CsUIOrnamentSelect::PutMarkerParent)
        .field("ButtonBase", &CsUIOrnamentSelect::ButtonBase)
        .field("ButtonMax", &CsUIOrnamentSelect::ButtonMax)
        .field("PageButtonNext", &CsUIOrnamentSelect::PageButtonNext)
        .field("PageButtonPrev", &CsUIOrnamentSelect::PageButtonPrev)
        .field("BoxUp", &CsUIOrnamentSelect::BoxUp)
        .field("PageIndex", &CsUIOrnamentSelect::PageIndex)
        .field("TxtPage", &CsUIOrnamentSelect::TxtPage)
        .field("SEManagerSys", &CsUIOrnamentSelect::SEManagerSys)
        .field("ScreenShot", &CsUIOrnamentSelect::ScreenShot)
        .operation("MyOnClick", &CsUIOrnamentSelect::MyOnClick)
        .operation("UsePageNextBoxUP", &CsUIOrnamentSelect::UsePageNextBoxUP)
        .operation("usePageNextBoxDOWN", &CsUIOrnamentSelect::usePageNextBoxDOWN)
        .operation("UsePagePrevBoxUP", &CsUIOrnamentSelect::UsePagePrevBoxUP)
        .operation("usePagePrevBoxDOWN", &CsUIOrnamentSelect::usePagePrevBoxDOWN)
        .operation("PageFlgSwitch", &CsUIOrnamentSelect::PageFlgSwitch)
        .operation("ItemObjDeleteAll", &CsUIOrnamentSelect::ItemObjDeleteAll);
}

}  // namespace pel::app
