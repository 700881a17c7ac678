#pragma once

#include "engine/core/result.h"
#include "host/options.h"

namespace pel {
class World;
}

namespace pel::host {

// Wires the world's renderer to the loaded bundles. With --headless and --capture-dir it also
// renders offscreen (this needs an X display: run under xvfb-run where there is none) and
// writes every Nth frame into the folder as frame-NNNNNN.png. Headless runs draw only the
// frames that are written: the session's logic runs the same with or without them.
Result<void> setUpRendering(World& world, const Options& options);

}  // namespace pel::host
