#include "app/placement/cs_mode_anime_manager.h"

#include "app/placement/register.h"
#include "engine/core/component_registry.h"

namespace pel::app {

void CsModeAnimeManager::onUpdate() {
    if (mProgress == 0) {
        mProgress = 1;
    }
}

void registerModeAnimeManager() {
    pel::ComponentRegistry::global()
        .add<CsModeAnimeManager>("CsModeAnimeManager")
        .field("CameraRaycast", &CsModeAnimeManager::CameraRaycast)
        .field("PelmoraBox", &CsModeAnimeManager::PelmoraBox)
        .field("mSelectModel", &CsModeAnimeManager::mSelectModel)
        .field("mSelectModelBox", &CsModeAnimeManager::mSelectModelBox);
}

}  // namespace pel::app
