#pragma once

namespace pel::app {

// Registers the collector-scale, appear and stand-pose components.
void registerPlacementComponents();
// The scene's pose holder (part of the above).
void registerModeAnimeManager();

}  // namespace pel::app
