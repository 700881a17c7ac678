/*
 * Turns a figure's model data into the bytes of a binary glTF (GLB) file. A tinygltf model is
 * filled step by step, while a builder appends the raw numbers to one shared buffer and hands back
 * indices for the rest of the model to refer to. Bones come first, so that a bone's index is also
 * its node index; the skin and the animation channels rely on this. Images precede materials, and
 * each mesh is checked before its arrays are read. The first mesh that fails the check ends the
 * whole write with an error, and no bytes are returned.
 */
#include "tools/figures/gltf_writer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <sstream>

#include <tiny_gltf.h>

namespace pel::figures {
namespace {

// Appends data to buffer 0 of the model and describes it with views and accessors. Views and
// accessors are only ever appended, so an index once returned stays valid while the model is
// filled.
class Builder {
public:
    // Creates the buffer that every view points into. The builder keeps a reference, so the model
    // must outlive it.
    explicit Builder(tinygltf::Model& model) : mModel(model) { mModel.buffers.emplace_back(); }

    // Copies the bytes into the buffer and returns the index of the new view. The caller may
    // change or free its data afterwards. Callers pass target 0 for data that is neither vertices
    // nor indices, such as images, key times and inverse bind matrices.
    int view(const void* data, std::size_t bytes, int target) {
        std::vector<unsigned char>& buffer = mModel.buffers[0].data;
        // glTF wants accessor data aligned to its component size. Padding every view to 4 bytes
        // covers the widest component used here: after 6 bytes of indices, the next view starts at
        // offset 8.
        while (buffer.size() % 4 != 0) {
            buffer.push_back(0);
        }
        tinygltf::BufferView v;
        v.buffer = 0;
        v.byteOffset = buffer.size();
        v.byteLength = bytes;
        v.target = target;
        const auto* bytesIn = static_cast<const unsigned char*>(data);
        buffer.insert(buffer.end(), bytesIn, bytesIn + bytes);
        mModel.bufferViews.push_back(v);
        return static_cast<int>(mModel.bufferViews.size()) - 1;
    }

    // Float vectors of `components` each, with their bounds.
    int floats(const std::vector<float>& values, int components, int type, int target) {
        tinygltf::Accessor a;
        a.bufferView = view(values.data(), values.size() * sizeof(float), target);
        a.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
        a.count = values.size() / static_cast<std::size_t>(components);
        a.type = type;
        bounds(a, values, components);
        return push(std::move(a));
    }

    // Unlike floats(), this writes no bounds. The element count follows from the type: 12 bytes
    // read as VEC4 make 3 elements. T must have the width that componentType names, because the
    // values are copied as they lie in memory.
    template <class T>
    int integers(const std::vector<T>& values, int componentType, int type, int target) {
        tinygltf::Accessor a;
        a.bufferView = view(values.data(), values.size() * sizeof(T), target);
        a.componentType = componentType;
        a.count = values.size() / static_cast<std::size_t>(tinygltf::GetNumComponentsInType(
                                      static_cast<std::uint32_t>(type)));
        a.type = type;
        return push(std::move(a));
    }

    // Unsigned integers read as 0..1.
    template <class T>
    int normalised(const std::vector<T>& values, int componentType, int type) {
        const int id = integers(values, componentType, type, TINYGLTF_TARGET_ARRAY_BUFFER);
        // The accessor already lives in the model, so the flag is set through its index.
        mModel.accessors[static_cast<std::size_t>(id)].normalized = true;
        return id;
    }

    // Vec3 deltas as a sparse accessor over the vertices that move.
    int sparseDeltas(const std::vector<Vec3>& deltas) {
        std::vector<std::uint32_t> moved;
        std::vector<float> values;
        for (std::size_t i = 0; i < deltas.size(); ++i) {
            // The loop runs in vertex order, so the stored indices rise strictly, as sparse
            // accessors require. With five vertices of which only number 3 moves, one index (3)
            // and one vector are stored, while the count stays 5.
            if (glm::dot(deltas[i], deltas[i]) > 0) {
                moved.push_back(static_cast<std::uint32_t>(i));
                values.insert(values.end(), {deltas[i].x, deltas[i].y, deltas[i].z});
            }
        }
        // A zero delta for vertex 0 changes nothing but gives the accessor its entry. This happens
        // when a blend shape does not touch the primitive at hand.
        if (moved.empty()) {  // a sparse accessor needs one entry
            moved.push_back(0);
            values.insert(values.end(), {0, 0, 0});
        }
        tinygltf::Accessor a;
        // No buffer view is set on the accessor itself, which makes every element zero unless the
        // sparse entries replace it.
        a.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
        a.count = deltas.size();
        a.type = TINYGLTF_TYPE_VEC3;
        a.sparse.isSparse = true;
        a.sparse.count = static_cast<int>(moved.size());
        // tinygltf leaves the sparse offsets uninitialised.
        a.sparse.indices.byteOffset = 0;
        a.sparse.values.byteOffset = 0;
        a.sparse.indices.bufferView = view(moved.data(), moved.size() * 4, 0);
        a.sparse.indices.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
        a.sparse.values.bufferView = view(values.data(), values.size() * sizeof(float), 0);
        // Bounds over every element, the untouched zeros included.
        values.insert(values.end(), {0, 0, 0});
        bounds(a, values, 3);
        return push(std::move(a));
    }

private:
    // Values are interleaved, so value i belongs to component i % components: with 3 components,
    // value 7 is the y of the third vector. The ranges start inverted so that the first value of a
    // component sets both ends.
    static void bounds(tinygltf::Accessor& a, const std::vector<float>& values, int components) {
        a.minValues.assign(static_cast<std::size_t>(components),
                           std::numeric_limits<double>::max());
        a.maxValues.assign(static_cast<std::size_t>(components),
                           std::numeric_limits<double>::lowest());
        for (std::size_t i = 0; i < values.size(); ++i) {
            const std::size_t c = i % static_cast<std::size_t>(components);
            a.minValues[c] = std::min(a.minValues[c], static_cast<double>(values[i]));
            a.maxValues[c] = std::max(a.maxValues[c], static_cast<double>(values[i]));
        }
    }
    int push(tinygltf::Accessor a) {
        mModel.accessors.push_back(std::move(a));
        return static_cast<int>(mModel.accessors.size()) - 1;
    }

    tinygltf::Model& mModel;
};

// Lays vectors out as plain floats, N per vector: {1,2,3},{4,5,6} becomes 1,2,3,4,5,6. N must not
// exceed the length of V.
template <class V, int N>
std::vector<float> flatten(const std::vector<V>& in) {
    std::vector<float> out;
    out.reserve(in.size() * N);
    for (const V& v : in) {
        for (int c = 0; c < N; ++c) {
            out.push_back(v[c]);
        }
    }
    return out;
}

// Weights in bytes that add up to exactly 255, as normalised glTF weights must.
std::vector<std::uint8_t> quantisedWeights(const std::vector<Vec4>& weights) {
    std::vector<std::uint8_t> out;
    out.reserve(weights.size() * 4);
    for (const Vec4& w : weights) {
        // Held as int because rounding can push the sum past 255 before it is corrected.
        std::array<int, 4> q{};
        int sum = 0, largest = 0;
        for (int c = 0; c < 4; ++c) {
            q[static_cast<std::size_t>(c)] =
                static_cast<int>(std::lround(std::max(w[c], 0.0f) * 255));
            sum += q[static_cast<std::size_t>(c)];
            if (w[c] > w[largest]) {
                largest = c;
            }
        }
        // The rounding error goes to the largest weight, where it shows least. Weights 0.5 and 0.5
        // both round to 128, 256 in all, so the first becomes 127. If all four weights are zero,
        // the first joint receives the full 255.
        q[static_cast<std::size_t>(largest)] += 255 - sum;
        for (int v : q) {
            out.push_back(static_cast<std::uint8_t>(v));
        }
    }
    return out;
}

// Checks what the later steps take for granted: primitiveVertices() and writeAttributes() index
// the arrays without bounds checks. UVs and skin data may be absent, but positions and normals
// must be there.
Result<void> checkMesh(const ModelData& model, const MeshData& mesh) {
    const std::size_t n = mesh.positions.size();
    if (n == 0 || mesh.normals.size() != n || (!mesh.uvs.empty() && mesh.uvs.size() != n)) {
        return Error{model.name + "#" + mesh.name + ": vertex arrays disagree"};
    }
    if (!mesh.joints.empty()) {
        if (mesh.joints.size() != n || mesh.weights.size() != n) {
            return Error{model.name + "#" + mesh.name + ": skin arrays disagree"};
        }
        for (const glm::u16vec4& j : mesh.joints) {
            for (int c = 0; c < 4; ++c) {
                // All four joints of a vertex must exist, even those with no weight. A skinned
                // mesh in a model without bones therefore always fails here, which lets writeGlb()
                // count on a skin for every mesh with joints.
                if (j[c] >= model.skeleton.bones.size()) {
                    return Error{model.name + "#" + mesh.name + ": joint index out of range"};
                }
            }
        }
    }
    for (const MorphTarget& morph : mesh.morphs) {
        if (morph.deltas.size() != n) {
            return Error{model.name + "#" + mesh.name + ": blend shape " + morph.name +
                         " does not match the vertices"};
        }
    }
    for (const Primitive& p : mesh.primitives) {
        for (std::uint32_t index : p.indices) {
            if (index >= n) {
                return Error{model.name + "#" + mesh.name + ": index out of range"};
            }
        }
    }
    return {};
}

// The vertices one primitive uses, in their order, with its indices and blend shapes.
MeshData primitiveVertices(const MeshData& mesh, const Primitive& p) {
    // Sorting and removing duplicates keeps the vertices in their mesh order. Indices 5,2,5,9 give
    // the used vertices 2,5,9, renumbered 0,1,2, and the primitive's indices become 1,0,1,2.
    std::vector<std::uint32_t> used(p.indices.begin(), p.indices.end());
    std::sort(used.begin(), used.end());
    used.erase(std::unique(used.begin(), used.end()), used.end());
    std::map<std::uint32_t, std::uint32_t> index;
    for (std::uint32_t i : used) {
        // The size is read before the insertion, so it is the next free new index.
        index.emplace(i, static_cast<std::uint32_t>(index.size()));
    }
    MeshData out;
    // An empty source stays empty in the result, so optional arrays that the mesh lacks are still
    // recognised as absent by writeAttributes().
    const auto pick = [&](const auto& from, auto& to) {
        if (!from.empty()) {
            for (std::uint32_t i : used) {
                to.push_back(from[i]);
            }
        }
    };
    pick(mesh.positions, out.positions);
    pick(mesh.normals, out.normals);
    pick(mesh.uvs, out.uvs);
    pick(mesh.joints, out.joints);
    pick(mesh.weights, out.weights);
    // Every blend shape is kept, even one that moves none of these vertices, so that all
    // primitives of a mesh have the same shapes in the same order.
    for (const MorphTarget& morph : mesh.morphs) {
        out.morphs.push_back({morph.name, {}});
        pick(morph.deltas, out.morphs.back().deltas);
    }
    Primitive remapped{{}, p.material};
    for (std::uint32_t i : p.indices) {
        remapped.indices.push_back(index.at(i));
    }
    out.primitives.push_back(std::move(remapped));
    return out;
}

// Writes one primitive's vertex arrays and returns their accessor indices under the glTF attribute
// names. The mesh must have passed checkMesh().
std::map<std::string, int> writeAttributes(Builder& b, const MeshData& mesh) {
    std::map<std::string, int> attributes;
    attributes["POSITION"] = b.floats(flatten<Vec3, 3>(mesh.positions), 3, TINYGLTF_TYPE_VEC3,
                                      TINYGLTF_TARGET_ARRAY_BUFFER);
    attributes["NORMAL"] = b.floats(flatten<Vec3, 3>(mesh.normals), 3, TINYGLTF_TYPE_VEC3,
                                    TINYGLTF_TARGET_ARRAY_BUFFER);
    if (!mesh.uvs.empty()) {
        std::vector<std::uint16_t> uvs;
        for (const Vec2& uv : mesh.uvs) {
            for (int c = 0; c < 2; ++c) {
                // Maps 0..1 to 0..65535, so 0.5 is stored as 32768. The clamp comes before the
                // cast, because a value outside the range would wrap round to an unrelated
                // coordinate.
                uvs.push_back(static_cast<std::uint16_t>(
                    std::lround(std::clamp(uv[c], 0.0f, 1.0f) * 65535.0f)));
            }
        }
        attributes["TEXCOORD_0"] =
            b.normalised(uvs, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_VEC2);
    }
    if (!mesh.joints.empty()) {
        std::vector<std::uint8_t> joints;
        for (const glm::u16vec4& j : mesh.joints) {
            for (int c = 0; c < 4; ++c) {
                joints.push_back(static_cast<std::uint8_t>(j[c]));
            }
        }
        attributes["JOINTS_0"] = b.integers(joints, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE,
                                            TINYGLTF_TYPE_VEC4, TINYGLTF_TARGET_ARRAY_BUFFER);
        attributes["WEIGHTS_0"] =
            b.normalised(quantisedWeights(mesh.weights), TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE,
                         TINYGLTF_TYPE_VEC4);
    }
    return attributes;
}

}  // namespace

// The order of the sections matters, since each one refers by index to what earlier ones have
// added.
Result<std::vector<std::uint8_t>> writeGlb(const ModelData& model) {
    tinygltf::Model out;
    out.asset.version = "2.0";
    out.asset.generator = "pelmoras-figures";
    Builder b(out);
    tinygltf::Scene scene;
    scene.name = model.name;

    // Bones: rest rotations are identity, so a bone's translation is its head less its
    // parent's and its inverse bind matrix a plain translation.
    const Skeleton& skeleton = model.skeleton;
    for (const Bone& bone : skeleton.bones) {
        tinygltf::Node node;
        node.name = bone.name;
        // For a parent's head at (0, 1, 0) and a bone's at (0, 1.2, 0.1), the translation is (0,
        // 0.2, 0.1). A bone without a parent keeps its model-space head.
        const Vec3 t = bone.head - (bone.parent >= 0
                                        ? skeleton.bones[static_cast<std::size_t>(bone.parent)].head
                                        : Vec3{0});
        node.translation = {t.x, t.y, t.z};
        out.nodes.push_back(node);
    }
    // A second pass, once all nodes exist, so a parent may stand after its child in the list.
    for (std::size_t i = 0; i < skeleton.bones.size(); ++i) {
        const int parent = skeleton.bones[i].parent;
        if (parent >= 0) {
            out.nodes[static_cast<std::size_t>(parent)].children.push_back(static_cast<int>(i));
        } else {
            scene.nodes.push_back(static_cast<int>(i));
        }
    }
    // The file has at most one skin, shared by every skinned mesh; -1 means none.
    int skin = -1;
    if (!skeleton.bones.empty()) {
        std::vector<float> inverseBinds;
        tinygltf::Skin s;
        s.name = model.name;
        for (std::size_t i = 0; i < skeleton.bones.size(); ++i) {
            // Moves a point from model space to one relative to the bone's head. GLM stores
            // matrices by column, as glTF does, so the 16 floats are copied unchanged.
            const Mat4 inverse = glm::translate(Mat4(1), -skeleton.bones[i].head);
            const float* m = &inverse[0][0];
            inverseBinds.insert(inverseBinds.end(), m, m + 16);
            s.joints.push_back(static_cast<int>(i));
        }
        // At this point the scene holds nothing but parentless bones, so this is the first root. A
        // skeleton with bones needs at least one.
        s.skeleton = scene.nodes.front();
        s.inverseBindMatrices = b.floats(inverseBinds, 16, TINYGLTF_TYPE_MAT4, 0);
        out.skins.push_back(s);
        skin = 0;
    }

    for (const ImageData& image : model.images) {
        tinygltf::Image i;
        i.name = image.name;
        i.mimeType = "image/png";
        // The PNG bytes go into the same buffer as the geometry, so the file needs no separate
        // images.
        i.bufferView = b.view(image.png.data(), image.png.size(), 0);
        out.images.push_back(i);
        // One texture for each image, added together, so both have the same index. The material
        // loop below uses an image's position as its texture index.
        tinygltf::Texture t;
        t.source = static_cast<int>(out.images.size()) - 1;
        out.textures.push_back(t);
    }
    for (const MaterialDef& def : model.materials) {
        tinygltf::Material m;
        m.name = def.name;
        m.pbrMetallicRoughness.baseColorFactor = {def.color.r, def.color.g, def.color.b,
                                                  def.color.a};
        m.pbrMetallicRoughness.metallicFactor = 0;
        m.pbrMetallicRoughness.roughnessFactor = 0.8;
        // Textures are matched by image name. If two images share a name the last one wins, and
        // with no match the material keeps its plain colour.
        for (std::size_t i = 0; i < model.images.size(); ++i) {
            if (model.images[i].name == def.texture) {
                m.pbrMetallicRoughness.baseColorTexture.index = static_cast<int>(i);
            }
        }
        if (def.blend) {
            m.alphaMode = "BLEND";
        }
        if (def.unlit) {
            m.extensions["KHR_materials_unlit"] = tinygltf::Value(tinygltf::Value::Object());
            // The extension is listed once, however many materials use it.
            if (std::find(out.extensionsUsed.begin(), out.extensionsUsed.end(),
                          "KHR_materials_unlit") == out.extensionsUsed.end()) {
                out.extensionsUsed.push_back("KHR_materials_unlit");
            }
        }
        out.materials.push_back(m);
    }

    for (const MeshData& mesh : model.meshes) {
        if (auto checked = checkMesh(model, mesh); !checked) {
            return checked.error();
        }
        tinygltf::Mesh m;
        m.name = mesh.name;
        tinygltf::Value::Array names;
        for (const MorphTarget& morph : mesh.morphs) {
            names.emplace_back(morph.name);
            // One weight per blend shape; zero leaves every shape off at rest.
            m.weights.push_back(0);
        }
        // Core glTF has no field for blend shape names. The targetNames extra is the usual
        // convention for them, and its order must match that of the primitives' targets.
        if (!names.empty()) {
            tinygltf::Value::Object extras;
            extras["targetNames"] = tinygltf::Value(names);
            m.extras = tinygltf::Value(extras);
        }
        for (const Primitive& source : mesh.primitives) {
            // A piece too thin for the grid leaves no triangles: glTF has no empty accessors.
            if (source.indices.empty()) {
                continue;
            }
            // Each primitive has its own vertices: readers take a primitive's attributes as
            // its own, so vertices shared between primitives would be loaded once for each.
            const MeshData part = primitiveVertices(mesh, source);
            tinygltf::Primitive prim;
            prim.attributes = writeAttributes(b, part);
            prim.material = source.material;
            prim.mode = TINYGLTF_MODE_TRIANGLES;
            // glTF requires the same number of targets in every primitive of a mesh. This holds
            // because a shape that leaves this primitive still is written too.
            for (const MorphTarget& morph : part.morphs) {
                prim.targets.push_back({{"POSITION", b.sparseDeltas(morph.deltas)}});
            }
            const std::vector<std::uint32_t>& indices = part.primitives[0].indices;
            // With 65535 vertices the highest index is 65534. The value 65535 stays unused, since
            // glTF forbids the largest value of the index type, which some graphics APIs take as a
            // primitive restart.
            if (part.positions.size() <= std::numeric_limits<std::uint16_t>::max()) {
                prim.indices =
                    b.integers(std::vector<std::uint16_t>(indices.begin(), indices.end()),
                               TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_SCALAR,
                               TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
            } else {
                prim.indices =
                    b.integers(indices, TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT, TINYGLTF_TYPE_SCALAR,
                               TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
            }
            m.primitives.push_back(prim);
        }
        out.meshes.push_back(m);
        tinygltf::Node node;
        node.name = mesh.name;
        node.mesh = static_cast<int>(out.meshes.size()) - 1;
        node.skin = mesh.joints.empty() ? -1 : skin;
        // The offset applies to unskinned meshes only: glTF ignores the node transform of a
        // skinned mesh, whose place comes from its joints.
        if (node.skin < 0 && mesh.offset != Vec3{0}) {
            node.translation = {mesh.offset.x, mesh.offset.y, mesh.offset.z};
        }
        // Mesh nodes go after all the bone nodes, so the bone indices used by the skin and the
        // tracks still hold.
        out.nodes.push_back(node);
        scene.nodes.push_back(static_cast<int>(out.nodes.size()) - 1);
    }

    for (const Clip& clip : model.clips) {
        tinygltf::Animation animation;
        animation.name = clip.name;
        for (const Track& track : clip.tracks) {
            // Rotations and translations of a track share this one time accessor, so each needs
            // one entry per time. The bounds that floats() adds are required for animation times.
            const int times = b.floats(track.times, 1, TINYGLTF_TYPE_SCALAR, 0);
            // Adds a sampler and the channel that plays it on the track's bone. Both vectors
            // belong to this animation, so the sampler index starts from 0 in each clip.
            const auto channel = [&](const char* path, int values) {
                tinygltf::AnimationSampler sampler;
                sampler.input = times;
                sampler.output = values;
                sampler.interpolation = "LINEAR";
                animation.samplers.push_back(sampler);
                tinygltf::AnimationChannel c;
                c.sampler = static_cast<int>(animation.samplers.size()) - 1;
                c.target_node = track.bone;
                c.target_path = path;
                animation.channels.push_back(c);
            };
            if (!track.rotations.empty()) {
                std::vector<float> q;
                for (const Quat& r : track.rotations) {
                    // glTF stores quaternions with w last. The components are named one by one, so
                    // the result does not depend on how Quat is laid out in memory.
                    q.insert(q.end(), {r.x, r.y, r.z, r.w});
                }
                channel("rotation", b.floats(q, 4, TINYGLTF_TYPE_VEC4, 0));
            }
            // An animated translation replaces the node's own instead of adding to it. The keys
            // must therefore hold the full offset from the parent's head, not the change from the
            // rest pose.
            if (!track.translations.empty()) {
                channel("translation",
                        b.floats(flatten<Vec3, 3>(track.translations), 3, TINYGLTF_TYPE_VEC3, 0));
            }
        }
        out.animations.push_back(animation);
    }

    out.scenes.push_back(scene);
    out.defaultScene = 0;
    tinygltf::TinyGLTF writer;
    std::ostringstream stream;
    // The two flags turn off pretty-printing and choose the binary container over JSON text.
    if (!writer.WriteGltfSceneToStream(&out, stream, false, true)) {
        return Error{model.name + ": the glTF writer failed"};
    }
    const std::string bytes = stream.str();
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace pel::figures
