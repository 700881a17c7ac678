#pragma once

namespace pel {
class World;
}

namespace pel::app {

// Registers every component type of the app (scenes and bundle templates name them).
void registerAppComponents();

}  // namespace pel::app
