#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/result.h"

namespace pel::tools {

// One mesh of a model file as the checks see it: its blend shapes in order.
struct MeshFacts {
    std::string name;
    std::vector<std::string> blendShapes;
};

// The meshes of one model file (a mesh asset), in file order.
Result<std::vector<MeshFacts>> readMeshFacts(std::span<const std::uint8_t> glb);

// The meshes of a mesh asset of the template's own bundle; null for an asset the bundle does not
// hold (another bundle may give it, and the loader checks that it exists).
using MeshAssets = std::function<const std::vector<MeshFacts>*(std::string_view asset)>;

// The face and parts data of a template, which the app would take as they are: every facial
// mark names a skinned renderer and offers blend shapes of its mesh, with one flag per shape,
// and copies only to renderers of the same shapes; every facial type has its faces and marks;
// a mirrored renderer has one entry per shape of its mesh and reads shapes its source has;
// every switchable spot's marker carries its alternatives, each naming objects of the template
// and renderer slots that exist, starting on one it has. The error names the template, the
// object (by its path) and the component's field.
Result<void> checkFaceAndParts(std::string_view templateName, const nlohmann::json& templateFile,
                               const MeshAssets& meshes);

}  // namespace pel::tools
