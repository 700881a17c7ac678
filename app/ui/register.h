#pragma once

namespace pel::app {

// Registers the UI appear components.
void registerUiAppComponents();

}  // namespace pel::app
