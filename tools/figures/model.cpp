/*
 * Implements the lookups, counts and edits of the model data that the glTF writer reads. Bones and
 * materials refer to each other by index, with -1 for none, and names are resolved to indices by
 * linear search, where the first match wins.
 */
#include "tools/figures/model.h"

namespace pel::figures {

int Skeleton::find(std::string_view name) const {
    for (std::size_t i = 0; i < bones.size(); ++i) {
        if (bones[i].name == name) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int Skeleton::add(std::string name, std::string_view parent, Vec3 head, Vec3 tail) {
    // The parent is looked up before the new bone is stored, so it must have been added earlier.
    // An unknown parent name gives -1, which makes the bone a root.
    bones.push_back({std::move(name), parent.empty() ? -1 : find(parent), head, tail});
    return static_cast<int>(bones.size()) - 1;
}

std::string Skeleton::path(int bone) const {
    std::string out = bones[static_cast<std::size_t>(bone)].name;
    // Walks up to the root, putting each name in front. It ends because add() only gives a bone a
    // parent with a lower index. `bone` must be a valid index.
    for (int p = bones[static_cast<std::size_t>(bone)].parent; p >= 0;
         p = bones[static_cast<std::size_t>(p)].parent) {
        out = bones[static_cast<std::size_t>(p)].name + "/" + out;
    }
    return out;
}

std::size_t MeshData::triangleCount() const {
    std::size_t n = 0;
    for (const Primitive& p : primitives) {
        n += p.indices.size() / 3;
    }
    return n;
}

void MeshData::append(const MeshData& other, int material) {
    // Taken before the vertices are added: after 4 existing vertices, the other mesh's index 2
    // becomes 6. Both meshes need the same optional arrays, or their lengths no longer match the
    // positions.
    const auto base = static_cast<std::uint32_t>(positions.size());
    positions.insert(positions.end(), other.positions.begin(), other.positions.end());
    normals.insert(normals.end(), other.normals.begin(), other.normals.end());
    uvs.insert(uvs.end(), other.uvs.begin(), other.uvs.end());
    joints.insert(joints.end(), other.joints.begin(), other.joints.end());
    weights.insert(weights.end(), other.weights.begin(), other.weights.end());
    for (MorphTarget& morph : morphs) {
        // The new vertices get zero deltas, so existing blend shapes leave them still. The other
        // mesh's own blend shapes are not taken over.
        morph.deltas.resize(positions.size(), Vec3{0});
    }
    Primitive added{{}, material};
    for (const Primitive& p : other.primitives) {
        for (std::uint32_t index : p.indices) {
            added.indices.push_back(base + index);
        }
    }
    // A primitive of the same material takes the triangles, so each material draws once.
    for (Primitive& p : primitives) {
        if (p.material == material) {
            p.indices.insert(p.indices.end(), added.indices.begin(), added.indices.end());
            return;
        }
    }
    primitives.push_back(std::move(added));
}

int ModelData::materialIndex(std::string_view materialName) const {
    for (std::size_t i = 0; i < materials.size(); ++i) {
        if (materials[i].name == materialName) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::size_t ModelData::triangleCount() const {
    std::size_t n = 0;
    for (const MeshData& mesh : meshes) {
        n += mesh.triangleCount();
    }
    return n;
}

}  // namespace pel::figures
