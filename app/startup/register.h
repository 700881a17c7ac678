#pragma once

namespace pel::app {

// Registers the start-up, title and account components with the component registry.
void registerStartupComponents();

}  // namespace pel::app
