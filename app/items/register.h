#pragma once

namespace pel::app {

// Registers the catalogue, withdrawn-list and item content components, the item record and
// stock, figure modes and the figure key object.
void registerItemComponents();

}  // namespace pel::app
