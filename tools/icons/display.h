#pragma once

#include "engine/core/result.h"

namespace pel::tools {

// Makes sure the renderer has an X display: the one DISPLAY names if it answers, or else a
// private Xvfb server that this process starts and stops again at exit.
Result<void> ensureDisplay();

}  // namespace pel::tools
