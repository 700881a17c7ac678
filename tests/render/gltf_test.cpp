#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/object.h"
#include "engine/render/gltf.h"
#include "tests/render/gltf_builder.h"
#include "tests/render/render_fixture.h"

namespace pel::render::testing {
namespace {

using nlohmann::json;

TEST(GltfTest, ReadsMeshSkinAndBlendShapesInTheEnginesSpace) {
    auto model = loadGltf(figureGltf());
    ASSERT_TRUE(model) << model.error().message;
    ASSERT_EQ(model->meshes.size(), 1u);
    const Mesh& mesh = *model->meshes[0];
    EXPECT_EQ(mesh.vertexCount(), 10u);
    EXPECT_TRUE(mesh.isSkinned());
    EXPECT_EQ(mesh.bindPoses.size(), 2u);
    // The joint one unit up: its bind pose moves points one unit down.
    EXPECT_NEAR((mesh.bindPoses[1] * Vec4(0, 1, 0, 1)).y, 0, 1e-6f);
    ASSERT_EQ(mesh.blendShapes.size(), 6u);
    EXPECT_EQ(mesh.blendShapeIndex("Wide"), 0);
    EXPECT_EQ(mesh.blendShapeIndex("Nothing"), 5);
    EXPECT_EQ(mesh.blendShapeIndex("Missing"), -1);
    EXPECT_EQ(mesh.subMeshes.size(), 1u);
    EXPECT_EQ(mesh.subMeshes[0].indices.size(), 24u);
    ASSERT_EQ(model->nodes.size(), 3u);
    EXPECT_EQ(model->nodes[1].parent, 0);
    EXPECT_EQ(model->roots, (std::vector<int>{0, 2}));
    ASSERT_EQ(model->materials.size(), 1u);
    EXPECT_EQ(model->materials[0]->program(), ShaderProgram::Unlit);
    EXPECT_EQ(model->materials[0]->getColor("_Color"), (Color{1, 0, 0, 1}));
}

TEST(GltfTest, RefusesBrokenAndExternalData) {
    // An accessor that claims more elements than its buffer holds.
    std::vector<std::uint8_t> bytes = figureGltf();
    json doc = json::parse(bytes);
    doc["accessors"][0]["count"] = 1000;
    std::string text = doc.dump();
    auto model = loadGltf(std::vector<std::uint8_t>(text.begin(), text.end()));
    ASSERT_FALSE(model);
    EXPECT_NE(model.error().message.find("beyond its buffer"), std::string::npos)
        << model.error().message;

    // A buffer in a file beside it is never read.
    doc = json::parse(bytes);
    doc["buffers"][0]["uri"] = "/etc/passwd";
    text = doc.dump();
    model = loadGltf(std::vector<std::uint8_t>(text.begin(), text.end()));
    ASSERT_FALSE(model);

    EXPECT_FALSE(loadGltf(std::vector<std::uint8_t>{'{', '}'}));
    EXPECT_FALSE(loadGltf({}));
}

TEST(GltfTest, AnimationsBecomeClipsInTheEnginesSpace) {
    auto model = loadGltf(animatedFigureGlb());
    ASSERT_TRUE(model) << model.error().message;
    ASSERT_EQ(model->animations.size(), 3u);
    const auto wave = model->animation("Wave");
    ASSERT_NE(wave, nullptr);
    EXPECT_FLOAT_EQ(wave->length, 1.0f);
    EXPECT_FLOAT_EQ(wave->frameRate, 10.0f);
    ASSERT_EQ(wave->channels.size(), 2u);
    const anim::Channel& turn = wave->channels[0];
    EXPECT_EQ(turn.path, "Root/Upper");
    EXPECT_EQ(turn.property, anim::Property::Rotation);
    // Halfway between keys the rotation is interpolated along the arc: 27 degrees at 0.3 s,
    // a roll that the mirrored x turns round.
    const Vec4 q = turn.sample(0.3f);
    const Quat expected = glm::angleAxis(glm::radians(-27.0f), Vec3(0, 0, 1));
    EXPECT_NEAR(std::abs(glm::dot(Quat(q.w, q.x, q.y, q.z), expected)), 1.0f, 1e-5f);
    const anim::Channel& step = wave->channels[1];
    EXPECT_EQ(step.path, "Root");
    EXPECT_EQ(step.interpolation, anim::Interpolation::Step);
    EXPECT_FLOAT_EQ(step.sample(0.49f).y, 0.0f);
    EXPECT_FLOAT_EQ(step.sample(0.5f).y, 0.5f);
    EXPECT_FLOAT_EQ(step.sample(7.0f).y, 0.5f);

    const auto bob = model->animation("Bob");
    ASSERT_NE(bob, nullptr);
    ASSERT_EQ(bob->channels.size(), 1u);
    EXPECT_EQ(bob->channels[0].interpolation, anim::Interpolation::CubicSpline);
    // Flat tangents: half way up at half time, and easing in (below the straight line early).
    EXPECT_NEAR(bob->channels[0].sample(0.1f).y, 1.5f, 1e-5f);
    EXPECT_LT(bob->channels[0].sample(0.05f).y, 1.25f);
    EXPECT_NEAR(model->animation("Grow")->channels[0].sample(1.0f).x, 2.0f, 1e-5f);
    EXPECT_EQ(model->animation("Missing"), nullptr);
    EXPECT_EQ(model->mesh("Body"), model->meshes[0]);
    EXPECT_EQ(model->mesh(""), model->meshes[0]);
    EXPECT_EQ(model->mesh("Face"), nullptr);
}

// Content that breaks the format's rules is refused with the reason, never half read.
TEST(GltfTest, RefusesMeshesThatBreakTheRules) {
    struct Case {
        const char* what;
        std::function<std::vector<std::uint8_t>()> bytes;
        std::string message;
    };
    // The figure with one attribute of its primitive replaced.
    auto withAttribute = [](const char* attribute, auto values, int type, const char* kind,
                            std::size_t count) {
        GltfWriter w = figureWriter();
        w.doc()["meshes"][0]["primitives"][0]["attributes"][attribute] =
            w.accessor(values, type, kind, count);
        return w.glb();
    };
    std::vector<std::uint16_t> farJoints(40, 0);
    farJoints[4 * 3] = 7;
    std::vector<float> halfWeights;
    for (int v = 0; v < 10; ++v) {
        halfWeights.insert(halfWeights.end(), {v == 6 ? 0.5f : 1.0f, 0, 0, 0});
    }
    const std::vector<Case> cases = {
        {"joint outside the skin",
         [&] { return withAttribute("JOINTS_0", farJoints, kUShort, "VEC4", 10); },
         "mesh Body: vertex 3 names joint 7, outside its skin's 2 joints"},
        {"weights adding up to a half",
         [&] { return withAttribute("WEIGHTS_0", halfWeights, kFloat, "VEC4", 10); },
         "the skin weights of vertex 6 add up to 0.5"},
        {"blend shape one vertex short",
         [] {
             GltfWriter w = figureWriter();
             w.doc()["meshes"][0]["primitives"][0]["targets"][0]["POSITION"] =
                 w.accessor(std::vector<float>(27, 0.0f), kFloat, "VEC3", 9);
             return w.glb();
         },
         "blend shape Wide does not match the positions"},
        {"positions beyond their bounds",
         [] {
             GltfWriter w = figureWriter();
             w.doc()["accessors"][0]["max"] = {0.5, 1.5, 0};
             return w.glb();
         },
         "outside the accessor's bounds"},
        {"truncated file",
         [] {
             std::vector<std::uint8_t> glb = animatedFigureGlb();
             glb.resize(glb.size() - 100);
             return glb;
         },
         "not a usable glTF file"},
        {"animation of a missing node",
         [] {
             GltfWriter w = figureWriter();
             const int t = w.accessor(std::vector<float>{0, 1}, kFloat, "SCALAR", 2);
             const int v = w.accessor(std::vector<float>(6, 0.0f), kFloat, "VEC3", 2);
             w.doc()["animations"] = json::array(
                 {{{"name", "Lost"},
                   {"channels", {{{"sampler", 0}, {"target", {{"node", 9}, {"path", "scale"}}}}}},
                   {"samplers", {{{"input", t}, {"output", v}}}}}});
             return w.glb();
         },
         "animation Lost: a channel names a missing node"},
        {"key times going back",
         [] {
             GltfWriter w = figureWriter();
             const int t = w.accessor(std::vector<float>{0, 1, 0.5f}, kFloat, "SCALAR", 3);
             const int v = w.accessor(std::vector<float>(9, 1.0f), kFloat, "VEC3", 3);
             w.doc()["animations"] = json::array(
                 {{{"name", "Back"},
                   {"channels", {{{"sampler", 0}, {"target", {{"node", 0}, {"path", "scale"}}}}}},
                   {"samplers", {{{"input", t}, {"output", v}}}}}});
             return w.glb();
         },
         "key times must rise"},
        {"cubic spline without tangents",
         [] {
             GltfWriter w = figureWriter();
             const int t = w.accessor(std::vector<float>{0, 1}, kFloat, "SCALAR", 2);
             const int v = w.accessor(std::vector<float>(6, 1.0f), kFloat, "VEC3", 2);
             w.doc()["animations"] = json::array(
                 {{{"name", "Flat"},
                   {"channels", {{{"sampler", 0}, {"target", {{"node", 0}, {"path", "scale"}}}}}},
                   {"samplers",
                    {{{"input", t}, {"output", v}, {"interpolation", "CUBICSPLINE"}}}}}});
             return w.glb();
         },
         "does not match its times"},
    };
    ASSERT_TRUE(loadGltf(figureWriter().glb()));
    for (const Case& c : cases) {
        auto model = loadGltf(c.bytes());
        ASSERT_FALSE(model) << c.what;
        EXPECT_NE(model.error().message.find(c.message), std::string::npos)
            << c.what << ": " << model.error().message;
    }
}

// Numbers that are not finite, or far beyond any room, would draw a figure wrong or not at all:
// they are refused with the reason.
TEST(GltfTest, RefusesValuesThatCannotBeDrawn) {
    struct Case {
        const char* what;
        std::function<void(GltfWriter&)> edit;
        std::string message;
    };
    const float nan = std::nanf("");
    const float inf = std::numeric_limits<float>::infinity();
    auto animation = [](GltfWriter& w, const char* path, std::vector<float> times,
                        std::vector<float> values, const char* type) {
        const std::size_t keys = times.size();
        const int t = w.accessor(times, kFloat, "SCALAR", keys);
        const int v = w.accessor(values, kFloat, type, keys);
        w.doc()["animations"] = json::array(
            {{{"name", "Odd"},
              {"channels", {{{"sampler", 0}, {"target", {{"node", 1}, {"path", path}}}}}},
              {"samplers", {{{"input", t}, {"output", v}}}}}});
    };
    const std::vector<Case> cases = {
        {"positions without min and max",
         [](GltfWriter& w) {
             w.doc()["accessors"][0].erase("min");
             w.doc()["accessors"][0].erase("max");
         },
         "mesh Body: its POSITION accessor has no min and max, which glTF requires"},
        {"positions of 3e38 whose bounds say so",
         [](GltfWriter& w) {
             w.doc()["meshes"][0]["primitives"][0]["attributes"]["POSITION"] =
                 w.accessor(std::vector<float>(30, 3e38f), kFloat, "VEC3", 10);
             w.doc()["accessors"].back()["min"] = {3e38, 3e38, 3e38};
             w.doc()["accessors"].back()["max"] = {3e38, 3e38, 3e38};
         },
         "mesh Body: its positions reach beyond 10000 m"},
        {"NaN inverse bind matrices",
         [nan](GltfWriter& w) {
             w.doc()["skins"][0]["inverseBindMatrices"] =
                 w.accessor(std::vector<float>(32, nan), kFloat, "MAT4", 2);
         },
         "skin : inverse bind matrices: accessor 11: element 0 is not a finite number"},
        {"an inverse bind matrix that is not affine",
         [](GltfWriter& w) {
             std::vector<float> matrices(32, 0.0f);
             matrices[15] = matrices[31] = 2;
             w.doc()["skins"][0]["inverseBindMatrices"] = w.accessor(matrices, kFloat, "MAT4", 2);
         },
         "inverse bind matrix 0 is not an affine transform within 10000 m"},
        {"infinite blend-shape deltas",
         [inf](GltfWriter& w) {
             w.doc()["meshes"][0]["primitives"][0]["targets"][2]["POSITION"] =
                 w.accessor(std::vector<float>(30, inf), kFloat, "VEC3", 10);
         },
         "blend shape Lift1: accessor 11: element 0 is not a finite number"},
        {"a blend shape moving a vertex a thousand kilometres",
         [](GltfWriter& w) {
             w.doc()["meshes"][0]["primitives"][0]["targets"][0]["POSITION"] =
                 w.accessor(std::vector<float>(30, 1e6f), kFloat, "VEC3", 10);
         },
         "blend shape Wide moves a vertex outside its bounds or beyond 10000 m"},
        {"a node moved to infinity",
         [](GltfWriter& w) {
             w.doc()["nodes"][1]["translation"] = {0, 1e39, 0};
         },
         "node Upper: its translation is not a finite value within 10000 m"},
        {"a node turned by nothing",
         [](GltfWriter& w) {
             w.doc()["nodes"][1]["rotation"] = {0, 0, 0, 0};
         },
         "node Upper: its rotation is not a unit quaternion"},
        {"a node matrix that is no pose",
         [](GltfWriter& w) {
             w.doc()["nodes"][1]["matrix"] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
         },
         "node Upper: its matrix is not a rotation, scale and move"},
        {"a key moving beyond reach",
         [&](GltfWriter& w) {
             animation(w, "translation", {0, 1}, {0, 0, 0, 0, 1e30f, 0}, "VEC3");
         },
         "animation Odd: channel Root/Upper: key value 1 is beyond 10000 m"},
        {"a key turning by no unit quaternion",
         [&](GltfWriter& w) {
             animation(w, "rotation", {0, 1}, {0, 0, 0, 1, 0, 0, 3, 0}, "VEC4");
         },
         "animation Odd: channel Root/Upper: key value 1 is not a unit quaternion"},
        {"an animation of three days",
         [&](GltfWriter& w) {
             animation(w, "scale", {0, 259200}, {1, 1, 1, 2, 2, 2}, "VEC3");
         },
         "animation Odd: channel Root/Upper lasts longer than 3600 seconds"},
        {"a colour beyond white",
         [](GltfWriter& w) {
             w.doc()["materials"][0]["pbrMetallicRoughness"]["baseColorFactor"] = {1e39, 0, 0, 1};
         },
         "material Skin: its colour is not within 0..1"},
    };
    for (const Case& c : cases) {
        GltfWriter w = figureWriter();
        c.edit(w);
        auto model = loadGltf(w.glb());
        ASSERT_FALSE(model) << c.what;
        EXPECT_NE(model.error().message.find(c.message), std::string::npos)
            << c.what << ": " << model.error().message;
    }
}

class SkinnedRenderTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        // In front of the figure, which faces +z as its glTF file says.
        camera("Camera", {0, 1, 4}, kBlack)->transform().setRotation(eulerToRotation({0, 180, 0}));
        auto model = loadGltf(figureGltf());
        ASSERT_TRUE(model) << model.error().message;
        figure = instantiateGltf(world, *model, "Figure");
        Object* body = figure->find("Body");
        ASSERT_NE(body, nullptr);
        renderer = body->getComponent<SkinnedMeshRenderer>();
        ASSERT_NE(renderer, nullptr);
        upper = figure->find("Root/Upper");
        ASSERT_NE(upper, nullptr);
    }

    Object* figure = nullptr;
    SkinnedMeshRenderer* renderer = nullptr;
    Object* upper = nullptr;
};

TEST_F(SkinnedRenderTest, BlendShapeAtFullWeightChangesThePicture) {
    ASSERT_EQ(renderer->blendShapeCount(), 6);
    ASSERT_EQ(renderer->bones().size(), 2u);
    const Image rest = frame();
    // The strip, red, in the middle; black beside it.
    EXPECT_TRUE(near(rest.pixel(32, 24), kRed));
    EXPECT_TRUE(near(rest.pixel(20, 24), kBlack));

    renderer->setBlendShapeWeight("Wide", 100);
    const Image wide = frame();
    EXPECT_TRUE(near(wide.pixel(20, 24), kRed)) << "three times as wide";
    EXPECT_GT(differingPixels(rest, wide), 50);

    renderer->setBlendShapeWeight("Wide", 0);
    EXPECT_EQ(differingPixels(rest, frame()), 0) << "back at weight 0";
    EXPECT_FLOAT_EQ(renderer->blendShapeWeight(0), 0);
    renderer->setBlendShapeWeight(0, 250);
    EXPECT_FLOAT_EQ(renderer->blendShapeWeight(0), 100) << "clamped";
    EXPECT_FALSE(renderer->setBlendShapeWeight("Missing", 50));
}

TEST_F(SkinnedRenderTest, MoreShapesThanTheGpuBlendsGiveTheSamePicture) {
    // Four shapes: blended on the GPU.
    for (const char* name : {"Lift0", "Lift1", "Lift2", "Lift3"}) {
        renderer->setBlendShapeWeight(name, 100);
    }
    renderer->setBlendShapeWeight("Wide", 50);
    const Image five = frame();  // five active: blended on the CPU
    renderer->setBlendShapeWeight("Wide", 0);
    const Image four = frame();
    renderer->setBlendShapeWeight("Wide", 50);
    renderer->setBlendShapeWeight("Nothing", 100);
    const Image six = frame();
    EXPECT_GT(differingPixels(four, five), 20);
    EXPECT_EQ(differingPixels(five, six), 0) << "a shape that moves nothing changes nothing";

    // Down to four again, with Wide among them: the GPU path shows what the CPU path did.
    renderer->setBlendShapeWeight("Nothing", 0);
    renderer->setBlendShapeWeight("Lift0", 0);
    const Image gpu = frame();
    renderer->setBlendShapeWeight("Nothing", 100);
    const Image cpu = frame();
    EXPECT_EQ(differingPixels(gpu, cpu, 12), 0);
}

TEST_F(SkinnedRenderTest, BonesBendTheMesh) {
    const Image rest = frame();
    upper->transform().setLocalEulerAngles({0, 0, 90});
    const Image bent = frame();
    EXPECT_GT(differingPixels(rest, bent), 30);
    // The upper half now lies to the side at the height of the joint.
    EXPECT_TRUE(near(rest.pixel(32, 16), kRed));
    EXPECT_TRUE(near(bent.pixel(32, 16), kBlack));

    // Copies of the figure get their own bones.
    Object* copy = world.instantiate(*figure);
    copy->transform().setPosition({10, 0, 0});
    auto* copied = copy->find("Body")->getComponent<SkinnedMeshRenderer>();
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->bones()[1].get(), copy->find("Root/Upper"));
    EXPECT_EQ(copied->mesh(), renderer->mesh());
}

}  // namespace
}  // namespace pel::render::testing
