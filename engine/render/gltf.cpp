#include "engine/render/gltf.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>

#include <tiny_gltf.h>
#include <glm/gtx/matrix_decompose.hpp>

#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/render/image.h"
#include "engine/render/renderers.h"

namespace pel::render {
namespace {

// ---- tinygltf hooks: no file access, our image decoder ----

bool refuseExists(const std::string&, void*) {
    return false;
}
std::string keepPath(const std::string& path, void*) {
    return path;
}
bool refuseRead(std::vector<unsigned char>*, std::string* err, const std::string& path, void*) {
    if (err != nullptr) {
        *err = "external file " + path + " refused: only embedded data is read";
    }
    return false;
}
bool refuseWrite(std::string* err, const std::string&, const std::vector<unsigned char>&, void*) {
    if (err != nullptr) {
        *err = "writing refused";
    }
    return false;
}

bool decodeGltfImage(tinygltf::Image* image, const int, std::string* err, std::string*, int, int,
                     const unsigned char* bytes, int size, void*) {
    auto decoded = decodeImage(std::span(bytes, static_cast<std::size_t>(std::max(size, 0))));
    if (!decoded) {
        if (err != nullptr) {
            *err += decoded.error().message;
        }
        return false;
    }
    image->width = decoded->width;
    image->height = decoded->height;
    image->component = 4;
    image->bits = 8;
    image->pixel_type = TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE;
    image->image = std::move(decoded->pixels);
    return true;
}

// ---- accessors, checked against their buffers ----

class Reader {
public:
    explicit Reader(const tinygltf::Model& model) : mModel(model) {}

    // `components` numbers per element, as floats (normalised integers scaled to 0..1 or -1..1).
    Result<std::vector<float>> floats(int accessorIndex, int components) const {
        auto accessor = find(accessorIndex);
        if (!accessor) {
            return accessor.error();
        }
        const tinygltf::Accessor& a = **accessor;
        if (tinygltf::GetNumComponentsInType(static_cast<std::uint32_t>(a.type)) != components) {
            return Error{"accessor " + std::to_string(accessorIndex) + " has the wrong type"};
        }
        std::vector<float> out(a.count * static_cast<std::size_t>(components), 0.0f);
        auto store = [&](std::size_t element, const std::uint8_t* src) {
            for (int c = 0; c < components; ++c) {
                out[element * components + c] = component(src, a.componentType, c, a.normalized);
            }
        };
        if (a.bufferView >= 0) {
            if (auto r = eachElement(a, a.bufferView, a.byteOffset, a.count, components, store);
                !r) {
                return r.error();
            }
        }
        if (a.sparse.isSparse) {
            auto indices = sparseIndices(a);
            if (!indices) {
                return indices.error();
            }
            std::size_t k = 0;
            auto storeSparse = [&](std::size_t, const std::uint8_t* src) {
                store((*indices)[k++], src);
            };
            if (auto r = eachElement(a, a.sparse.values.bufferView,
                                     static_cast<std::size_t>(a.sparse.values.byteOffset),
                                     indices->size(), components, storeSparse);
                !r) {
                return r.error();
            }
        }
        return out;
    }

    // Unsigned integers (indices, joints).
    Result<std::vector<std::uint32_t>> integers(int accessorIndex, int components) const {
        auto accessor = find(accessorIndex);
        if (!accessor) {
            return accessor.error();
        }
        const tinygltf::Accessor& a = **accessor;
        if (tinygltf::GetNumComponentsInType(static_cast<std::uint32_t>(a.type)) != components ||
            a.sparse.isSparse || a.bufferView < 0) {
            return Error{"accessor " + std::to_string(accessorIndex) +
                         " cannot be read as integers"};
        }
        if (a.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE &&
            a.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
            a.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT) {
            return Error{"accessor " + std::to_string(accessorIndex) + " is not unsigned"};
        }
        std::vector<std::uint32_t> out(a.count * static_cast<std::size_t>(components));
        auto store = [&](std::size_t element, const std::uint8_t* src) {
            for (int c = 0; c < components; ++c) {
                out[element * components + c] = unsignedAt(src, a.componentType, c);
            }
        };
        if (auto r = eachElement(a, a.bufferView, a.byteOffset, a.count, components, store); !r) {
            return r.error();
        }
        return out;
    }

    std::size_t count(int accessorIndex) const {
        auto a = find(accessorIndex);
        return a ? (*a)->count : 0;
    }

private:
    Result<const tinygltf::Accessor*> find(int index) const {
        if (index < 0 || static_cast<std::size_t>(index) >= mModel.accessors.size()) {
            return Error{"no accessor " + std::to_string(index)};
        }
        return &mModel.accessors[static_cast<std::size_t>(index)];
    }

    template <class Store>
    Result<void> eachElement(const tinygltf::Accessor& a, int viewIndex, std::size_t offset,
                             std::size_t count, int components, Store&& store) const {
        if (viewIndex < 0 || static_cast<std::size_t>(viewIndex) >= mModel.bufferViews.size()) {
            return Error{"no buffer view " + std::to_string(viewIndex)};
        }
        const tinygltf::BufferView& view = mModel.bufferViews[static_cast<std::size_t>(viewIndex)];
        if (view.buffer < 0 || static_cast<std::size_t>(view.buffer) >= mModel.buffers.size()) {
            return Error{"no buffer " + std::to_string(view.buffer)};
        }
        const std::vector<unsigned char>& data =
            mModel.buffers[static_cast<std::size_t>(view.buffer)].data;
        const int componentSize =
            tinygltf::GetComponentSizeInBytes(static_cast<std::uint32_t>(a.componentType));
        if (componentSize <= 0) {
            return Error{"unknown component type " + std::to_string(a.componentType)};
        }
        const std::size_t elementSize = static_cast<std::size_t>(componentSize) * components;
        const std::size_t stride = view.byteStride != 0 ? view.byteStride : elementSize;
        if (count == 0) {
            return {};
        }
        // Overflow-safe: every size is bounded by the buffer before it is multiplied.
        const std::size_t start = view.byteOffset + offset;
        if (view.byteOffset > data.size() || view.byteLength > data.size() - view.byteOffset ||
            offset > view.byteLength || stride < elementSize ||
            count - 1 > (view.byteLength - offset) / stride ||
            (count - 1) * stride + elementSize > view.byteLength - offset) {
            return Error{"an accessor reaches beyond its buffer"};
        }
        for (std::size_t i = 0; i < count; ++i) {
            store(i, data.data() + start + i * stride);
        }
        return {};
    }

    Result<std::vector<std::size_t>> sparseIndices(const tinygltf::Accessor& a) const {
        tinygltf::Accessor indexAccessor;
        indexAccessor.componentType = a.sparse.indices.componentType;
        indexAccessor.type = TINYGLTF_TYPE_SCALAR;
        std::vector<std::size_t> out(static_cast<std::size_t>(std::max(a.sparse.count, 0)));
        bool inRange = true;
        auto store = [&](std::size_t i, const std::uint8_t* src) {
            out[i] = unsignedAt(src, indexAccessor.componentType, 0);
            inRange = inRange && out[i] < a.count;
        };
        if (auto r = eachElement(indexAccessor, a.sparse.indices.bufferView,
                                 static_cast<std::size_t>(a.sparse.indices.byteOffset), out.size(),
                                 1, store);
            !r) {
            return r.error();
        }
        if (!inRange) {
            return Error{"a sparse accessor names an element out of range"};
        }
        return out;
    }

    static std::uint32_t unsignedAt(const std::uint8_t* src, int type, int c) {
        switch (type) {
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
                return src[c];
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
                std::uint16_t v;
                std::memcpy(&v, src + 2 * c, 2);
                return v;
            }
            default: {
                std::uint32_t v;
                std::memcpy(&v, src + 4 * c, 4);
                return v;
            }
        }
    }

    static float component(const std::uint8_t* src, int type, int c, bool normalized) {
        switch (type) {
            case TINYGLTF_COMPONENT_TYPE_FLOAT: {
                float v;
                std::memcpy(&v, src + 4 * c, 4);
                return v;
            }
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
                return normalized ? src[c] / 255.0f : src[c];
            case TINYGLTF_COMPONENT_TYPE_BYTE: {
                const auto v = static_cast<std::int8_t>(src[c]);
                return normalized ? std::max(v / 127.0f, -1.0f) : v;
            }
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
            case TINYGLTF_COMPONENT_TYPE_SHORT: {
                std::uint16_t raw;
                std::memcpy(&raw, src + 2 * c, 2);
                if (type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT) {
                    return normalized ? raw / 65535.0f : raw;
                }
                const auto v = static_cast<std::int16_t>(raw);
                return normalized ? std::max(v / 32767.0f, -1.0f) : v;
            }
            default: {
                std::uint32_t v;
                std::memcpy(&v, src + 4 * c, 4);
                return static_cast<float>(v);
            }
        }
    }

    const tinygltf::Model& mModel;
};

constexpr float kWeightTolerance = 0.01f;

// glTF is right-handed; the engine mirrors x. A glTF model's front faces +Z, and so does the
// engine's forward: models face where their object looks.
Vec3 mirror(const float* v) {
    return {-v[0], v[1], v[2]};
}

Mat4 mirror(const Mat4& m) {
    Mat4 out = m;
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            if ((c == 0) != (r == 0)) {
                out[c][r] = -out[c][r];
            }
        }
    }
    return out;
}

// Values outside an accessor's declared min/max mean the file lies about its data.
Result<void> withinBounds(const tinygltf::Accessor& a, const std::vector<float>& values,
                          int components) {
    const auto n = static_cast<std::size_t>(components);
    const bool hasMin = a.minValues.size() == n;
    const bool hasMax = a.maxValues.size() == n;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::size_t c = i % n;
        const double v = values[i];
        const double slack = 1e-5 * (1 + std::abs(v));
        if ((hasMin && v < a.minValues[c] - slack) || (hasMax && v > a.maxValues[c] + slack)) {
            return Error{"element " + std::to_string(i / n) +
                         " lies outside the accessor's bounds"};
        }
    }
    return {};
}

std::vector<std::string> targetNames(const tinygltf::Mesh& mesh) {
    std::vector<std::string> names;
    if (mesh.extras.Has("targetNames")) {
        const tinygltf::Value& list = mesh.extras.Get("targetNames");
        for (std::size_t i = 0; list.IsArray() && i < list.ArrayLen(); ++i) {
            names.push_back(list.Get(static_cast<int>(i)).IsString()
                                ? list.Get(static_cast<int>(i)).Get<std::string>()
                                : std::string());
        }
    }
    return names;
}

int attribute(const tinygltf::Primitive& p, const char* name) {
    auto it = p.attributes.find(name);
    return it == p.attributes.end() ? -1 : it->second;
}

Result<Mesh> convertMesh(const tinygltf::Model& model, const tinygltf::Mesh& source,
                         std::vector<int>& materials) {
    Reader reader(model);
    Mesh mesh;
    mesh.name = source.name;
    const std::vector<std::string> names = targetNames(source);
    bool anyNormals = false;
    bool anyUvs = false;
    bool anySkin = false;
    for (const tinygltf::Primitive& p : source.primitives) {
        if (p.mode != TINYGLTF_MODE_TRIANGLES) {
            log::warning("glTF mesh {}: a primitive that is not a triangle list is left out",
                         source.name);
            continue;
        }
        const int positionAccessor = attribute(p, "POSITION");
        auto positions = reader.floats(positionAccessor, 3);
        if (!positions) {
            return Error{"mesh " + source.name + ": positions: " + positions.error().message};
        }
        if (auto inside = withinBounds(model.accessors[static_cast<std::size_t>(positionAccessor)],
                                       *positions, 3);
            !inside) {
            return Error{"mesh " + source.name + ": positions: " + inside.error().message};
        }
        const std::size_t base = mesh.positions.size();
        const std::size_t n = positions->size() / 3;
        if (base + n > std::numeric_limits<std::uint32_t>::max()) {
            return Error{"mesh " + source.name + " is too large"};
        }
        for (std::size_t i = 0; i < n; ++i) {
            mesh.positions.push_back(mirror(&(*positions)[i * 3]));
        }
        mesh.normals.resize(base + n, Vec3{0});
        mesh.uvs.resize(base + n, Vec2{0});
        if (int a = attribute(p, "NORMAL"); a >= 0) {
            auto normals = reader.floats(a, 3);
            if (!normals || normals->size() != n * 3) {
                return Error{"mesh " + source.name + ": normals do not match the positions"};
            }
            for (std::size_t i = 0; i < n; ++i) {
                mesh.normals[base + i] = mirror(&(*normals)[i * 3]);
            }
            anyNormals = true;
        }
        if (int a = attribute(p, "TEXCOORD_0"); a >= 0) {
            auto uvs = reader.floats(a, 2);
            if (!uvs || uvs->size() != n * 2) {
                return Error{"mesh " + source.name + ": UVs do not match the positions"};
            }
            for (std::size_t i = 0; i < n; ++i) {
                mesh.uvs[base + i] = {(*uvs)[i * 2], 1.0f - (*uvs)[i * 2 + 1]};
            }
            anyUvs = true;
        }
        mesh.boneIndices.resize(base + n, glm::u16vec4{0});
        mesh.boneWeights.resize(base + n, Vec4{1, 0, 0, 0});
        if (int joints = attribute(p, "JOINTS_0"), weights = attribute(p, "WEIGHTS_0");
            joints >= 0 && weights >= 0) {
            auto j = reader.integers(joints, 4);
            auto w = reader.floats(weights, 4);
            if (!j || !w || j->size() != n * 4 || w->size() != n * 4) {
                return Error{"mesh " + source.name + ": skin weights do not match the positions"};
            }
            for (std::size_t i = 0; i < n; ++i) {
                glm::u16vec4 bones;
                Vec4 weight;
                for (int c = 0; c < 4; ++c) {
                    const std::uint32_t bone = (*j)[i * 4 + c];
                    if (bone > std::numeric_limits<std::uint16_t>::max()) {
                        return Error{"mesh " + source.name + ": joint index out of range"};
                    }
                    bones[c] = static_cast<std::uint16_t>(bone);
                    weight[c] = (*w)[i * 4 + c];
                }
                const float sum = weight.x + weight.y + weight.z + weight.w;
                // Quantised weights are off by up to half a step each; more is broken content.
                if (!(std::abs(sum - 1.0f) <= kWeightTolerance) || weight.x < 0 || weight.y < 0 ||
                    weight.z < 0 || weight.w < 0) {
                    return Error{"mesh " + source.name + ": the skin weights of vertex " +
                                 std::to_string(i) + " add up to " + std::to_string(sum) +
                                 ", not 1"};
                }
                mesh.boneIndices[base + i] = bones;
                mesh.boneWeights[base + i] = weight / sum;
            }
            anySkin = true;
        }
        // Blend shapes: glTF keeps them per primitive; the mesh's list is their union by index.
        if (mesh.blendShapes.size() < p.targets.size()) {
            mesh.blendShapes.resize(p.targets.size());
        }
        for (std::size_t t = 0; t < mesh.blendShapes.size(); ++t) {
            BlendShape& shape = mesh.blendShapes[t];
            if (shape.name.empty()) {
                shape.name =
                    t < names.size() && !names[t].empty() ? names[t] : "shape" + std::to_string(t);
            }
            shape.deltaPositions.resize(base + n, Vec3{0});
            if (t < p.targets.size()) {
                auto it = p.targets[t].find("POSITION");
                if (it != p.targets[t].end()) {
                    auto deltas = reader.floats(it->second, 3);
                    if (!deltas || deltas->size() != n * 3) {
                        return Error{"mesh " + source.name + ": blend shape " + shape.name +
                                     " does not match the positions"};
                    }
                    for (std::size_t i = 0; i < n; ++i) {
                        shape.deltaPositions[base + i] = mirror(&(*deltas)[i * 3]);
                    }
                }
            }
        }
        SubMesh sub;
        if (p.indices >= 0) {
            auto indices = reader.integers(p.indices, 1);
            if (!indices) {
                return Error{"mesh " + source.name + ": indices: " + indices.error().message};
            }
            for (std::uint32_t index : *indices) {
                if (index >= n) {
                    return Error{"mesh " + source.name + ": index out of range"};
                }
                sub.indices.push_back(static_cast<std::uint32_t>(base + index));
            }
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                sub.indices.push_back(static_cast<std::uint32_t>(base + i));
            }
        }
        sub.indices.resize(sub.indices.size() - sub.indices.size() % 3);
        // glTF's front faces wind counter-clockwise on the screen, the engine's clockwise; the
        // mirror leaves the picture as it is, so each triangle is turned round.
        for (std::size_t t = 0; t < sub.indices.size(); t += 3) {
            std::swap(sub.indices[t + 1], sub.indices[t + 2]);
        }
        mesh.subMeshes.push_back(std::move(sub));
        materials.push_back(p.material);
    }
    if (!anyNormals) {
        mesh.normals.clear();
    }
    if (!anyUvs) {
        mesh.uvs.clear();
    }
    if (!anySkin) {
        mesh.boneIndices.clear();
        mesh.boneWeights.clear();
    }
    for (BlendShape& shape : mesh.blendShapes) {
        shape.deltaPositions.resize(mesh.positions.size(), Vec3{0});
    }
    return mesh;
}

std::shared_ptr<Texture> textureOf(const tinygltf::Model& model, int textureIndex,
                                   std::vector<std::shared_ptr<Texture>>& images) {
    if (textureIndex < 0 || static_cast<std::size_t>(textureIndex) >= model.textures.size()) {
        return nullptr;
    }
    const int source = model.textures[static_cast<std::size_t>(textureIndex)].source;
    if (source < 0 || static_cast<std::size_t>(source) >= images.size()) {
        return nullptr;
    }
    return images[static_cast<std::size_t>(source)];
}

std::shared_ptr<Material> convertMaterial(const tinygltf::Model& model,
                                          const tinygltf::Material& source,
                                          std::vector<std::shared_ptr<Texture>>& images) {
    const bool unlit = source.extensions.count("KHR_materials_unlit") != 0;
    auto material = Material::create(unlit ? "Unlit" : "Toon", source.name);
    if (source.alphaMode == "BLEND") {
        material->setProgram(ShaderProgram::Transparent);
    } else if (unlit) {
        material->setProgram(ShaderProgram::Unlit);
    }
    const std::vector<double>& factor = source.pbrMetallicRoughness.baseColorFactor;
    if (factor.size() == 4) {
        material->setColor("_Color", Color{factor[0], factor[1], factor[2], factor[3]});
    }
    if (source.alphaMode == "MASK") {
        material->setFloat("_Cutoff", static_cast<float>(source.alphaCutoff));
    }
    if (auto texture =
            textureOf(model, source.pbrMetallicRoughness.baseColorTexture.index, images)) {
        material->setTexture("_MainTex", texture);
    }
    return material;
}

Result<void> readNodes(const tinygltf::Model& model, GltfModel& out) {
    out.nodes.resize(model.nodes.size());
    for (std::size_t i = 0; i < model.nodes.size(); ++i) {
        const tinygltf::Node& n = model.nodes[i];
        GltfNode& node = out.nodes[i];
        node.name = n.name.empty() ? "Node" + std::to_string(i) : n.name;
        node.mesh =
            n.mesh >= 0 && static_cast<std::size_t>(n.mesh) < model.meshes.size() ? n.mesh : -1;
        node.skin =
            n.skin >= 0 && static_cast<std::size_t>(n.skin) < model.skins.size() ? n.skin : -1;
        if (n.matrix.size() == 16) {
            Mat4 m;
            for (int k = 0; k < 16; ++k) {
                m[k / 4][k % 4] = static_cast<float>(n.matrix[static_cast<std::size_t>(k)]);
            }
            Vec3 skew;
            Vec4 perspective;
            glm::decompose(mirror(m), node.scale, node.rotation, node.position, skew, perspective);
        } else {
            if (n.translation.size() == 3) {
                const float t[3] = {static_cast<float>(n.translation[0]),
                                    static_cast<float>(n.translation[1]),
                                    static_cast<float>(n.translation[2])};
                node.position = mirror(t);
            }
            if (n.rotation.size() == 4) {
                // Mirroring x turns a rotation's y and z parts round.
                node.rotation = glm::normalize(
                    Quat(static_cast<float>(n.rotation[3]), static_cast<float>(n.rotation[0]),
                         -static_cast<float>(n.rotation[1]), -static_cast<float>(n.rotation[2])));
            }
            if (n.scale.size() == 3) {
                node.scale = {n.scale[0], n.scale[1], n.scale[2]};
            }
        }
        for (int child : n.children) {
            if (child < 0 || static_cast<std::size_t>(child) >= model.nodes.size() ||
                out.nodes[static_cast<std::size_t>(child)].parent >= 0 ||
                static_cast<std::size_t>(child) == i) {
                return Error{"node " + node.name + " has a bad child"};
            }
            out.nodes[static_cast<std::size_t>(child)].parent = static_cast<int>(i);
            node.children.push_back(child);
        }
    }
    // A node that is its own ancestor would make an endless tree.
    for (std::size_t i = 0; i < out.nodes.size(); ++i) {
        int steps = 0;
        for (int p = out.nodes[i].parent; p >= 0;
             p = out.nodes[static_cast<std::size_t>(p)].parent) {
            if (++steps > static_cast<int>(out.nodes.size())) {
                return Error{"the node tree has a cycle"};
            }
        }
        if (out.nodes[i].parent < 0) {
            out.roots.push_back(static_cast<int>(i));
        }
    }
    return {};
}

std::string nodePath(const GltfModel& model, int node) {
    std::string path = model.nodes[static_cast<std::size_t>(node)].name;
    for (int p = model.nodes[static_cast<std::size_t>(node)].parent; p >= 0;
         p = model.nodes[static_cast<std::size_t>(p)].parent) {
        path = model.nodes[static_cast<std::size_t>(p)].name + "/" + path;
    }
    return path;
}

// Into the engine's space like the nodes: positions mirror x, rotations turn y and z round.
Vec4 mirrorKey(anim::Property property, const float* v) {
    switch (property) {
        case anim::Property::Position:
            return {-v[0], v[1], v[2], 0};
        case anim::Property::Rotation:
            return {v[0], -v[1], -v[2], v[3]};
        case anim::Property::Scale:
            break;
    }
    return {v[0], v[1], v[2], 0};
}

Result<std::shared_ptr<const anim::AnimationClip>> convertAnimation(const tinygltf::Model& model,
                                                                    const GltfModel& out,
                                                                    std::size_t index) {
    const tinygltf::Animation& source = model.animations[index];
    Reader reader(model);
    auto clip = std::make_shared<anim::AnimationClip>();
    clip->name = source.name.empty() ? "Animation" + std::to_string(index) : source.name;
    auto fail = [&](const std::string& what) {
        return Error{"animation " + clip->name + ": " + what};
    };
    for (const tinygltf::AnimationChannel& c : source.channels) {
        anim::Channel channel;
        if (c.target_path == "translation") {
            channel.property = anim::Property::Position;
        } else if (c.target_path == "rotation") {
            channel.property = anim::Property::Rotation;
        } else if (c.target_path == "scale") {
            channel.property = anim::Property::Scale;
        } else {
            log::warning("glTF animation {}: a \"{}\" channel is left out", clip->name,
                         c.target_path);
            continue;
        }
        if (c.target_node < 0 || static_cast<std::size_t>(c.target_node) >= out.nodes.size()) {
            return fail("a channel names a missing node");
        }
        if (c.sampler < 0 || static_cast<std::size_t>(c.sampler) >= source.samplers.size()) {
            return fail("a channel names a missing sampler");
        }
        const tinygltf::AnimationSampler& sampler =
            source.samplers[static_cast<std::size_t>(c.sampler)];
        if (sampler.interpolation == "STEP") {
            channel.interpolation = anim::Interpolation::Step;
        } else if (sampler.interpolation == "CUBICSPLINE") {
            channel.interpolation = anim::Interpolation::CubicSpline;
        } else if (sampler.interpolation.empty() || sampler.interpolation == "LINEAR") {
            channel.interpolation = anim::Interpolation::Linear;
        } else {
            return fail("unknown interpolation " + sampler.interpolation);
        }
        channel.path = nodePath(out, c.target_node);
        auto times = reader.floats(sampler.input, 1);
        if (!times) {
            return fail("key times: " + times.error().message);
        }
        channel.times = std::move(*times);
        const int components = channel.property == anim::Property::Rotation ? 4 : 3;
        auto values = reader.floats(sampler.output, components);
        if (!values) {
            return fail("key values: " + values.error().message);
        }
        for (std::size_t i = 0; i + components <= values->size(); i += components) {
            channel.values.push_back(mirrorKey(channel.property, &(*values)[i]));
        }
        clip->channels.push_back(std::move(channel));
    }
    if (auto finished = clip->finish(); !finished) {
        return fail(finished.error().message);
    }
    return std::shared_ptr<const anim::AnimationClip>(std::move(clip));
}

}  // namespace

std::shared_ptr<const Mesh> GltfModel::mesh(std::string_view name) const {
    if (name.empty()) {
        return meshes.empty() ? nullptr : meshes.front();
    }
    for (const auto& m : meshes) {
        if (m->name == name) {
            return m;
        }
    }
    return nullptr;
}

std::shared_ptr<const anim::AnimationClip> GltfModel::animation(std::string_view name) const {
    for (const auto& a : animations) {
        if (a->name == name) {
            return a;
        }
    }
    return nullptr;
}

Result<GltfModel> loadGltf(std::span<const std::uint8_t> bytes) {
    if (bytes.empty() || bytes.size() > std::numeric_limits<unsigned int>::max()) {
        return Error{"no glTF data"};
    }
    tinygltf::TinyGLTF loader;
    loader.SetFsCallbacks({refuseExists, keepPath, refuseRead, refuseWrite, nullptr});
    loader.SetImageLoader(decodeGltfImage, nullptr);
    tinygltf::Model model;
    std::string err;
    std::string warn;
    const bool binary = bytes.size() >= 4 && std::memcmp(bytes.data(), "glTF", 4) == 0;
    const bool ok = binary
                        ? loader.LoadBinaryFromMemory(&model, &err, &warn, bytes.data(),
                                                      static_cast<unsigned int>(bytes.size()), "")
                        : loader.LoadASCIIFromString(&model, &err, &warn,
                                                     reinterpret_cast<const char*>(bytes.data()),
                                                     static_cast<unsigned int>(bytes.size()), "");
    if (!ok) {
        return Error{"not a usable glTF file: " + (err.empty() ? warn : err)};
    }

    GltfModel out;
    std::vector<std::shared_ptr<Texture>> images;
    for (const tinygltf::Image& image : model.images) {
        if (image.image.empty() || image.width <= 0 || image.height <= 0 || image.component != 4) {
            images.push_back(nullptr);
            continue;
        }
        Image pixels;
        pixels.width = image.width;
        pixels.height = image.height;
        pixels.pixels = image.image;
        images.push_back(Texture::fromImage(std::move(pixels), image.name));
    }
    for (const tinygltf::Material& m : model.materials) {
        out.materials.push_back(convertMaterial(model, m, images));
    }
    if (auto nodes = readNodes(model, out); !nodes) {
        return nodes.error();
    }

    Reader reader(model);
    std::vector<std::vector<Mat4>> bindPoses;
    for (const tinygltf::Skin& s : model.skins) {
        GltfSkin skin;
        skin.name = s.name;
        skin.skeleton = s.skeleton;
        for (int joint : s.joints) {
            if (joint < 0 || static_cast<std::size_t>(joint) >= model.nodes.size()) {
                return Error{"skin " + s.name + " names a missing node"};
            }
            skin.joints.push_back(joint);
        }
        std::vector<Mat4> poses(skin.joints.size(), Mat4{1});
        if (s.inverseBindMatrices >= 0) {
            auto matrices = reader.floats(s.inverseBindMatrices, 16);
            if (!matrices || matrices->size() != poses.size() * 16) {
                return Error{"skin " + s.name + ": inverse bind matrices do not match its joints"};
            }
            for (std::size_t j = 0; j < poses.size(); ++j) {
                Mat4 m;
                std::memcpy(&m[0][0], &(*matrices)[j * 16], sizeof(Mat4));
                poses[j] = mirror(m);
            }
        }
        out.skins.push_back(std::move(skin));
        bindPoses.push_back(std::move(poses));
    }

    // A mesh drawn with a skin carries the bind poses of the first skin it is drawn with.
    std::vector<int> skinOfMesh(model.meshes.size(), -1);
    for (const GltfNode& node : out.nodes) {
        if (node.mesh >= 0 && node.skin >= 0 &&
            skinOfMesh[static_cast<std::size_t>(node.mesh)] < 0) {
            skinOfMesh[static_cast<std::size_t>(node.mesh)] = node.skin;
        }
    }
    for (std::size_t i = 0; i < model.meshes.size(); ++i) {
        std::vector<int> materials;
        auto mesh = convertMesh(model, model.meshes[i], materials);
        if (!mesh) {
            return mesh.error();
        }
        if (const int skin = skinOfMesh[i]; skin >= 0) {
            mesh->bindPoses = bindPoses[static_cast<std::size_t>(skin)];
            const std::size_t joints = mesh->bindPoses.size();
            for (std::size_t v = 0; v < mesh->boneIndices.size(); ++v) {
                const glm::u16vec4 bones = mesh->boneIndices[v];
                const auto most = std::max({bones.x, bones.y, bones.z, bones.w});
                if (most >= joints) {
                    return Error{"mesh " + mesh->name + ": vertex " + std::to_string(v) +
                                 " names joint " + std::to_string(most) + ", outside its skin's " +
                                 std::to_string(joints) + " joints"};
                }
            }
        } else {
            mesh->boneIndices.clear();
            mesh->boneWeights.clear();
        }
        if (auto valid = mesh->validate(); !valid) {
            return valid.error();
        }
        out.meshes.push_back(std::make_shared<const Mesh>(std::move(*mesh)));
        out.meshMaterials.push_back(std::move(materials));
    }
    for (std::size_t i = 0; i < model.animations.size(); ++i) {
        auto clip = convertAnimation(model, out, i);
        if (!clip) {
            return clip.error();
        }
        out.animations.push_back(std::move(*clip));
    }
    return out;
}

Object* instantiateGltf(World& world, const GltfModel& model, std::string name, Object* parent) {
    Object* root = world.createObject(std::move(name), parent);
    std::vector<Object*> objects(model.nodes.size(), nullptr);
    // Parents before children: roots first, then breadth first.
    std::vector<int> queue(model.roots.begin(), model.roots.end());
    for (std::size_t q = 0; q < queue.size(); ++q) {
        const int index = queue[q];
        const GltfNode& node = model.nodes[static_cast<std::size_t>(index)];
        Object* under = node.parent >= 0 ? objects[static_cast<std::size_t>(node.parent)] : root;
        Object* object = world.createObject(node.name, under);
        object->transform().setLocalPose(node.position, node.rotation, node.scale);
        objects[static_cast<std::size_t>(index)] = object;
        queue.insert(queue.end(), node.children.begin(), node.children.end());
    }
    for (std::size_t i = 0; i < model.nodes.size(); ++i) {
        const GltfNode& node = model.nodes[i];
        if (node.mesh < 0 || objects[i] == nullptr) {
            continue;
        }
        const auto meshIndex = static_cast<std::size_t>(node.mesh);
        std::vector<std::shared_ptr<Material>> materials;
        for (int m : model.meshMaterials[meshIndex]) {
            materials.push_back(m >= 0 && static_cast<std::size_t>(m) < model.materials.size()
                                    ? model.materials[static_cast<std::size_t>(m)]
                                    : nullptr);
        }
        if (node.skin >= 0 && model.meshes[meshIndex]->isSkinned()) {
            auto* renderer = objects[i]->addComponent<SkinnedMeshRenderer>();
            renderer->setMesh(model.meshes[meshIndex]);
            renderer->setSharedMaterials(std::move(materials));
            const GltfSkin& skin = model.skins[static_cast<std::size_t>(node.skin)];
            std::vector<Ref<Object>> bones;
            for (int joint : skin.joints) {
                bones.emplace_back(objects[static_cast<std::size_t>(joint)]);
            }
            renderer->setBones(std::move(bones));
            const int rootBone = skin.skeleton >= 0
                                     ? skin.skeleton
                                     : (skin.joints.empty() ? -1 : skin.joints.front());
            if (rootBone >= 0 && static_cast<std::size_t>(rootBone) < objects.size()) {
                renderer->setRootBone(objects[static_cast<std::size_t>(rootBone)]);
            }
        } else {
            auto* renderer = objects[i]->addComponent<MeshRenderer>();
            renderer->setMesh(model.meshes[meshIndex]);
            renderer->setSharedMaterials(std::move(materials));
        }
    }
    return root;
}

}  // namespace pel::render
