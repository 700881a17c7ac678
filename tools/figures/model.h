#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <glm/gtc/type_precision.hpp>

#include "engine/math/math.h"

namespace pel::figures {

// Models are made in glTF space (right-handed, front +Z); the engine reads them with x mirrored
// (left-handed, front +Z), and template offsets must match.
inline Vec3 engineSpace(Vec3 v) {
    return {-v.x, v.y, v.z};
}

// Everything here is in glTF space: right-handed, Y up, a figure faces +Z, UV v = 0 at the
// top of a texture.

// A bone at rest: no rotation, `head` and `tail` in model space (tail only shapes the skin).
struct Bone {
    std::string name;
    int parent = -1;
    Vec3 head{0};
    Vec3 tail{0};
};

struct Skeleton {
    std::vector<Bone> bones;
    // -1 when there is none of that name.
    int find(std::string_view name) const;
    int add(std::string name, std::string_view parent, Vec3 head, Vec3 tail);
    // The path from the top bone, "A/B/C".
    std::string path(int bone) const;
};

struct MorphTarget {
    std::string name;
    std::vector<Vec3> deltas;  // one per vertex
};

struct Primitive {
    std::vector<std::uint32_t> indices;
    int material = -1;
};

struct MeshData {
    std::string name;
    std::vector<Vec3> positions;
    std::vector<Vec3> normals;
    std::vector<Vec2> uvs;
    std::vector<glm::u16vec4> joints;  // empty when not skinned
    std::vector<Vec4> weights;
    std::vector<Primitive> primitives;
    std::vector<MorphTarget> morphs;
    Vec3 offset{0};  // where an unskinned mesh's node stands

    std::size_t triangleCount() const;
    // Appends another mesh's vertices as a new primitive of `material`.
    void append(const MeshData& other, int material);
};

struct MaterialDef {
    std::string name;
    Vec4 color{1};
    Vec4 shade{0.7f, 0.7f, 0.75f, 1};
    std::string texture;  // an image of the model, or none
    bool unlit = false;
    bool blend = false;  // drawn see-through by its alpha
};

struct ImageData {
    std::string name;
    std::vector<std::uint8_t> png;
};

struct Track {
    int bone = -1;
    std::vector<float> times;
    std::vector<Quat> rotations;     // one per time, or none
    std::vector<Vec3> translations;  // one per time, or none
};

struct Clip {
    std::string name;
    std::vector<Track> tracks;
};

// One .glb: a skeleton (may be empty), meshes skinned to all of its bones, materials,
// embedded images and clips.
struct ModelData {
    std::string name;
    Skeleton skeleton;
    std::vector<MeshData> meshes;
    std::vector<MaterialDef> materials;
    std::vector<ImageData> images;
    std::vector<Clip> clips;

    int materialIndex(std::string_view materialName) const;
    std::size_t triangleCount() const;
};

}  // namespace pel::figures
