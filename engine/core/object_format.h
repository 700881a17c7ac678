#pragma once

#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/result.h"

// Reads the object file format shared by scenes and templates (see docs/architecture.md).
// The trees come back dormant: no component runs until World::adopt or World::instantiate.
namespace pel {

class AssetResolver;

// `assets` resolves the asset names in fields at once (a template of a bundle); without it they
// are looked up by their users.
Result<std::vector<std::shared_ptr<Object>>> loadObjects(World& world, std::string_view text,
                                                         AssetResolver* assets = nullptr);
Result<std::vector<std::shared_ptr<Object>>> loadObjectFile(World& world,
                                                            const std::filesystem::path& file);
// A template: exactly one root.
Result<std::shared_ptr<Object>> loadTemplate(World& world, std::string_view text,
                                             AssetResolver* assets = nullptr);

}  // namespace pel
