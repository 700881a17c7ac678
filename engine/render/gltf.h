#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/anim/animation_clip.h"
#include "engine/core/memory_budget.h"
#include "engine/core/result.h"
#include "engine/math/math.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"

namespace pel {
class Object;
class World;
}  // namespace pel

namespace pel::render {

struct GltfNode {
    std::string name;
    int parent = -1;
    std::vector<int> children;
    Vec3 position{0};
    Quat rotation = kIdentityRotation;
    Vec3 scale{1};
    int mesh = -1;
    int skin = -1;
};

struct GltfSkin {
    std::string name;
    std::vector<int> joints;  // nodes
    int skeleton = -1;        // node, or -1
};

// A glTF 2.0 file in the engine's space (z mirrored, v flipped). Each mesh's primitives are
// its sub-meshes; a mesh drawn with a skin carries that skin's bind poses.
struct GltfModel {
    std::vector<std::shared_ptr<const Mesh>> meshes;
    // Per mesh, per sub-mesh: the material index, or -1.
    std::vector<std::vector<int>> meshMaterials;
    std::vector<std::shared_ptr<Material>> materials;
    std::vector<GltfNode> nodes;
    std::vector<GltfSkin> skins;
    std::vector<int> roots;
    // Translation, rotation and scale channels; channel paths are node paths from a root.
    std::vector<std::shared_ptr<const anim::AnimationClip>> animations;

    // By name; the first mesh for an empty name; null when there is none.
    std::shared_ptr<const Mesh> mesh(std::string_view name) const;
    std::shared_ptr<const anim::AnimationClip> animation(std::string_view name) const;
};

// Reads a .glb or a .gltf whose buffers and images are embedded (data: addresses); files it
// names are never opened. Every count is checked against the bytes behind it, and everything
// the reading allocates is first reserved in `budget`, so a hostile file is refused before it
// can take the memory; the limits of engine/core/content_limits.h hold (images, vertices,
// blend shapes, nodes, the JSON's size). Accessors must lie inside their buffers and their
// declared bounds (a POSITION accessor must declare them), numbers must be finite and
// coordinates within reach, rotations unit quaternions, skin weights add up to 1, joint indices
// stay inside the skin, blend shapes have the mesh's vertex count. What the model keeps stays
// charged to the budget.
Result<GltfModel> loadGltf(std::span<const std::uint8_t> bytes, MemoryBudget& budget);
// With a budget of one bundle's (kBundleMemoryBytes).
Result<GltfModel> loadGltf(std::span<const std::uint8_t> bytes);

// Objects for the model's nodes under one new object named `name`: mesh renderers on nodes
// with a mesh, skinned mesh renderers (their bones the joint objects) on nodes with a skin.
Object* instantiateGltf(World& world, const GltfModel& model, std::string name,
                        Object* parent = nullptr);

}  // namespace pel::render
