#pragma once

namespace pel::app {

// Registers the capture components with the component registry.
void registerCaptureComponents();

}  // namespace pel::app
