#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/result.h"
#include "tools/figures/model.h"

namespace pel::figures {

// The model as glTF 2.0 binary: one node per bone (one skin over all bones), one node per mesh,
// blend shapes as sparse morph targets named in the mesh's "targetNames", clips as animations.
Result<std::vector<std::uint8_t>> writeGlb(const ModelData& model);

}  // namespace pel::figures
