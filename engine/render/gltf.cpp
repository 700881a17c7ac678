#include "engine/render/gltf.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>
#include <tiny_gltf.h>
#include <glm/gtx/matrix_decompose.hpp>
#include <nlohmann/json.hpp>

#include "engine/core/content_limits.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/render/gltf_accessors.h"
#include "engine/render/image.h"
#include "engine/render/renderers.h"

namespace pel::render {
namespace {

using detail::Reader;
using detail::viewBytes;

constexpr float kWeightTolerance = 0.01f;
// Rotations are unit quaternions; quantised ones are off by a few hundredths at most.
constexpr double kUnitTolerance = 0.05;

// Inside ±kMaxCoordinate; false for NaN.
bool withinReach(double v) {
    return std::abs(v) <= kMaxCoordinate;
}

bool isUnitLength(double length) {
    return std::abs(length - 1.0) <= kUnitTolerance;
}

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

// What the image hook works with: the model being read, whose buffers are in place before its
// images are decoded, and the budget the pixels are charged to.
struct ImageContext {
    const tinygltf::Model* model;
    MemoryBudget* budget;
};

bool decodeGltfImage(tinygltf::Image* image, const int index, std::string* err, std::string*, int,
                     int, const unsigned char* bytes, int size, void* user) {
    const auto& context = *static_cast<const ImageContext*>(user);
    auto fail = [&](const std::string& what) {
        if (err != nullptr) {
            *err += "image " + std::to_string(index) + ": " + what;
        }
        return false;
    };
    std::span<const std::uint8_t> encoded(bytes, static_cast<std::size_t>(std::max(size, 0)));
    if (image->bufferView >= 0) {
        // tinygltf hands over a view it has not checked against its buffer.
        auto view = viewBytes(*context.model, image->bufferView);
        if (!view) {
            return fail(view.error().message);
        }
        encoded = *view;
    }
    auto decoded = decodeImage(encoded, context.budget);
    if (!decoded) {
        return fail(decoded.error().message);
    }
    image->width = decoded->width;
    image->height = decoded->height;
    image->component = 4;
    image->bits = 8;
    image->pixel_type = TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE;
    image->image = std::move(decoded->pixels);
    return true;
}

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

// Where the vectors of an accessor may lie, in the engine's space (x mirrored): inside its
// declared min and max, with some slack for rounding, when it has them (a value outside means
// the file lies about its data), and within reach.
struct Extent {
    Vec3 low{static_cast<float>(-kMaxCoordinate)};
    Vec3 high{static_cast<float>(kMaxCoordinate)};

    explicit Extent(const tinygltf::Accessor& a) {
        const auto slack = [](double bound) { return 1e-5 * (1 + std::abs(bound)); };
        for (std::size_t c = 0; c < 3; ++c) {
            double lowest = -kMaxCoordinate;
            double highest = kMaxCoordinate;
            if (a.minValues.size() == 3) {
                lowest = std::max(lowest, a.minValues[c] - slack(a.minValues[c]));
            }
            if (a.maxValues.size() == 3) {
                highest = std::min(highest, a.maxValues[c] + slack(a.maxValues[c]));
            }
            const auto i = static_cast<int>(c);
            low[i] = static_cast<float>(c == 0 ? -highest : lowest);
            high[i] = static_cast<float>(c == 0 ? -lowest : highest);
        }
    }
    bool contains(Vec3 v) const {
        return v.x >= low.x && v.x <= high.x && v.y >= low.y && v.y <= high.y && v.z >= low.z &&
               v.z <= high.z;
    }
};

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

// ---- meshes ----

class MeshReader {
public:
    MeshReader(const tinygltf::Model& model, const tinygltf::Mesh& source, MemoryBudget& budget)
        : mModel(model), mSource(source), mReader(model), mBudget(budget) {}

    Result<Mesh> read(std::vector<int>& materials) {
        mMesh.name = mSource.name;
        if (auto allocated = allocate(); !allocated) {
            return allocated.error();
        }
        std::size_t base = 0;
        for (const tinygltf::Primitive* p : mTriangles) {
            auto n = primitive(*p, base);
            if (!n) {
                return n.error();
            }
            base += *n;
            materials.push_back(p->material);
        }
        return std::move(mMesh);
    }

private:
    Error fail(const std::string& what) const {
        return Error{"mesh " + mSource.name + ": " + what};
    }

    // The counts of every triangle list, checked against the limits, and the arrays they need,
    // reserved and allocated at once.
    Result<void> allocate() {
        std::size_t vertices = 0;
        std::size_t shapes = 0;
        bool hasNormals = false;
        bool hasUvs = false;
        bool skinned = false;
        for (const tinygltf::Primitive& p : mSource.primitives) {
            if (p.mode != TINYGLTF_MODE_TRIANGLES) {
                log::warning("glTF mesh {}: a primitive that is not a triangle list is left out",
                             mSource.name);
                continue;
            }
            const int position = attribute(p, "POSITION");
            auto n = mReader.count(position, 3);
            if (!n) {
                return fail("positions: " + n.error().message);
            }
            const tinygltf::Accessor& a = mModel.accessors[static_cast<std::size_t>(position)];
            if (a.minValues.size() != 3 || a.maxValues.size() != 3) {
                return fail("its POSITION accessor has no min and max, which glTF requires");
            }
            for (std::size_t c = 0; c < 3; ++c) {
                if (!withinReach(a.minValues[c]) || !withinReach(a.maxValues[c])) {
                    return fail(fmt::format("its positions reach beyond {} m", kMaxCoordinate));
                }
            }
            if (*n > kMaxMeshVertices - vertices) {
                return fail(
                    fmt::format("more than the {} vertices a mesh may have", kMaxMeshVertices));
            }
            vertices += *n;
            if (p.targets.size() > kMaxBlendShapes) {
                return fail(fmt::format("{} blend shapes, more than the {} a mesh may have",
                                        p.targets.size(), kMaxBlendShapes));
            }
            shapes = std::max(shapes, p.targets.size());
            hasNormals = hasNormals || attribute(p, "NORMAL") >= 0;
            hasUvs = hasUvs || attribute(p, "TEXCOORD_0") >= 0;
            skinned = skinned || (attribute(p, "JOINTS_0") >= 0 && attribute(p, "WEIGHTS_0") >= 0);
            mTriangles.push_back(&p);
        }
        const std::size_t perVertex =
            sizeof(Vec3) + (hasNormals ? sizeof(Vec3) : 0) + (hasUvs ? sizeof(Vec2) : 0) +
            (skinned ? sizeof(glm::u16vec4) + sizeof(Vec4) : 0) + shapes * sizeof(Vec3);
        if (auto r =
                mBudget.reserve(vertices, perVertex,
                                fmt::format("{} vertices with {} blend shapes", vertices, shapes));
            !r) {
            return fail(r.error().message);
        }
        mMesh.positions.resize(vertices);
        if (hasNormals) {
            mMesh.normals.resize(vertices, Vec3{0});
        }
        if (hasUvs) {
            mMesh.uvs.resize(vertices, Vec2{0});
        }
        if (skinned) {
            mMesh.boneIndices.resize(vertices, glm::u16vec4{0});
            mMesh.boneWeights.resize(vertices, Vec4{1, 0, 0, 0});
        }
        const std::vector<std::string> names = targetNames(mSource);
        mMesh.blendShapes.resize(shapes);
        for (std::size_t t = 0; t < shapes; ++t) {
            BlendShape& shape = mMesh.blendShapes[t];
            shape.name =
                t < names.size() && !names[t].empty() ? names[t] : "shape" + std::to_string(t);
            shape.deltaPositions.resize(vertices, Vec3{0});
        }
        return {};
    }

    // An attribute of n elements of `components` each; `what` names it and `mismatch` says
    // that it does not match the positions.
    template <class Store>
    Result<void> attributeValues(int accessor, int components, std::size_t n,
                                 const std::string& what, const std::string& mismatch,
                                 Store&& store) {
        auto count = mReader.count(accessor, components);
        if (!count) {
            return fail(what + ": " + count.error().message);
        }
        if (*count != n) {
            return fail(mismatch);
        }
        if (auto r = mReader.floats(accessor, components, store); !r) {
            return fail(what + ": " + r.error().message);
        }
        return {};
    }

    // One triangle list into the vertices from `base`; its vertex count.
    Result<std::size_t> primitive(const tinygltf::Primitive& p, std::size_t base) {
        const int position = attribute(p, "POSITION");
        const tinygltf::Accessor& positions = mModel.accessors[static_cast<std::size_t>(position)];
        const std::size_t n = positions.count;
        bool inside = true;
        if (auto r = mReader.floats(
                position, 3,
                [&](std::size_t i, const float* v) { mMesh.positions[base + i] = mirror(v); });
            !r) {
            return fail("positions: " + r.error().message);
        }
        const Extent extent(positions);
        for (std::size_t i = 0; i < n && inside; ++i) {
            inside = extent.contains(mMesh.positions[base + i]);
        }
        if (!inside) {
            return fail("positions: an element lies outside the accessor's bounds");
        }
        if (int a = attribute(p, "NORMAL"); a >= 0) {
            if (auto r = attributeValues(
                    a, 3, n, "normals", "normals do not match the positions",
                    [&](std::size_t i, const float* v) { mMesh.normals[base + i] = mirror(v); });
                !r) {
                return r.error();
            }
        }
        if (int a = attribute(p, "TEXCOORD_0"); a >= 0) {
            if (auto r = attributeValues(a, 2, n, "UVs", "UVs do not match the positions",
                                         [&](std::size_t i, const float* v) {
                                             mMesh.uvs[base + i] = {v[0], 1.0f - v[1]};
                                         });
                !r) {
                return r.error();
            }
        }
        if (auto r = skin(p, base, n); !r) {
            return r.error();
        }
        if (auto r = targets(p, base, n); !r) {
            return r.error();
        }
        if (auto r = indices(p, base, n); !r) {
            return r.error();
        }
        return n;
    }

    Result<void> skin(const tinygltf::Primitive& p, std::size_t base, std::size_t n) {
        const int joints = attribute(p, "JOINTS_0");
        const int weights = attribute(p, "WEIGHTS_0");
        if (joints < 0 || weights < 0) {
            return {};
        }
        auto jointCount = mReader.count(joints, 4);
        if (!jointCount) {
            return fail("joints: " + jointCount.error().message);
        }
        if (*jointCount != n) {
            return fail("skin weights do not match the positions");
        }
        bool inRange = true;
        if (auto r = mReader.integers(
                joints, 4,
                [&](std::size_t i, const std::uint32_t* j) {
                    for (int c = 0; c < 4; ++c) {
                        inRange = inRange && j[c] <= std::numeric_limits<std::uint16_t>::max();
                        mMesh.boneIndices[base + i][c] = static_cast<std::uint16_t>(j[c]);
                    }
                });
            !r) {
            return fail("joints: " + r.error().message);
        }
        if (!inRange) {
            return fail("joint index out of range");
        }
        if (auto r = attributeValues(weights, 4, n, "skin weights",
                                     "skin weights do not match the positions",
                                     [&](std::size_t i, const float* w) {
                                         mMesh.boneWeights[base + i] = {w[0], w[1], w[2], w[3]};
                                     });
            !r) {
            return r.error();
        }
        for (std::size_t i = 0; i < n; ++i) {
            Vec4& weight = mMesh.boneWeights[base + i];
            const float sum = weight.x + weight.y + weight.z + weight.w;
            // Quantised weights are off by up to half a step each; more is broken content.
            if (!(std::abs(sum - 1.0f) <= kWeightTolerance) || weight.x < 0 || weight.y < 0 ||
                weight.z < 0 || weight.w < 0) {
                return fail("the skin weights of vertex " + std::to_string(i) + " add up to " +
                            std::to_string(sum) + ", not 1");
            }
            weight /= sum;
        }
        return {};
    }

    // Blend shapes: glTF keeps them per primitive; the mesh's list is their union by index.
    Result<void> targets(const tinygltf::Primitive& p, std::size_t base, std::size_t n) {
        for (std::size_t t = 0; t < p.targets.size(); ++t) {
            BlendShape& shape = mMesh.blendShapes[t];
            auto it = p.targets[t].find("POSITION");
            if (it == p.targets[t].end()) {
                continue;
            }
            const std::string what = "blend shape " + shape.name;
            bool inside = true;
            if (auto r =
                    attributeValues(it->second, 3, n, what, what + " does not match the positions",
                                    [&](std::size_t i, const float* v) {
                                        shape.deltaPositions[base + i] = mirror(v);
                                    });
                !r) {
                return r.error();
            }
            const Extent extent(mModel.accessors[static_cast<std::size_t>(it->second)]);
            for (std::size_t i = 0; i < n && inside; ++i) {
                inside = extent.contains(shape.deltaPositions[base + i]);
            }
            if (!inside) {
                return fail(fmt::format("{} moves a vertex outside its bounds or beyond {} m", what,
                                        kMaxCoordinate));
            }
        }
        return {};
    }

    Result<void> indices(const tinygltf::Primitive& p, std::size_t base, std::size_t n) {
        SubMesh sub;
        if (p.indices >= 0) {
            auto count = mReader.count(p.indices, 1);
            if (!count) {
                return fail("indices: " + count.error().message);
            }
            if (auto r = mBudget.reserve(*count, sizeof(std::uint32_t), "its indices"); !r) {
                return fail(r.error().message);
            }
            sub.indices.resize(*count);
            bool inRange = true;
            if (auto r = mReader.integers(p.indices, 1,
                                          [&](std::size_t i, const std::uint32_t* index) {
                                              inRange = inRange && *index < n;
                                              sub.indices[i] =
                                                  static_cast<std::uint32_t>(base + *index);
                                          });
                !r) {
                return fail("indices: " + r.error().message);
            }
            if (!inRange) {
                return fail("index out of range");
            }
        } else {
            if (auto r = mBudget.reserve(n, sizeof(std::uint32_t), "its indices"); !r) {
                return fail(r.error().message);
            }
            sub.indices.resize(n);
            for (std::size_t i = 0; i < n; ++i) {
                sub.indices[i] = static_cast<std::uint32_t>(base + i);
            }
        }
        sub.indices.resize(sub.indices.size() - sub.indices.size() % 3);
        // glTF's front faces wind counter-clockwise on the screen, the engine's clockwise; the
        // mirror leaves the picture as it is, so each triangle is turned round.
        for (std::size_t t = 0; t < sub.indices.size(); t += 3) {
            std::swap(sub.indices[t + 1], sub.indices[t + 2]);
        }
        mMesh.subMeshes.push_back(std::move(sub));
        return {};
    }

    const tinygltf::Model& mModel;
    const tinygltf::Mesh& mSource;
    Reader mReader;
    MemoryBudget& mBudget;
    std::vector<const tinygltf::Primitive*> mTriangles;
    Mesh mMesh;
};

// ---- materials, nodes, skins, animations ----

std::shared_ptr<Texture> textureOf(const tinygltf::Model& model, int textureIndex,
                                   const std::vector<std::shared_ptr<Texture>>& images) {
    if (textureIndex < 0 || static_cast<std::size_t>(textureIndex) >= model.textures.size()) {
        return nullptr;
    }
    const int source = model.textures[static_cast<std::size_t>(textureIndex)].source;
    if (source < 0 || static_cast<std::size_t>(source) >= images.size()) {
        return nullptr;
    }
    return images[static_cast<std::size_t>(source)];
}

Result<std::shared_ptr<Material>> convertMaterial(
    const tinygltf::Model& model, const tinygltf::Material& source,
    const std::vector<std::shared_ptr<Texture>>& images) {
    const std::vector<double>& factor = source.pbrMetallicRoughness.baseColorFactor;
    const auto unit = [](double v) { return v >= 0 && v <= 1; };  // false for NaN
    if (!std::all_of(factor.begin(), factor.end(), unit) ||
        !(source.alphaCutoff >= 0 && source.alphaCutoff <= std::numeric_limits<float>::max())) {
        return Error{"material " + source.name +
                     ": its colour is not within 0..1 or its cut-off is no finite number"};
    }
    const bool unlit = source.extensions.count("KHR_materials_unlit") != 0;
    auto material = Material::create(unlit ? "Unlit" : "Toon", source.name);
    if (source.alphaMode == "BLEND") {
        material->setProgram(ShaderProgram::Transparent);
    } else if (unlit) {
        material->setProgram(ShaderProgram::Unlit);
    }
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

Result<void> readPose(const tinygltf::Node& n, GltfNode& node) {
    auto fail = [&](const char* what) {
        return Error{"node " + node.name + ": its " + what + " is not a finite value within " +
                     fmt::format("{} m", kMaxCoordinate)};
    };
    auto allWithinReach = [](const std::vector<double>& values) {
        return std::all_of(values.begin(), values.end(), withinReach);
    };
    if (n.matrix.size() == 16) {
        if (!allWithinReach(n.matrix)) {
            return fail("matrix");
        }
        Mat4 m;
        for (int k = 0; k < 16; ++k) {
            m[k / 4][k % 4] = static_cast<float>(n.matrix[static_cast<std::size_t>(k)]);
        }
        Vec3 skew;
        Vec4 perspective;
        if (m[0][3] != 0 || m[1][3] != 0 || m[2][3] != 0 || m[3][3] != 1 ||
            !glm::decompose(mirror(m), node.scale, node.rotation, node.position, skew,
                            perspective)) {
            return Error{"node " + node.name + ": its matrix is not a rotation, scale and move"};
        }
        return {};
    }
    if (n.translation.size() == 3) {
        if (!allWithinReach(n.translation)) {
            return fail("translation");
        }
        const float t[3] = {static_cast<float>(n.translation[0]),
                            static_cast<float>(n.translation[1]),
                            static_cast<float>(n.translation[2])};
        node.position = mirror(t);
    }
    if (n.rotation.size() == 4) {
        const double length =
            std::sqrt(n.rotation[0] * n.rotation[0] + n.rotation[1] * n.rotation[1] +
                      n.rotation[2] * n.rotation[2] + n.rotation[3] * n.rotation[3]);
        if (!isUnitLength(length)) {
            return Error{"node " + node.name + ": its rotation is not a unit quaternion"};
        }
        // Mirroring x turns a rotation's y and z parts round.
        node.rotation = glm::normalize(
            Quat(static_cast<float>(n.rotation[3]), static_cast<float>(n.rotation[0]),
                 -static_cast<float>(n.rotation[1]), -static_cast<float>(n.rotation[2])));
    }
    if (n.scale.size() == 3) {
        if (!allWithinReach(n.scale)) {
            return fail("scale");
        }
        node.scale = {n.scale[0], n.scale[1], n.scale[2]};
    }
    return {};
}

Result<void> readNodes(const tinygltf::Model& model, GltfModel& out) {
    if (model.nodes.size() > kMaxModelNodes) {
        return Error{fmt::format("{} nodes, more than the {} a model may have", model.nodes.size(),
                                 kMaxModelNodes)};
    }
    out.nodes.resize(model.nodes.size());
    for (std::size_t i = 0; i < model.nodes.size(); ++i) {
        const tinygltf::Node& n = model.nodes[i];
        GltfNode& node = out.nodes[i];
        node.name = n.name.empty() ? "Node" + std::to_string(i) : n.name;
        node.mesh =
            n.mesh >= 0 && static_cast<std::size_t>(n.mesh) < model.meshes.size() ? n.mesh : -1;
        node.skin =
            n.skin >= 0 && static_cast<std::size_t>(n.skin) < model.skins.size() ? n.skin : -1;
        if (auto pose = readPose(n, node); !pose) {
            return pose;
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

// A skin's bind poses, affine and within reach, held while the file is read; each mesh drawn
// with the skin keeps a copy.
Result<std::vector<Mat4>> readSkin(const tinygltf::Model& model, const tinygltf::Skin& s,
                                   ScratchMemory& scratch, GltfSkin& skin) {
    auto fail = [&](const std::string& what) { return Error{"skin " + s.name + ": " + what}; };
    if (s.joints.size() > kMaxModelNodes) {
        return fail(fmt::format("{} joints, more than the {} nodes a model may have",
                                s.joints.size(), kMaxModelNodes));
    }
    for (int joint : s.joints) {
        if (joint < 0 || static_cast<std::size_t>(joint) >= model.nodes.size()) {
            return Error{"skin " + s.name + " names a missing node"};
        }
    }
    skin.name = s.name;
    skin.skeleton = s.skeleton;
    skin.joints = s.joints;
    if (auto r = scratch.reserve(s.joints.size(), sizeof(Mat4), "its bind poses"); !r) {
        return fail(r.error().message);
    }
    std::vector<Mat4> poses(s.joints.size(), Mat4{1});
    if (s.inverseBindMatrices < 0) {
        return poses;
    }
    Reader reader(model);
    auto count = reader.count(s.inverseBindMatrices, 16);
    if (!count) {
        return fail("inverse bind matrices: " + count.error().message);
    }
    if (*count != poses.size()) {
        return fail("inverse bind matrices do not match its joints");
    }
    if (auto r = reader.floats(
            s.inverseBindMatrices, 16,
            [&](std::size_t j, const float* m) { std::memcpy(&poses[j][0][0], m, sizeof(Mat4)); });
        !r) {
        return fail("inverse bind matrices: " + r.error().message);
    }
    for (std::size_t j = 0; j < poses.size(); ++j) {
        const Mat4& m = poses[j];
        bool reachable = true;
        for (int c = 0; c < 4; ++c) {
            for (int r = 0; r < 4; ++r) {
                reachable = reachable && withinReach(m[c][r]);
            }
        }
        if (!reachable || m[0][3] != 0 || m[1][3] != 0 || m[2][3] != 0 || m[3][3] != 1) {
            return fail(
                fmt::format("inverse bind matrix {} is not an affine transform within "
                            "{} m",
                            j, kMaxCoordinate));
        }
        poses[j] = mirror(m);
    }
    return poses;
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

// Positions and scales within reach, rotations unit quaternions (a cubic spline's tangents,
// the first and last of each three values, are free).
bool sensibleKey(const anim::Channel& channel, std::size_t i) {
    const Vec4& v = channel.values[i];
    if (channel.property != anim::Property::Rotation) {
        return withinReach(v.x) && withinReach(v.y) && withinReach(v.z);
    }
    if (channel.interpolation == anim::Interpolation::CubicSpline && i % 3 != 1) {
        return withinReach(glm::length(v));
    }
    return isUnitLength(glm::length(v));
}

Result<std::shared_ptr<const anim::AnimationClip>> convertAnimation(const tinygltf::Model& model,
                                                                    const GltfModel& out,
                                                                    std::size_t index,
                                                                    MemoryBudget& budget) {
    const tinygltf::Animation& source = model.animations[index];
    Reader reader(model);
    auto clip = std::make_shared<anim::AnimationClip>();
    clip->name = source.name.empty() ? "Animation" + std::to_string(index) : source.name;
    auto fail = [&](const std::string& what) {
        return Error{"animation " + clip->name + ": " + what};
    };
    int leftOut = 0;
    for (const tinygltf::AnimationChannel& c : source.channels) {
        anim::Channel channel;
        if (c.target_path == "translation") {
            channel.property = anim::Property::Position;
        } else if (c.target_path == "rotation") {
            channel.property = anim::Property::Rotation;
        } else if (c.target_path == "scale") {
            channel.property = anim::Property::Scale;
        } else {
            ++leftOut;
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
        const int components = channel.property == anim::Property::Rotation ? 4 : 3;
        auto times = reader.count(sampler.input, 1);
        if (!times) {
            return fail("key times: " + times.error().message);
        }
        auto values = reader.count(sampler.output, components);
        if (!values) {
            return fail("key values: " + values.error().message);
        }
        if (auto r = budget.reserve(*times, sizeof(float), "its key times"); !r) {
            return fail(r.error().message);
        }
        if (auto r = budget.reserve(*values, sizeof(Vec4), "its key values"); !r) {
            return fail(r.error().message);
        }
        channel.times.resize(*times);
        channel.values.resize(*values);
        if (auto r = reader.floats(sampler.input, 1,
                                   [&](std::size_t i, const float* t) { channel.times[i] = *t; });
            !r) {
            return fail("key times: " + r.error().message);
        }
        if (auto r = reader.floats(sampler.output, components,
                                   [&](std::size_t i, const float* v) {
                                       channel.values[i] = mirrorKey(channel.property, v);
                                   });
            !r) {
            return fail("key values: " + r.error().message);
        }
        if (!(channel.times.back() <= kMaxAnimationSeconds)) {
            return fail(fmt::format("channel {} lasts longer than {} seconds", channel.path,
                                    kMaxAnimationSeconds));
        }
        for (std::size_t i = 0; i < channel.values.size(); ++i) {
            if (!sensibleKey(channel, i)) {
                return fail(fmt::format("channel {}: key value {} is {}", channel.path, i,
                                        channel.property == anim::Property::Rotation
                                            ? "not a unit quaternion"
                                            : fmt::format("beyond {} m", kMaxCoordinate)));
            }
        }
        clip->channels.push_back(std::move(channel));
    }
    if (leftOut > 0) {
        log::warning(
            "glTF animation {}: {} channels that move no translation, rotation or scale "
            "are left out",
            clip->name, leftOut);
    }
    if (auto finished = clip->finish(); !finished) {
        return fail(finished.error().message);
    }
    return std::shared_ptr<const anim::AnimationClip>(std::move(clip));
}

// The JSON part: a .glb's first chunk, or all of a .gltf.
std::size_t jsonBytes(std::span<const std::uint8_t> bytes, bool binary) {
    if (!binary) {
        return bytes.size();
    }
    std::uint32_t length = 0;
    if (bytes.size() < 20) {
        return 0;
    }
    std::memcpy(&length, bytes.data() + 12, 4);
    return std::min<std::size_t>(length, bytes.size() - 20);
}

// tinygltf gives every buffer without an address in a .glb a copy of the binary chunk: only
// the first may have none, as glTF says. Read before tinygltf reads the file.
Result<void> checkBuffers(std::span<const std::uint8_t> bytes, bool binary) {
    if (!binary || bytes.size() < 20) {
        return {};  // tinygltf refuses a header that short
    }
    const auto* text = reinterpret_cast<const char*>(bytes.data()) + 20;
    const nlohmann::json doc =
        nlohmann::json::parse(text, text + jsonBytes(bytes, binary), nullptr, false);
    const auto buffers = doc.is_object() ? doc.find("buffers") : doc.end();
    if (!doc.is_object() || buffers == doc.end() || !buffers->is_array()) {
        return {};
    }
    for (std::size_t i = 1; i < buffers->size(); ++i) {
        const nlohmann::json& buffer = (*buffers)[i];
        if (!buffer.is_object() || !buffer.contains("uri")) {
            return Error{"buffer " + std::to_string(i) +
                         " has no address; only the first may stand for the binary chunk"};
        }
    }
    return {};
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
    MemoryBudget budget(kBundleMemoryBytes);
    return loadGltf(bytes, budget);
}

Result<GltfModel> loadGltf(std::span<const std::uint8_t> bytes, MemoryBudget& budget) {
    if (bytes.empty() || bytes.size() > std::numeric_limits<unsigned int>::max()) {
        return Error{"no glTF data"};
    }
    const bool binary = bytes.size() >= 4 && std::memcmp(bytes.data(), "glTF", 4) == 0;
    const std::size_t json = jsonBytes(bytes, binary);
    if (json > kMaxModelJsonBytes) {
        return Error{fmt::format("its JSON of {} is more than the {} a model file may have",
                                 formatBytes(json), formatBytes(kMaxModelJsonBytes))};
    }
    // While the file is read, its JSON is held parsed and tinygltf holds a copy of its
    // buffers, which take at most the file's size.
    ScratchMemory reading(budget);
    if (auto r = reading.reserve(json, kJsonTreeFactor, "reading its JSON"); !r) {
        return r.error();
    }
    if (auto r = reading.reserve(bytes.size(), 1, "reading its buffers"); !r) {
        return r.error();
    }
    if (auto buffers = checkBuffers(bytes, binary); !buffers) {
        return Error{"not a usable glTF file: " + buffers.error().message};
    }
    tinygltf::TinyGLTF loader;
    tinygltf::Model model;
    ImageContext images{&model, &budget};
    loader.SetFsCallbacks({refuseExists, keepPath, refuseRead, refuseWrite, nullptr});
    loader.SetImageLoader(decodeGltfImage, &images);
    std::string err;
    std::string warn;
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
    std::vector<std::shared_ptr<Texture>> textures;
    for (tinygltf::Image& image : model.images) {
        if (image.image.empty() || image.width <= 0 || image.height <= 0 || image.component != 4) {
            textures.push_back(nullptr);
            continue;
        }
        Image pixels;
        pixels.width = image.width;
        pixels.height = image.height;
        pixels.pixels = std::move(image.image);
        textures.push_back(Texture::fromImage(std::move(pixels), image.name));
    }
    for (const tinygltf::Material& m : model.materials) {
        auto material = convertMaterial(model, m, textures);
        if (!material) {
            return material.error();
        }
        out.materials.push_back(std::move(*material));
    }
    if (auto nodes = readNodes(model, out); !nodes) {
        return nodes.error();
    }

    std::vector<std::vector<Mat4>> bindPoses;
    for (const tinygltf::Skin& s : model.skins) {
        GltfSkin skin;
        auto poses = readSkin(model, s, reading, skin);
        if (!poses) {
            return poses.error();
        }
        out.skins.push_back(std::move(skin));
        bindPoses.push_back(std::move(*poses));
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
        auto mesh = MeshReader(model, model.meshes[i], budget).read(materials);
        if (!mesh) {
            return mesh.error();
        }
        if (const int skin = skinOfMesh[i]; skin >= 0) {
            const std::vector<Mat4>& poses = bindPoses[static_cast<std::size_t>(skin)];
            if (auto r = budget.reserve(poses.size(), sizeof(Mat4),
                                        "mesh " + mesh->name + ": its bind poses");
                !r) {
                return r.error();
            }
            mesh->bindPoses = poses;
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
        auto clip = convertAnimation(model, out, i, budget);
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
