#pragma once

#include <string>

#include "engine/render/image.h"

namespace pel::testing {

// A window's pixels as the X server holds them (empty when they cannot be read). Kept apart:
// Xlib's macros clash with GoogleTest.
render::Image windowPixels(const std::string& display, unsigned long window);

}  // namespace pel::testing
