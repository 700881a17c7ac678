#pragma once

#include <string_view>

#include "engine/assets/bundle.h"
#include "engine/core/result.h"
#include "engine/render/image.h"

namespace pel {
class World;
}

namespace pel::render {

// A picture of an item: the bundle's template `templateName` (its own assets resolved from the
// bundle) posed by one animation step, framed whole from the front-left and a little above,
// on a transparent background, `size` pixels square. The world's renderer must be started. An
// error names the bundle when the template cannot be read or draws nothing.
Result<Image> renderItemIcon(World& world, const assets::Bundle& bundle,
                             std::string_view templateName, int size);

}  // namespace pel::render
