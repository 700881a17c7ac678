#pragma once

namespace pel::app {

// Registers the collector-scale, appear and stand-pose components.
void registerPlacementComponents();

}  // namespace pel::app
