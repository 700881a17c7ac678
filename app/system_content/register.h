#pragma once

namespace pel::app {

// Registers the system sequence's components and the server-side decision components.
void registerSystemContentComponents();

}  // namespace pel::app
