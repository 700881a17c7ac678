#pragma once

namespace pel::app {

// Registers the collector-scale, appear and stand-pose components.
void registerPlacementComponents();
// The scene's pose holder (part of the above).
void registerModeAnimeManager();
// The world colour volumes, camera-facing panels, wall culling, the camera follower and the
// reflection probe's button (part of the above).
void registerSceneComponents();

}  // namespace pel::app
