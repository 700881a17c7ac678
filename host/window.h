#pragma once

#include "host/options.h"

namespace pel {
class World;
}

namespace pel::host {

// Opens the window, draws the world into it and feeds it the mouse and keyboard until the
// window closes (or --frames / --seconds run out), paced by the device's target frame rate.
// The window turns with the screen orientation the app sets; its title bar names the key to
// press when the app waits for the device to be turned. The keys: keyHelp() in host/keys.h.
// Returns the program's exit code.
int runWindow(World& world, const Options& options);

}  // namespace pel::host
