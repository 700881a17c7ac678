#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tiny_gltf.h>
#include <nlohmann/json.hpp>

#include "engine/audio/audio_clip.h"
#include "engine/core/object_format.h"
#include "engine/core/world.h"
#include "engine/physics/physics.h"
#include "engine/render/gltf.h"
#include "engine/render/image.h"
#include "engine/render/register.h"
#include "tools/figures/content.h"
#include "tools/figures/figure.h"
#include "tools/figures/gltf_writer.h"
#include "tools/figures/voice.h"

namespace pel::figures {
namespace {

using nlohmann::json;

// Every bundle the generator writes, made once for all cases.
class FiguresTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        for (const std::string& name : knownBundles()) {
            auto files = buildBundle(name);
            ASSERT_TRUE(files) << files.error().message;
            sBundles[name] = std::move(files.value());
        }
    }
    static const BundleFile* file(const std::string& bundle, const std::string& asset) {
        for (const BundleFile& f : sBundles.at(bundle)) {
            if (f.asset == asset) {
                return &f;
            }
        }
        return nullptr;
    }
    static render::GltfModel gltf(const std::string& bundle, const std::string& asset) {
        const BundleFile* f = file(bundle, asset);
        EXPECT_NE(f, nullptr) << asset;
        auto model = render::loadGltf(f->bytes);
        EXPECT_TRUE(model) << asset << ": " << model.error().message;
        return model ? std::move(model.value()) : render::GltfModel{};
    }
    static inline std::map<std::string, std::vector<BundleFile>> sBundles;
};

tinygltf::Model rawGltf(std::span<const std::uint8_t> bytes) {
    tinygltf::TinyGLTF reader;
    tinygltf::Model model;
    std::string err, warn;
    EXPECT_TRUE(reader.LoadBinaryFromMemory(&model, &err, &warn, bytes.data(),
                                            static_cast<unsigned>(bytes.size())))
        << err;
    return model;
}

// Reads element i, component c of an accessor as a float (normalised integers as 0..1).
float element(const tinygltf::Model& m, const tinygltf::Accessor& a, std::size_t i, int c) {
    const tinygltf::BufferView& v = m.bufferViews[static_cast<std::size_t>(a.bufferView)];
    const int size = tinygltf::GetComponentSizeInBytes(static_cast<std::uint32_t>(a.componentType));
    const int n = tinygltf::GetNumComponentsInType(static_cast<std::uint32_t>(a.type));
    const std::size_t stride = v.byteStride ? v.byteStride : static_cast<std::size_t>(size * n);
    const unsigned char* p = m.buffers[0].data.data() + v.byteOffset + a.byteOffset + i * stride +
                             static_cast<std::size_t>(c * size);
    switch (a.componentType) {
        case TINYGLTF_COMPONENT_TYPE_FLOAT: {
            float f;
            std::memcpy(&f, p, 4);
            return f;
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
            return a.normalized ? *p / 255.0f : *p;
        default: {
            std::uint16_t u;
            std::memcpy(&u, p, 2);
            return a.normalized ? u / 65535.0f : u;
        }
    }
}

TEST_F(FiguresTest, EveryMeshIsValidGltfAndLoadsThroughTheEngine) {
    int meshes = 0;
    for (const auto& [bundle, files] : sBundles) {
        for (const BundleFile& f : files) {
            if (f.kind != "mesh") {
                continue;
            }
            SCOPED_TRACE(bundle + "/" + f.asset);
            ++meshes;
            EXPECT_EQ(f.file, f.asset + ".glb");
            const tinygltf::Model raw = rawGltf(f.bytes);
            for (const tinygltf::Mesh& mesh : raw.meshes) {
                for (const tinygltf::Primitive& p : mesh.primitives) {
                    const tinygltf::Accessor& pos =
                        raw.accessors[static_cast<std::size_t>(p.attributes.at("POSITION"))];
                    ASSERT_EQ(pos.minValues.size(), 3u);
                    ASSERT_EQ(pos.maxValues.size(), 3u);
                    for (std::size_t i = 0; i < pos.count; ++i) {
                        for (int c = 0; c < 3; ++c) {
                            const float x = element(raw, pos, i, c);
                            ASSERT_GE(x, pos.minValues[static_cast<std::size_t>(c)]);
                            ASSERT_LE(x, pos.maxValues[static_cast<std::size_t>(c)]);
                        }
                    }
                    for (const auto& target : p.targets) {
                        const auto& delta =
                            raw.accessors[static_cast<std::size_t>(target.at("POSITION"))];
                        EXPECT_EQ(delta.count, pos.count) << "morph target of " << mesh.name;
                        EXPECT_EQ(delta.minValues.size(), 3u);
                    }
                    if (p.attributes.count("JOINTS_0") == 0) {
                        continue;
                    }
                    const auto& joints =
                        raw.accessors[static_cast<std::size_t>(p.attributes.at("JOINTS_0"))];
                    const auto& weights =
                        raw.accessors[static_cast<std::size_t>(p.attributes.at("WEIGHTS_0"))];
                    const std::size_t jointCount = raw.skins.at(0).joints.size();
                    for (std::size_t i = 0; i < pos.count; ++i) {
                        float sum = 0;
                        for (int c = 0; c < 4; ++c) {
                            ASSERT_LT(element(raw, joints, i, c), jointCount);
                            sum += element(raw, weights, i, c);
                        }
                        ASSERT_NEAR(sum, 1.0f, 1e-6f) << "vertex " << i;
                    }
                }
            }
            const render::GltfModel model = gltf(bundle, f.asset);
            ASSERT_FALSE(model.meshes.empty());
            for (const auto& mesh : model.meshes) {
                EXPECT_TRUE(mesh->validate()) << mesh->name;
            }
        }
    }
    EXPECT_GE(meshes, 20);
}

TEST_F(FiguresTest, FiguresAreRiggedWithTheFaceShapesAndClips) {
    for (const auto& [bundle, asset] :
         std::vector<std::pair<std::string, std::string>>{{"item_00101", "Figure01A"},
                                                          {"item_00102", "Figure02A"},
                                                          {"item_00103", "Figure03A"}}) {
        SCOPED_TRACE(asset);
        const render::GltfModel model = gltf(bundle, asset);
        ASSERT_EQ(model.skins.size(), 1u);
        const std::size_t bones = model.skins[0].joints.size();
        EXPECT_GE(bones, 55u);
        EXPECT_LE(bones, 80u);
        std::set<std::string> names;
        for (int joint : model.skins[0].joints) {
            names.insert(model.nodes[static_cast<std::size_t>(joint)].name);
        }
        for (const char* name :
             {"Pelvis",      "Spine1",   "Spine2",         "Spine3",          "Neck",
              "Head",        "LeftEye",  "RightEye",       "LeftShoulder",    "LeftUpperArm",
              "LeftForearm", "LeftHand", "LeftHandIndex3", "RightHandThumb3", "LeftThigh",
              "LeftCalf",    "LeftFoot", "RightToe",       "HairSideL",       "SkirtFront2"}) {
            EXPECT_TRUE(names.count(name)) << name;
        }
        std::size_t triangles = 0;
        std::map<std::string, const render::Mesh*> byName;
        for (const auto& mesh : model.meshes) {
            byName[mesh->name] = mesh.get();
            for (const auto& sub : mesh->subMeshes) {
                triangles += sub.indices.size() / 3;
            }
            EXPECT_TRUE(mesh->isSkinned()) << mesh->name;
        }
        EXPECT_GE(triangles, 15000u);
        EXPECT_LE(triangles, 40000u);
        for (const char* mesh : {"Body", "Face", "Hair", "Costume"}) {
            ASSERT_TRUE(byName.count(mesh)) << mesh;
        }
        for (const std::string& shape : faceShapeNames()) {
            EXPECT_GE(byName["Face"]->blendShapeIndex(shape), 0) << shape;
        }
        for (const char* vowel : {"blendShape1.MTH_A", "blendShape1.MTH_I", "blendShape1.MTH_U",
                                  "blendShape1.MTH_E", "blendShape1.MTH_O"}) {
            EXPECT_GE(byName["Face"]->blendShapeIndex(vowel), 0) << vowel;
        }
        const tinygltf::Model raw = rawGltf(file(bundle, asset)->bytes);
        std::set<std::string> clips;
        for (const auto& animation : raw.animations) {
            clips.insert(animation.name);
        }
        EXPECT_EQ(clips, (std::set<std::string>{"Stand", "Idle"}));
    }
}

// Where a face shape may move vertices (engine space: the figure faces +z, so its left eye is
// at -x; y up).
struct Region {
    const char* prefix;
    float x0, x1, y0, y1;
};

TEST_F(FiguresTest, EachFaceShapeMovesOnlyItsRegion) {
    const render::GltfModel model = gltf("item_00101", "Figure01A");
    const render::Mesh* face = nullptr;
    for (const auto& mesh : model.meshes) {
        if (mesh->name == "Face") {
            face = mesh.get();
        }
    }
    ASSERT_NE(face, nullptr);
    const std::vector<Region> regions = {{"blendShape1.MTH_", -0.03f, 0.03f, 1.29f, 1.345f},
                                         {"blendShape1.EYE_Close_L", -0.07f, -0.01f, 1.35f, 1.42f},
                                         {"blendShape1.EYE_Close_R", 0.01f, 0.07f, 1.35f, 1.42f},
                                         {"blendShape1.EYE_", -0.07f, 0.07f, 1.35f, 1.42f},
                                         {"blendShape1.BRW_", -0.07f, 0.07f, 1.415f, 1.45f}};
    for (const render::BlendShape& shape : face->blendShapes) {
        SCOPED_TRACE(shape.name);
        const auto region = std::find_if(regions.begin(), regions.end(), [&](const Region& r) {
            return shape.name.rfind(r.prefix, 0) == 0;
        });
        ASSERT_NE(region, regions.end());
        int moved = 0;
        for (std::size_t i = 0; i < shape.deltaPositions.size(); ++i) {
            if (glm::length(shape.deltaPositions[i]) < 1e-6f) {
                continue;
            }
            ++moved;
            const Vec3 p = face->positions[i];
            ASSERT_TRUE(p.x >= region->x0 && p.x <= region->x1 && p.y >= region->y0 &&
                        p.y <= region->y1)
                << "vertex " << i << " at " << p.x << ", " << p.y;
        }
        EXPECT_GT(moved, 10);
    }
}

// World matrices of the model's nodes with some local rotations replaced.
std::vector<Mat4> pose(const render::GltfModel& model, const std::map<std::string, Quat>& bends) {
    std::vector<Mat4> world(model.nodes.size(), Mat4(1));
    std::vector<bool> done(model.nodes.size(), false);
    const auto solve = [&](auto& self, std::size_t i) -> Mat4 {
        if (done[i]) {
            return world[i];
        }
        const render::GltfNode& n = model.nodes[i];
        auto bend = bends.find(n.name);
        const Quat r = bend != bends.end() ? bend->second * n.rotation : n.rotation;
        const Mat4 local =
            glm::translate(Mat4(1), n.position) * glm::mat4_cast(r) * glm::scale(Mat4(1), n.scale);
        world[i] = n.parent >= 0 ? self(self, static_cast<std::size_t>(n.parent)) * local : local;
        done[i] = true;
        return world[i];
    };
    for (std::size_t i = 0; i < model.nodes.size(); ++i) {
        solve(solve, i);
    }
    return world;
}

std::vector<Vec3> skin(const render::Mesh& mesh, const render::GltfModel& model,
                       const std::vector<Mat4>& world) {
    std::vector<Vec3> out;
    const std::vector<int>& joints = model.skins[0].joints;
    for (std::size_t v = 0; v < mesh.positions.size(); ++v) {
        Vec4 p{0};
        for (int c = 0; c < 4; ++c) {
            const int bone = mesh.boneIndices[v][c];
            p += mesh.boneWeights[v][c] *
                 (world[static_cast<std::size_t>(joints[static_cast<std::size_t>(bone)])] *
                  mesh.bindPoses[static_cast<std::size_t>(bone)] * Vec4(mesh.positions[v], 1));
        }
        out.emplace_back(p);
    }
    return out;
}

Vec3 nodeWorld(const render::GltfModel& model, const std::vector<Mat4>& world, const char* name) {
    for (std::size_t i = 0; i < model.nodes.size(); ++i) {
        if (model.nodes[i].name == name) {
            return Vec3(world[i][3]);
        }
    }
    ADD_FAILURE() << name;
    return Vec3{0};
}

TEST_F(FiguresTest, ElbowsAndKneesBentNinetyDegreesKeepTheSkinWhole) {
    const render::GltfModel model = gltf("item_00101", "Figure01A");
    const std::vector<Mat4> rest = pose(model, {});
    const Vec3 forearm =
        glm::normalize(nodeWorld(model, rest, "LeftHand") - nodeWorld(model, rest, "LeftForearm"));
    const Quat elbow =
        glm::angleAxis(glm::radians(90.0f), glm::normalize(glm::cross(forearm, Vec3(0, 0, 1))));
    const Quat knee = glm::angleAxis(glm::radians(90.0f), Vec3(1, 0, 0));
    const std::vector<Mat4> bent = pose(model, {{"LeftForearm", elbow},
                                                {"RightForearm", glm::inverse(elbow)},
                                                {"LeftCalf", knee},
                                                {"RightCalf", knee}});
    // The bend is real: the hand and the foot have moved well away.
    EXPECT_GT(glm::distance(nodeWorld(model, rest, "LeftHand"), nodeWorld(model, bent, "LeftHand")),
              0.2f);
    EXPECT_GT(glm::distance(nodeWorld(model, rest, "LeftFoot"), nodeWorld(model, bent, "LeftFoot")),
              0.3f);
    for (const auto& mesh : model.meshes) {
        if (mesh->name != "Body" && mesh->name != "Costume") {
            continue;
        }
        SCOPED_TRACE(mesh->name);
        const std::vector<Vec3> before = skin(*mesh, model, rest);
        const std::vector<Vec3> after = skin(*mesh, model, bent);
        for (std::size_t v = 0; v < before.size(); ++v) {
            ASSERT_LT(glm::distance(before[v], mesh->positions[v]), 1e-4f)
                << "rest pose is bind pose";
        }
        // No edge tears open across a joint: every edge keeps a length near its rest length.
        float worst = 0;
        for (const auto& sub : mesh->subMeshes) {
            for (std::size_t t = 0; t < sub.indices.size(); t += 3) {
                for (int e = 0; e < 3; ++e) {
                    const std::uint32_t a = sub.indices[t + static_cast<std::size_t>(e)];
                    const std::uint32_t b = sub.indices[t + static_cast<std::size_t>((e + 1) % 3)];
                    const float was = glm::distance(before[a], before[b]);
                    const float is = glm::distance(after[a], after[b]);
                    worst = std::max(worst, is - 2.5f * was);
                }
            }
        }
        EXPECT_LT(worst, 0.01f) << "an edge stretched by " << worst << " m";
    }
}

TEST_F(FiguresTest, TurningAnEyeBoneMovesOnlyTheMiddleOfThatEye) {
    const render::GltfModel model = gltf("item_00102", "Figure02A");
    const std::vector<Mat4> rest = pose(model, {});
    const std::vector<Mat4> looking =
        pose(model, {{"LeftEye", glm::angleAxis(glm::radians(20.0f), Vec3(0, 1, 0))}});
    const Vec3 eye = nodeWorld(model, rest, "LeftEye");
    for (const auto& mesh : model.meshes) {
        if (mesh->name != "Face") {
            continue;
        }
        const std::vector<Vec3> before = skin(*mesh, model, rest);
        const std::vector<Vec3> after = skin(*mesh, model, looking);
        float most = 0;
        for (std::size_t v = 0; v < before.size(); ++v) {
            const float moved = glm::distance(before[v], after[v]);
            if (moved < 1e-5f) {
                continue;
            }
            most = std::max(most, moved);
            // Inside the left eye's outline, never its rim, the lids or the other eye.
            ASSERT_LT(glm::length(Vec2(before[v] - eye)), 0.026f) << "vertex " << v;
        }
        EXPECT_GT(most, 0.003f) << "the iris follows the eye bone";
        return;
    }
    ADD_FAILURE() << "no Face mesh";
}

TEST_F(FiguresTest, TemplatesNameOnlyAssetsOfTheirBundle) {
    for (const auto& [bundle, files] : sBundles) {
        SCOPED_TRACE(bundle);
        std::map<std::string, std::string> kinds;
        for (const BundleFile& f : files) {
            if (!f.asset.empty()) {
                EXPECT_TRUE(kinds.emplace(f.asset, f.kind).second) << "duplicate " << f.asset;
            }
        }
        if (bundle != "item_system") {
            EXPECT_EQ(kinds["Model"], "template");
        }
        for (const BundleFile& f : files) {
            if (f.kind != "template") {
                continue;
            }
            const json tree = json::parse(f.bytes.begin(), f.bytes.end());
            const json& root = tree["objects"][0];
            EXPECT_EQ(root["tag"], "ModelRoot") << f.asset;
            EXPECT_EQ(root["components"][0]["type"], "CsItemInfo") << f.asset;
            EXPECT_TRUE(std::any_of(root["children"].begin(), root["children"].end(),
                                    [](const json& c) { return c["name"] == "PlayerHoldPos"; }));
            // Every asset named anywhere is in the bundle; "MODEL#PART" names a mesh or clip
            // inside the glb MODEL.
            std::vector<const json*> stack{&tree};
            while (!stack.empty()) {
                const json* node = stack.back();
                stack.pop_back();
                if (node->is_object() && node->contains("asset") && (*node)["asset"].is_string()) {
                    const std::string name = (*node)["asset"];
                    const auto hash = name.find('#');
                    const std::string asset = name.substr(0, hash);
                    ASSERT_TRUE(kinds.count(asset)) << f.asset << " names " << name;
                    if (hash != std::string::npos) {
                        EXPECT_EQ(kinds[asset], "mesh");
                        const tinygltf::Model raw = rawGltf(file(bundle, asset)->bytes);
                        const std::string part = name.substr(hash + 1);
                        const bool found =
                            std::any_of(raw.meshes.begin(), raw.meshes.end(),
                                        [&](const auto& m) { return m.name == part; }) ||
                            std::any_of(raw.animations.begin(), raw.animations.end(),
                                        [&](const auto& a) { return a.name == part; });
                        EXPECT_TRUE(found) << name;
                    }
                }
                if (node->is_structured()) {
                    for (const json& child : *node) {
                        stack.push_back(&child);
                    }
                }
            }
        }
    }
}

TEST_F(FiguresTest, EveryTemplateLoadsAsObjects) {
    render::registerRenderComponents();
    physics::registerPhysicsComponents();
    World world;
    int loaded = 0;
    for (const auto& [bundle, files] : sBundles) {
        for (const BundleFile& f : files) {
            if (f.kind != "template") {
                continue;
            }
            auto tree = loadTemplate(
                world,
                std::string_view(reinterpret_cast<const char*>(f.bytes.data()), f.bytes.size()));
            ASSERT_TRUE(tree) << bundle << "/" << f.asset << ": " << tree.error().message;
            ++loaded;
            if (f.asset == "Model") {
                EXPECT_EQ((*tree)->name(), "Model") << bundle;
            }
            EXPECT_NE((*tree)->findChild("PlayerHoldPos"), nullptr) << bundle << "/" << f.asset;
        }
    }
    EXPECT_GE(loaded, 20);
}

const json* childNamed(const json& object, const std::string& name) {
    for (const json& c : object["children"]) {
        if (c["name"] == name) {
            return &c;
        }
    }
    return nullptr;
}

const json* objectWithId(const json& object, int id) {
    if (object.value("id", -1) == id) {
        return &object;
    }
    for (const json& c : object["children"]) {
        if (const json* found = objectWithId(c, id)) {
            return found;
        }
    }
    return nullptr;
}

// A collector's box: the closed print shows the figure in the window, the open one does not,
// the window is a hole in the card glazed with a see-through pane.
TEST_F(FiguresTest, TheClosedBoxShowsItsFigureThroughAGlazedWindow) {
    for (const std::string number : {"01", "02", "03"}) {
        const std::string box = "FigureBox" + number;
        SCOPED_TRACE(box);
        const std::string bundle = "item_00" + std::to_string(100 + std::stoi(number));
        const BundleFile* in = file(bundle, box + "_in");
        const BundleFile* out = file(bundle, box + "_out");
        const BundleFile* glass = file(bundle, box + "_Window");
        ASSERT_TRUE(in && out && glass);
        const json pane = json::parse(glass->bytes.begin(), glass->bytes.end());
        EXPECT_EQ(pane["shader"], "Unlit/Transparent");
        const BundleFile* film = file(bundle, pane["textures"]["_MainTex"].get<std::string>());
        ASSERT_NE(film, nullptr);
        auto seeThrough = render::decodeImage(film->bytes);
        ASSERT_TRUE(seeThrough);
        int clear = 0;
        for (int y = 0; y < seeThrough->height; ++y) {
            for (int x = 0; x < seeThrough->width; ++x) {
                clear += seeThrough->pixel(x, y).a < 64 ? 1 : 0;
            }
        }
        EXPECT_GT(clear, seeThrough->width * seeThrough->height * 3 / 4) << "mostly clear";

        auto closed = render::decodeImage(in->bytes);
        auto open = render::decodeImage(out->bytes);
        ASSERT_TRUE(closed && open);
        ASSERT_EQ(closed->width, open->width);
        const auto differs = [&](int x, int y) {
            const render::Rgba8 a = closed->pixel(x, y), b = open->pixel(x, y);
            return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 60;
        };
        int figure = 0, cells = 0;
        for (int y = closed->height * 3 / 10; y < closed->height * 7 / 10; ++y) {
            for (int x = closed->width * 2 / 5; x < closed->width * 3 / 5; ++x) {
                figure += differs(x, y) ? 1 : 0;
                ++cells;
            }
            EXPECT_FALSE(differs(2, y)) << "the box's side print is the same open and closed";
        }
        EXPECT_GT(figure, cells / 5) << "the figure is printed in the window";

        const render::GltfModel model = gltf(bundle, box);
        ASSERT_EQ(model.meshes.size(), 1u);
        const render::Mesh& mesh = *model.meshes[0];
        ASSERT_EQ(mesh.subMeshes.size(), 2u) << "card and pane";
        // The front is where the pane is.
        const float front = mesh.positions[mesh.subMeshes[1].indices[0]].z;
        // Only the pane covers the middle of the front; the card has a hole there.
        const Vec2 middle{0, 0.9f};
        for (std::size_t s = 0; s < 2; ++s) {
            int covering = 0;
            const auto& indices = mesh.subMeshes[s].indices;
            for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
                const Vec3 a = mesh.positions[indices[t]], b = mesh.positions[indices[t + 1]],
                           c = mesh.positions[indices[t + 2]];
                if (std::max({std::abs(a.z - front), std::abs(b.z - front),
                              std::abs(c.z - front)}) > 0.02f) {
                    continue;
                }
                const auto edge = [&](Vec3 p, Vec3 q) {
                    return (q.x - p.x) * (middle.y - p.y) - (q.y - p.y) * (middle.x - p.x);
                };
                const float e0 = edge(a, b), e1 = edge(b, c), e2 = edge(c, a);
                if ((e0 >= 0 && e1 >= 0 && e2 >= 0) || (e0 <= 0 && e1 <= 0 && e2 <= 0)) {
                    ++covering;
                }
            }
            EXPECT_EQ(covering, s == 0 ? 0 : 1) << "sub-mesh " << s;
        }
    }
}

TEST_F(FiguresTest, FigureBoxesCarryTheirVariantsAndFiguresTheirKeyObject) {
    for (const char* bundle : {"item_00101", "item_00102", "item_00103"}) {
        SCOPED_TRACE(bundle);
        const BundleFile* box = file(bundle, "Model");
        ASSERT_NE(box, nullptr);
        const json root = json::parse(box->bytes.begin(), box->bytes.end())["objects"][0];
        EXPECT_EQ(root["components"][0]["fields"]["ModelType"], 11);
        const json& info = root["components"][1];
        ASSERT_EQ(info["type"], "CsModelInfo");
        const json& variants = info["fields"]["ObjModelFigure"];
        EXPECT_GE(variants.size(), 2u);
        EXPECT_LE(variants.size(), 3u);
        const json* touch = childNamed(root, "BoxCollider");
        ASSERT_NE(touch, nullptr);
        EXPECT_EQ((*touch)["tag"], "PelmoraBox");
        EXPECT_TRUE(childNamed(*touch, "FigureAppearPosA"));
        EXPECT_TRUE(childNamed(*touch, "FigureAppearPosB"));
        for (const json& variant : variants) {
            const BundleFile* figure = file(bundle, variant["asset"]);
            ASSERT_NE(figure, nullptr);
            const json froot =
                json::parse(figure->bytes.begin(), figure->bytes.end())["objects"][0];
            EXPECT_EQ(froot["components"][0]["fields"]["ModelType"], 1);
            EXPECT_EQ(froot["components"][0]["fields"]["SizeBase"], 1.0);
            const json& key = froot["components"][1];
            ASSERT_EQ(key["type"], "CsModelKeyObject");
            const json* model = objectWithId(froot, key["fields"]["ObjModel"]["ref"]);
            ASSERT_NE(model, nullptr);
            const json* animated = childNamed(*model, "Model");
            ASSERT_NE(animated, nullptr);
            const json& animator = (*animated)["components"][0];
            EXPECT_EQ(animator["type"], "Animator");
            EXPECT_EQ(animator["fields"]["defaultState"], "Stand");
            ASSERT_EQ(animator["fields"]["clips"].size(), 2u);
            EXPECT_NE(animator["fields"]["clips"][1]["asset"].get<std::string>().find("#Idle"),
                      std::string::npos);
            for (const char* holder :
                 {"ObjModelColliderManager", "ObjVoiceManagerGroup", "ObjFacialGuideManager",
                  "ObjPartsSwitchGuideManager", "ObjEquipGuideManager", "ObjIKGuideManager",
                  "ObjIKGuideAll"}) {
                EXPECT_NE(objectWithId(froot, key["fields"][holder]["ref"]), nullptr) << holder;
            }
            // The bone record points at the bones of its roles.
            const auto setup =
                std::find_if(froot["components"].begin(), froot["components"].end(),
                             [](const json& c) { return c["type"] == "CsPelmorasBoneSetUp"; });
            ASSERT_NE(setup, froot["components"].end());
            for (const char* role : {"Pelvis", "LeftForearm", "RightCalf", "Head", "LeftEye"}) {
                const json* bone = objectWithId(*animated, (*setup)["fields"][role]["ref"]);
                ASSERT_NE(bone, nullptr) << role;
                EXPECT_EQ((*bone)["name"], role);
            }
            const json& index = (*setup)["fields"]["RightHandFingerIndex"];
            ASSERT_EQ(index.size(), 3u);
            EXPECT_EQ((*objectWithId(*animated, index[2]["ref"]))["name"], "RightHandIndex3");
            // Each skinned renderer's bones are the glb skin's joints, by name, in order.
            for (const json& part : (*animated)["children"]) {
                if (part["components"].empty()) {
                    continue;
                }
                const json& fields = part["components"][0]["fields"];
                const std::string mesh = fields["mesh"]["asset"];
                const render::GltfModel glb = gltf(bundle, mesh.substr(0, mesh.find('#')));
                ASSERT_EQ(fields["bones"].size(), glb.skins[0].joints.size());
                for (std::size_t i = 0; i < fields["bones"].size(); ++i) {
                    const json* bone = objectWithId(*animated, fields["bones"][i]["ref"]);
                    ASSERT_NE(bone, nullptr);
                    EXPECT_EQ((*bone)["name"],
                              glb.nodes[static_cast<std::size_t>(glb.skins[0].joints[i])].name);
                }
            }
        }
    }
}

// Every object of a template tree, depth first.
void eachObject(const json& object, const std::function<void(const json&)>& visit) {
    visit(object);
    for (const json& c : object["children"]) {
        eachObject(c, visit);
    }
}

// The nearest hit along a ray with a mesh's triangles, as a distance; none: infinity.
float nearestHit(const render::Mesh& mesh, Vec3 from, Vec3 dir) {
    float nearest = std::numeric_limits<float>::infinity();
    for (const auto& sub : mesh.subMeshes) {
        for (std::size_t t = 0; t + 2 < sub.indices.size(); t += 3) {
            const Vec3 a = mesh.positions[sub.indices[t]], b = mesh.positions[sub.indices[t + 1]],
                       c = mesh.positions[sub.indices[t + 2]];
            const Vec3 e1 = b - a, e2 = c - a, h = glm::cross(dir, e2);
            const float det = glm::dot(e1, h);
            if (std::abs(det) < 1e-9f) {
                continue;
            }
            const Vec3 s = from - a;
            const float u = glm::dot(s, h) / det;
            const Vec3 q = glm::cross(s, e1);
            const float v = glm::dot(dir, q) / det;
            const float d = glm::dot(e2, q) / det;
            if (u >= 0 && v >= 0 && u + v <= 1 && d > 0) {
                nearest = std::min(nearest, d);
            }
        }
    }
    return nearest;
}

// The item box is a closed case whose flat top lies just under the tray of buttons that the
// scene lays on it (at 0.12 m, 0.20 × 0.12 m buttons 0.22 m by 0.14 m apart), with the other
// page hidden inside it (at 0.04 m); the template keeps no pages of its own.
TEST_F(FiguresTest, TheItemBoxIsAClosedCaseUnderTheButtonTray) {
    const BundleFile* box = file("item_system", "ItemBox");
    ASSERT_NE(box, nullptr);
    const json root = json::parse(box->bytes.begin(), box->bytes.end())["objects"][0];
    EXPECT_EQ(root["components"][0]["fields"]["ModelType"], 20);
    eachObject(root, [](const json& o) {
        const std::string name = o["name"];
        EXPECT_TRUE(name != "FaceA" && name != "FaceB" && name != "ButtonBase" &&
                    name.rfind("ButtonSlot", 0) != 0)
            << name;
        for (const json& c : o["components"]) {
            EXPECT_NE(c["type"], "CsUIOrnamentSelect") << name;
        }
    });
    const json* collider = childNamed(root, "Collider");
    const json* hold = childNamed(root, "PlayerHoldPos");
    ASSERT_TRUE(collider && hold);
    const json& fields = (*collider)["components"][0]["fields"];
    const Vec3 centre{fields["center"][0], fields["center"][1], fields["center"][2]};
    const Vec3 size{fields["size"][0], fields["size"][1], fields["size"][2]};
    EXPECT_NEAR(centre.y + size.y / 2, 0.115f, 0.001f) << "a ray from above meets a button first";
    EXPECT_NEAR(centre.y - size.y / 2, 0.0f, 0.002f);
    EXPECT_NEAR(size.x, 0.76f, 0.01f);
    EXPECT_NEAR(size.z, 0.5f, 0.01f);
    EXPECT_NEAR(
        glm::length(Vec3((*hold)["position"][0], (*hold)["position"][1], (*hold)["position"][2]) -
                    centre),
        0.0f, 1e-4f);

    const render::GltfModel model = gltf("item_system", "ItemBoxModel");
    ASSERT_EQ(model.meshes.size(), 1u);
    const render::Mesh& mesh = *model.meshes[0];
    std::size_t triangles = 0;
    Vec3 lo(1e9f), hi(-1e9f);
    for (const auto& sub : mesh.subMeshes) {
        triangles += sub.indices.size() / 3;
    }
    for (Vec3 p : mesh.positions) {
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
    }
    EXPECT_LT(triangles, 12000u);
    EXPECT_NEAR(hi.x, 0.38f, 0.005f);
    EXPECT_NEAR(-lo.x, 0.38f, 0.005f);
    EXPECT_NEAR(hi.z, 0.25f, 0.005f);
    EXPECT_NEAR(-lo.z, 0.25f, 0.005f);
    EXPECT_NEAR(lo.y, 0.0f, 0.002f);
    EXPECT_LT(hi.y, 0.14f) << "the rim stands only a little above the tray";
    for (float x : {-0.32f, -0.22f, -0.11f, 0.0f, 0.11f, 0.22f, 0.32f}) {
        for (float z : {-0.2f, -0.14f, -0.07f, 0.0f, 0.07f, 0.14f, 0.2f}) {
            SCOPED_TRACE(testing::Message() << "x " << x << " z " << z);
            // Looking down on the tray: the case's top is just under the buttons.
            const float down = nearestHit(mesh, {x, 1, z}, {0, -1, 0});
            EXPECT_NEAR(1 - down, 0.115f, 0.002f);
            // The hidden page is closed in: from below, and slanting in from every side.
            const Vec3 page{x, 0.04f, z};
            for (Vec3 dir : {Vec3(0, 1, 0), Vec3(1, -0.3f, 0), Vec3(-1, -0.3f, 0),
                             Vec3(0, -0.3f, 1), Vec3(0, -0.3f, -1), Vec3(0.6f, -1, 0.6f)}) {
                const Vec3 d = glm::normalize(dir);
                const Vec3 eye = page - d * 2.0f;
                EXPECT_LT(nearestHit(mesh, eye, d), 2.0f - 0.005f)
                    << "seen along " << dir.x << " " << dir.y << " " << dir.z;
            }
        }
    }
}

// The category marks the item box's buttons show: flat white glyphs on coloured discs, clear
// around them, the edges smooth and stored with straight alpha (no dark fringe).
TEST_F(FiguresTest, TheSystemBundleCarriesFourCategoryMarks) {
    std::vector<std::vector<bool>> glyphs;
    for (const char* name : {"MarkFigureBox", "MarkOrnament", "MarkEquipment", "MarkSeal"}) {
        SCOPED_TRACE(name);
        const BundleFile* mark = file("item_system", name);
        ASSERT_NE(mark, nullptr);
        EXPECT_EQ(mark->kind, "image");
        EXPECT_EQ(mark->file, std::string(name) + ".png");
        auto image = render::decodeImage(mark->bytes);
        ASSERT_TRUE(image) << image.error().message;
        ASSERT_EQ(image->width, 128);
        ASSERT_EQ(image->height, 128);
        for (auto [x, y] : {std::pair{0, 0}, {127, 0}, {0, 127}, {127, 127}}) {
            EXPECT_EQ(image->pixel(x, y).a, 0) << "corner " << x << "," << y;
        }
        int white = 0, coloured = 0, edge = 0, darkEdge = 0;
        std::vector<bool> glyph;
        for (int y = 0; y < 128; ++y) {
            for (int x = 0; x < 128; ++x) {
                const render::Rgba8 p = image->pixel(x, y);
                const bool isWhite = p.a == 255 && std::min({p.r, p.g, p.b}) > 235;
                const int spread = std::max({p.r, p.g, p.b}) - std::min({p.r, p.g, p.b});
                white += isWhite ? 1 : 0;
                coloured += p.a == 255 && spread > 60 ? 1 : 0;
                if (p.a > 0 && p.a < 255) {
                    ++edge;
                    darkEdge += std::max({p.r, p.g, p.b}) < 120 ? 1 : 0;
                }
                glyph.push_back(isWhite);
            }
        }
        const int all = 128 * 128;
        EXPECT_GT(white, all / 20) << "a glyph";
        EXPECT_GT(coloured, all / 3) << "on a disc";
        EXPECT_GT(edge, 128) << "anti-aliased";
        EXPECT_EQ(darkEdge, 0);
        const render::Rgba8 middle = image->pixel(64, 64);
        EXPECT_EQ(middle.a, 255);
        glyphs.push_back(std::move(glyph));
    }
    for (std::size_t a = 0; a < glyphs.size(); ++a) {
        for (std::size_t b = a + 1; b < glyphs.size(); ++b) {
            int differ = 0;
            for (std::size_t i = 0; i < glyphs[a].size(); ++i) {
                differ += glyphs[a][i] != glyphs[b][i] ? 1 : 0;
            }
            EXPECT_GT(differ, 128 * 128 / 20) << "marks " << a << " and " << b;
        }
    }
}

// The item box's loading images tint and fill round one white ring.
TEST_F(FiguresTest, TheSystemBundleCarriesAWhiteLoadingRing) {
    const BundleFile* ring = file("item_system", "LoadingRing");
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->kind, "image");
    auto image = render::decodeImage(ring->bytes);
    ASSERT_TRUE(image) << image.error().message;
    ASSERT_EQ(image->width, 128);
    // Clear in the middle and the corners, white and opaque on the ring (radius 0.39 of the
    // side, 0.16 thick).
    EXPECT_EQ(image->pixel(64, 64).a, 0);
    EXPECT_EQ(image->pixel(0, 0).a, 0);
    for (auto [x, y] : {std::pair{64, 14}, {114, 64}, {64, 114}, {14, 64}}) {
        const render::Rgba8 p = image->pixel(x, y);
        EXPECT_EQ(p, (render::Rgba8{255, 255, 255, 255})) << x << "," << y;
    }
}

TEST_F(FiguresTest, EquipmentCarriesItsPartFlags) {
    for (const auto& [bundle, part] : std::vector<std::pair<std::string, int>>{
             {"item_00201", 0}, {"item_00202", 7}, {"item_00203", 7}}) {
        const BundleFile* model = file(bundle, "Model");
        const json root = json::parse(model->bytes.begin(), model->bytes.end())["objects"][0];
        ASSERT_EQ(root["components"][1]["type"], "CsItemEquipPartsFlg");
        const json& flags = root["components"][1]["fields"]["mFlg"];
        ASSERT_EQ(flags.size(), 17u);
        for (int i = 0; i < 17; ++i) {
            EXPECT_EQ(flags[static_cast<std::size_t>(i)].get<bool>(), i == part)
                << bundle << " " << i;
        }
    }
}

TEST_F(FiguresTest, TwoRunsWriteTheSameBytes) {
    for (const char* bundle : {"item_00102", "item_00301", "item_system"}) {
        auto again = buildBundle(bundle);
        ASSERT_TRUE(again);
        const auto& first = sBundles.at(bundle);
        ASSERT_EQ(again->size(), first.size());
        for (std::size_t i = 0; i < first.size(); ++i) {
            EXPECT_EQ((*again)[i].file, first[i].file);
            EXPECT_TRUE((*again)[i].bytes == first[i].bytes) << bundle << "/" << first[i].file;
        }
    }
}

// The voice groups an account of the seed owns.
std::set<int> ownedVoiceGroups(std::size_t account) {
    std::ifstream in(PELMORAS_DEMO_ACCOUNTS);
    const json seed = json::parse(in, nullptr, false);
    std::set<int> groups;
    for (const json& voice : seed["accounts"][account]["voice"]) {
        groups.insert(voice["id"].get<int>());
    }
    return groups;
}

// Every sample figure speaks: for its facial type a free set, a set owned through a voice
// group the demo account owns and the guest does not, and a hidden one, each of 4 to 8 clips
// in its bundle with one message line per clip.
TEST_F(FiguresTest, EveryFigureHasFreeOwnedAndHiddenVoiceSets) {
    const std::set<int> demo = ownedVoiceGroups(0);
    const std::set<int> guest = ownedVoiceGroups(1);
    ASSERT_FALSE(demo.empty());
    const std::vector<FigureVoiceRecipe> voices = figureVoices();
    ASSERT_EQ(voices.size(), 3u);
    for (std::size_t figure = 0; figure < voices.size(); ++figure) {
        const std::string bundle = "item_0010" + std::to_string(figure + 1);
        const FigureVoiceRecipe& voice = voices[figure];
        SCOPED_TRACE(bundle);
        std::set<int> kinds;
        for (const VoiceSetRecipe& set : voice.sets) {
            const int permission = set.permissionType;
            kinds.insert(permission == 0 || permission == 2 ? permission : 1);
            if (permission == 0) {
                EXPECT_TRUE(demo.count(set.groupId)) << set.groupId;
                EXPECT_FALSE(guest.count(set.groupId)) << set.groupId;
            }
            const BundleFile* text = file(bundle, voiceTextName(voice, set));
            ASSERT_NE(text, nullptr) << voiceTextName(voice, set);
            EXPECT_EQ(text->kind, "text");
            const std::string lines(text->bytes.begin(), text->bytes.end());
            EXPECT_EQ(lines.find(','), std::string::npos);
            const auto lineCount =
                static_cast<std::size_t>(std::count(lines.begin(), lines.end(), '\n') + 1);
            EXPECT_EQ(lineCount, set.lines.size());
            EXPECT_GE(set.lines.size(), 4u);
            EXPECT_LE(set.lines.size(), 8u);
            for (std::size_t line = 0; line < set.lines.size(); ++line) {
                const BundleFile* sound = file(bundle, voiceClipName(voice, set, line));
                ASSERT_NE(sound, nullptr) << "one clip per message line";
                EXPECT_EQ(sound->kind, "audio");
            }
            EXPECT_EQ(file(bundle, voiceClipName(voice, set, set.lines.size())), nullptr)
                << "no clip without a message line";
        }
        EXPECT_EQ(kinds, (std::set<int>{0, 1, 2})) << "free, owned and hidden";
    }
}

// Every variant's voice group holds the voice manager of its facial type, with the lip-sync
// player playing from the head and the mouth driver on the face, whose mesh has the mouth
// shapes the driver names.
TEST_F(FiguresTest, EveryFigureCarriesTheLipSyncOfItsVoiceManager) {
    int figures = 0;
    for (const char* bundle : {"item_00101", "item_00102", "item_00103"}) {
        for (const BundleFile& f : sBundles.at(bundle)) {
            if (f.kind != "template" || f.asset == "Model") {
                continue;
            }
            SCOPED_TRACE(std::string(bundle) + "/" + f.asset);
            ++figures;
            const json root = json::parse(f.bytes.begin(), f.bytes.end())["objects"][0];
            const json& key = root["components"][1];
            const json* group = objectWithId(root, key["fields"]["ObjVoiceManagerGroup"]["ref"]);
            ASSERT_NE(group, nullptr);
            const json* manager = childNamed(*group, "VoiceManager00");
            ASSERT_NE(manager, nullptr);
            std::map<std::string, json> components;
            for (const json& c : (*manager)["components"]) {
                components[c["type"]] = c["fields"];
            }
            ASSERT_EQ(components.count("PomuchanLipSync"), 1u);
            ASSERT_EQ(components.count("PomuchanMouseMorph"), 1u);
            const json* head =
                objectWithId(root, components["PomuchanLipSync"]["playingPosition"]["ref"]);
            ASSERT_NE(head, nullptr);
            EXPECT_EQ((*head)["name"], "Head");
            const int faceId = components["PomuchanMouseMorph"]["skinnedMeshRenderer_"]["ref"];
            std::string faceMesh;
            eachObject(root, [&](const json& o) {
                for (const json& c : o["components"]) {
                    if (c.value("id", -1) == faceId) {
                        EXPECT_EQ(o["name"], "Face");
                        faceMesh = c["fields"]["mesh"]["asset"];
                    }
                }
            });
            ASSERT_FALSE(faceMesh.empty());
            const render::GltfModel glb = gltf(bundle, faceMesh.substr(0, faceMesh.find('#')));
            const auto face = std::find_if(glb.meshes.begin(), glb.meshes.end(),
                                           [](const auto& m) { return m->name == "Face"; });
            ASSERT_NE(face, glb.meshes.end());
            for (const char* shape : {"blendShape1.MTH_A", "blendShape1.MTH_I", "blendShape1.MTH_U",
                                      "blendShape1.MTH_E", "blendShape1.MTH_O"}) {
                EXPECT_GE((*face)->blendShapeIndex(shape), 0) << shape;
            }
        }
    }
    EXPECT_EQ(figures, 8);
}

// The clips are speech the engine reads: mono 44.1 kHz, a second or two, loud enough to move
// a mouth.
TEST_F(FiguresTest, VoiceClipsDecodeAsShortSpeech) {
    int clips = 0;
    for (const char* bundle : {"item_00101", "item_00102", "item_00103"}) {
        for (const BundleFile& f : sBundles.at(bundle)) {
            if (f.kind != "audio") {
                continue;
            }
            SCOPED_TRACE(std::string(bundle) + "/" + f.asset);
            ++clips;
            EXPECT_EQ(f.file, f.asset + ".ogg");
            auto clip = AudioClip::decode(f.asset, f.bytes);
            ASSERT_TRUE(clip) << clip.error().message;
            EXPECT_EQ((*clip)->channels(), 1);
            EXPECT_EQ((*clip)->sampleRate(), 44100);
            EXPECT_GT((*clip)->length(), 0.5);
            EXPECT_LT((*clip)->length(), 4.0);
            double sum = 0;
            for (float v : (*clip)->samples()) {
                sum += static_cast<double>(v) * v;
            }
            EXPECT_GT(sum / static_cast<double>((*clip)->frames()), 1e-3);
        }
    }
    EXPECT_GE(clips, 36);
}

TEST_F(FiguresTest, AFigureBundleStaysUnderThreeMegabytes) {
    for (const char* bundle : {"item_00101", "item_00102", "item_00103"}) {
        std::size_t bytes = 0;
        for (const BundleFile& f : sBundles.at(bundle)) {
            bytes += f.bytes.size();
        }
        EXPECT_LT(bytes, 3u * 1024 * 1024) << bundle;
    }
}

TEST(FiguresWriterTest, RefusesMeshesThatWouldBeInvalid) {
    ModelData model;
    model.name = "Broken";
    model.skeleton.add("Root", "", {0, 0, 0}, {0, 1, 0});
    MeshData mesh;
    mesh.name = "Body";
    mesh.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh.normals.assign(3, Vec3(0, 0, 1));
    mesh.joints.assign(3, glm::u16vec4(0));
    mesh.weights.assign(3, Vec4(1, 0, 0, 0));
    mesh.primitives.push_back({{0, 1, 2}, -1});
    model.meshes = {mesh};
    ASSERT_TRUE(writeGlb(model));

    struct Case {
        const char* what;
        std::function<void(MeshData&)> breakIt;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"joint out of range", [](MeshData& m) { m.joints[1].y = 1; },
         "Broken#Body: joint index out of range"},
        {"short blend shape",
         [](MeshData& m) {
             m.morphs.push_back({"Smile", {Vec3(0)}});
         },
         "Broken#Body: blend shape Smile does not match the vertices"},
        {"index out of range", [](MeshData& m) { m.primitives[0].indices[2] = 3; },
         "Broken#Body: index out of range"},
        {"missing normals", [](MeshData& m) { m.normals.pop_back(); },
         "Broken#Body: vertex arrays disagree"},
    };
    for (const Case& c : cases) {
        ModelData broken = model;
        c.breakIt(broken.meshes[0]);
        auto written = writeGlb(broken);
        ASSERT_FALSE(written) << c.what;
        EXPECT_EQ(written.error().message, c.message) << c.what;
    }
}

TEST(FiguresContentTest, AnUnknownBundleIsAnError) {
    auto files = buildBundle("item_99999");
    ASSERT_FALSE(files);
    EXPECT_EQ(files.error().message, "unknown item bundle \"item_99999\"");
}

}  // namespace
}  // namespace pel::figures
