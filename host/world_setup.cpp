#include "host/world_setup.h"

#include "engine/ar/ar_service.h"
#include "engine/audio/audio_system.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/platform/platform.h"
#include "engine/render/render_system.h"

namespace pel::host {

Result<void> setUpWorld(World& world, const Options& options) {
    const std::filesystem::path& shipped = options.resourcesDir;
    PlatformSettings settings;
    settings.folders.dataDir = options.dataDir;
    settings.folders.galleryDir = options.galleryDir;
    settings.resourcesDir = shipped / "resources";
    settings.extraCaFile = options.caFile;
    if (!options.contentUrl.empty()) {
        settings.contentUrl = options.contentUrl;
    }
    settings.paceFramesByBackgroundWork = options.headless;
    if (options.headless) {
        settings.simulatedNetwork =
            web::SimulatedLink{options.networkLatencyMs / 1000.0, options.networkMbitPerSecond};
    }
    if (auto configured = world.service<Platform>().configure(settings); !configured) {
        return configured.error();
    }
    world.service<AudioSystem>().setResourceFolder(settings.resourcesDir);
    world.service<render::RenderSystem>().setImageFolder(settings.resourcesDir / "ui");
    Result<ar::Environment> room = ar::loadEnvironmentFile(shipped / "ar" / "room.json");
    if (!room) {
        return Error{"the AR room cannot be read: " + room.error().message};
    }
    world.service<ar::ArService>().setEnvironment(std::move(*room));
    world.setFrameStep(options.frameStep);
    world.setSceneFolder(shipped / "scenes");
    return {};
}

}  // namespace pel::host
