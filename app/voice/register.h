#pragma once

namespace pel::app {

// Registers the voice and sound components with the component registry.
void registerVoiceComponents();

}  // namespace pel::app
