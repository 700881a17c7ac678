#include "app/placement/register.h"

#include "app/placement/cs_mode_anime_control.h"
#include "app/placement/cs_mode_figure_control.h"
#include "engine/core/component_registry.h"

namespace pel::app {

void registerPlacementComponents() {
    auto& registry = pel::ComponentRegistry::global();
    registry.add<CsModeFigureControlScaSize>("CsModeFigureControlScaSize")
        .operation("useSize1", &CsModeFigureControlScaSize::useSize1)
        .operation("useSize4", &CsModeFigureControlScaSize::useSize4)
        .operation("useSize7", &CsModeFigureControlScaSize::useSize7)
        .operation("useSize12", &CsModeFigureControlScaSize::useSize12)
        .operation("useSize60", &CsModeFigureControlScaSize::useSize60)
        .operation("useSize144", &CsModeFigureControlScaSize::useSize144);
    registry.add<CsModeFigureControlAppear>("CsModeFigureControlAppear");
    // The figure key object reaches the stand pose by name.
    registry.add<CsModeAnimeControl>("CsModeAnimeControl")
        .operation("AnimeStand", &CsModeAnimeControl::AnimeStandOperation);
}

}  // namespace pel::app
