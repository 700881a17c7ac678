#pragma once

namespace pel::app {

// Registers the catalogue, withdrawn-list and item content components.
void registerItemComponents();

}  // namespace pel::app
