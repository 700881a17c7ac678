#pragma once

namespace pel::app {

// Registers the content components with the component registry.
void registerContentComponents();

}  // namespace pel::app
