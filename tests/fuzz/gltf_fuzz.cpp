// libFuzzer target for the glTF reader. Whatever it makes of the bytes stays within its memory
// budget, and a model it accepts holds together: every mesh valid, every node, skin joint and
// mesh index inside the model, the tree rooted and free of cycles.
#include <cstdlib>

#include "engine/core/content_limits.h"
#include "engine/render/gltf.h"

using namespace pel;

namespace {

bool holdsTogether(const render::GltfModel& model) {
    const auto inModel = [&](int node) {
        return node >= 0 && static_cast<std::size_t>(node) < model.nodes.size();
    };
    for (const auto& mesh : model.meshes) {
        if (mesh == nullptr || !mesh->validate()) {
            return false;
        }
    }
    if (model.meshMaterials.size() != model.meshes.size()) {
        return false;
    }
    std::size_t reached = 0;
    for (int root : model.roots) {
        if (!inModel(root) || model.nodes[static_cast<std::size_t>(root)].parent != -1) {
            return false;
        }
    }
    for (const render::GltfNode& node : model.nodes) {
        if ((node.parent != -1 && !inModel(node.parent)) ||
            (node.mesh != -1 && static_cast<std::size_t>(node.mesh) >= model.meshes.size()) ||
            (node.skin != -1 && static_cast<std::size_t>(node.skin) >= model.skins.size())) {
            return false;
        }
        for (int child : node.children) {
            if (!inModel(child)) {
                return false;
            }
        }
        reached += node.children.size();
    }
    for (const render::GltfSkin& skin : model.skins) {
        for (int joint : skin.joints) {
            if (!inModel(joint)) {
                return false;
            }
        }
    }
    // Every node is a root or the child of exactly one other.
    return reached + model.roots.size() == model.nodes.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    MemoryBudget budget(kBundleMemoryBytes);
    auto model = render::loadGltf({data, size}, budget);
    if (budget.used() > budget.limit() || (model && !holdsTogether(*model))) {
        std::abort();
    }
    return 0;
}
