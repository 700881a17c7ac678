// A figure from its bundle: loading (parse the .glb, build the skinned renderer, instance the
// template) and the per-frame cost of animating, skinning and morphing ten of them, offscreen
// at 1280 x 720 (under xvfb-run without a display). The figure is made here as the content
// generator ships one: a 30 720-triangle skinned mesh on a 60-bone chain with four influences
// a vertex, eight blend shapes and a 30 fps idle clip on every bone, in one .glb asset.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>

#include "engine/anim/animator.h"
#include "engine/assets/bundle_assets.h"
#include "engine/core/object_format.h"
#include "engine/core/world.h"
#include "engine/device/device.h"
#include "engine/render/camera.h"
#include "engine/render/gltf.h"
#include "engine/render/register.h"
#include "engine/render/render_system.h"
#include "engine/render/renderers.h"
#include "tests/render/gltf_builder.h"

namespace {

using namespace pel;
using render::testing::GltfWriter;
using render::testing::json;
using render::testing::kFloat;
using render::testing::kUInt;
using render::testing::kUShort;

constexpr int kRings = 241;
constexpr int kSegments = 64;  // (241 - 1) x 64 x 2 = 30 720 triangles
constexpr int kBones = 60;
constexpr int kShapes = 8;
constexpr float kHeight = 1.6f;
constexpr int kKeys = 31;  // one second at 30 fps

std::vector<std::uint8_t> figureGlb() {
    GltfWriter w;
    std::vector<float> positions, normals, weights, deltas[kShapes];
    std::vector<std::uint16_t> joints;
    const float segment = kHeight / kBones;
    for (int r = 0; r < kRings; ++r) {
        const float t = static_cast<float>(r) / (kRings - 1);
        const float radius = 0.12f + 0.06f * std::sin(t * kPi * 5);
        for (int s = 0; s < kSegments; ++s) {
            const float a = 2 * kPi * static_cast<float>(s) / kSegments;
            positions.insert(positions.end(),
                             {radius * std::cos(a), kHeight * t, radius * std::sin(a)});
            normals.insert(normals.end(), {std::cos(a), 0, std::sin(a)});
            // The four bones nearest the height, weighted by closeness.
            const float along = kHeight * t / segment - 0.5f;
            const int first = std::clamp(static_cast<int>(std::floor(along)) - 1, 0, kBones - 4);
            float w4[4], sum = 0;
            for (int k = 0; k < 4; ++k) {
                w4[k] = std::max(0.0f, 2.0f - std::abs(along - static_cast<float>(first + k)));
                sum += w4[k];
            }
            for (int k = 0; k < 4; ++k) {
                joints.push_back(static_cast<std::uint16_t>(first + k));
                weights.push_back(sum > 0 ? w4[k] / sum : (k == 0 ? 1.0f : 0.0f));
            }
            for (int k = 0; k < kShapes; ++k) {
                const bool band = r * kShapes / kRings == k;
                deltas[k].insert(deltas[k].end(), {band ? 0.5f * radius * std::cos(a) : 0.0f, 0,
                                                   band ? 0.5f * radius * std::sin(a) : 0.0f});
            }
        }
    }
    std::vector<std::uint32_t> indices;
    for (int r = 0; r + 1 < kRings; ++r) {
        for (int s = 0; s < kSegments; ++s) {
            const auto a = static_cast<std::uint32_t>(r * kSegments + s);
            const auto b = static_cast<std::uint32_t>(r * kSegments + (s + 1) % kSegments);
            indices.insert(indices.end(), {a, b + kSegments, a + kSegments, a, b, b + kSegments});
        }
    }
    const std::size_t n = positions.size() / 3;
    json attributes = {{"POSITION", w.accessor(positions, kFloat, "VEC3", n)},
                       {"NORMAL", w.accessor(normals, kFloat, "VEC3", n)},
                       {"JOINTS_0", w.accessor(joints, kUShort, "VEC4", n)},
                       {"WEIGHTS_0", w.accessor(weights, kFloat, "VEC4", n)}};
    w.doc()["accessors"][0]["min"] = {-0.18, 0, -0.18};
    w.doc()["accessors"][0]["max"] = {0.18, kHeight, 0.18};
    json targets = json::array();
    json names = json::array();
    for (int k = 0; k < kShapes; ++k) {
        targets.push_back({{"POSITION", w.accessor(deltas[k], kFloat, "VEC3", n)}});
        names.push_back("blendShape1.Swell" + std::to_string(k));
    }
    const int indexAccessor = w.accessor(indices, kUInt, "SCALAR", indices.size());
    // A chain of bones up the body, each one segment above its parent.
    std::vector<float> inverseBind;
    json nodes = json::array();
    json jointList = json::array();
    std::vector<float> times, turns[kBones];
    for (int k = 0; k < kKeys; ++k) {
        times.push_back(static_cast<float>(k) / (kKeys - 1));
    }
    for (int b = 0; b < kBones; ++b) {
        const float y = segment * static_cast<float>(b);
        const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -y, 0, 1};
        inverseBind.insert(inverseBind.end(), m, m + 16);
        json node = {{"name", "Bone" + std::to_string(b)},
                     {"translation", {0, b == 0 ? 0.0f : segment, 0}}};
        if (b + 1 < kBones) {
            node["children"] = {b + 1};
        }
        nodes.push_back(node);
        jointList.push_back(b);
        for (float t : times) {
            const float half = 0.5f * glm::radians(4.0f) * std::sin(2 * kPi * t + 0.3f * b);
            turns[b].insert(turns[b].end(), {std::sin(half), 0, 0, std::cos(half)});
        }
    }
    nodes.push_back({{"name", "Body"}, {"mesh", 0}, {"skin", 0}});
    const int bindAccessor = w.accessor(inverseBind, kFloat, "MAT4", kBones);
    const int timeAccessor = w.accessor(times, kFloat, "SCALAR", times.size());
    json channels = json::array();
    json samplers = json::array();
    for (int b = 0; b < kBones; ++b) {
        samplers.push_back(
            {{"input", timeAccessor}, {"output", w.accessor(turns[b], kFloat, "VEC4", kKeys)}});
        channels.push_back({{"sampler", b}, {"target", {{"node", b}, {"path", "rotation"}}}});
    }
    w.doc()["meshes"] = json::array({{{"name", "Body"},
                                      {"primitives", json::array({{{"attributes", attributes},
                                                                   {"indices", indexAccessor},
                                                                   {"targets", targets}}})},
                                      {"extras", {{"targetNames", names}}}}});
    w.doc()["skins"] =
        json::array({{{"joints", jointList}, {"inverseBindMatrices", bindAccessor}}});
    w.doc()["nodes"] = nodes;
    w.doc()["animations"] =
        json::array({{{"name", "Idle"}, {"channels", channels}, {"samplers", samplers}}});
    w.doc()["scenes"] = json::array({{{"nodes", {0, kBones}}}});
    w.doc()["scene"] = 0;
    return w.glb();
}

// The figure's template: the model with its animator, the body's skinned renderer naming the
// mesh and the material of its bundle, the bone chain as objects.
std::string figureTemplate() {
    json bones = json::array();
    json chain = json::object();
    for (int b = kBones - 1; b >= 0; --b) {
        json bone = {{"name", "Bone" + std::to_string(b)},
                     {"id", 100 + b},
                     {"position", {0, b == 0 ? 0.0f : kHeight / kBones, 0}}};
        if (!chain.empty()) {
            bone["children"] = json::array({chain});
        }
        chain = bone;
    }
    for (int b = 0; b < kBones; ++b) {
        bones.push_back({{"ref", 100 + b}});
    }
    json renderer = {{"type", "SkinnedMeshRenderer"},
                     {"fields",
                      {{"mesh", {{"asset", "Figure01A#Body"}}},
                       {"materials", json::array({{{"asset", "Figure01A_skin"}}})},
                       {"bones", bones},
                       {"rootBone", {{"ref", 100}}}}}};
    json model = {
        {"name", "Model"},
        {"components", json::array({{{"type", "Animator"},
                                     {"fields",
                                      {{"clips", json::array({{{"asset", "Figure01A#Idle"}}})},
                                       {"defaultState", "Idle"}}}}})},
        {"children", json::array({{{"name", "Body"}, {"components", {renderer}}}, chain})}};
    return json{{"format", "pelmoras-objects"}, {"version", 1}, {"objects", {model}}}.dump();
}

assets::Bundle figureBundle() {
    static const assets::Bundle bundle = [] {
        assets::BundleWriter writer("item_00101");
        (void)writer.add("Figure01A", assets::AssetKind::Mesh, figureGlb());
        (void)writer.add("Figure01A_skin", assets::AssetKind::Material,
                         std::string_view(R"({ "shader": "Toon",
                             "colors": { "_Color": [0.95, 0.8, 0.7, 1] } })"));
        (void)writer.add("Model", assets::AssetKind::Template, figureTemplate());
        return *assets::Bundle::fromBytes(*writer.toBytes());
    }();
    return bundle;
}

void registerAll() {
    render::registerRenderComponents();
    anim::registerAnimComponents();
}

// Anchor: only parsing the .glb (tinygltf and the checks), nothing built.
void BM_ParseFigureGlb(benchmark::State& state) {
    const auto asset = figureBundle().asset("Figure01A", assets::AssetKind::Mesh);
    for (auto _ : state) {
        auto model = render::loadGltf(asset->bytes());
        if (!model) {
            state.SkipWithError(model.error().message.c_str());
            return;
        }
        benchmark::DoNotOptimize(model->meshes.front()->positions.data());
    }
    state.counters["bytes"] = static_cast<double>(asset->size());
}
BENCHMARK(BM_ParseFigureGlb)->Unit(benchmark::kMillisecond);

// The figure's template, its assets resolved; null (the run skipped) where it does not load.
std::shared_ptr<Object> loadFigure(benchmark::State& state, World& world) {
    const assets::Bundle bundle = figureBundle();
    auto scope = world.service<assets::BundleAssets>().scope(bundle);
    auto tree = loadTemplate(world, bundle.asset("Model")->text(), &scope);
    if (!tree) {
        state.SkipWithError(tree.error().message.c_str());
        return nullptr;
    }
    return *std::move(tree);
}

// A figure from its bundle in a fresh world: the template read with its assets resolved
// (the .glb parsed into the mesh and clip), then instanced and created.
void BM_LoadAndInstanceFigure(benchmark::State& state) {
    registerAll();
    const assets::Bundle bundle = figureBundle();
    const auto text = bundle.asset("Model", assets::AssetKind::Template);
    for (auto _ : state) {
        World world;
        auto scope = world.service<assets::BundleAssets>().scope(bundle);
        auto tree = loadTemplate(world, text->text(), &scope);
        if (!tree) {
            state.SkipWithError(tree.error().message.c_str());
            return;
        }
        Object* figure = world.instantiate(**tree);
        benchmark::DoNotOptimize(figure);
    }
}
BENCHMARK(BM_LoadAndInstanceFigure)->Unit(benchmark::kMillisecond);

// Another copy once the template is loaded (the item placed again).
void BM_InstanceLoadedFigure(benchmark::State& state) {
    registerAll();
    World world;
    const std::shared_ptr<Object> tree = loadFigure(state, world);
    if (!tree) {
        return;
    }
    for (auto _ : state) {
        Object* figure = world.instantiate(*tree);
        world.destroy(*figure);
        world.runFrame(0);
    }
}
BENCHMARK(BM_InstanceLoadedFigure)->Unit(benchmark::kMillisecond);

// Ten figures in a row under a camera and a light; `animated` plays their idle clip,
// `shapes` blend shapes change weight every frame (more than four blend on the CPU).
void runTenFigures(benchmark::State& state, bool animated, int shapes) {
    registerAll();
    World world;
    world.service<Device>().setScreenSize({1280, 720});
    Object* eye = world.createObject("Main Camera");
    eye->setTag("MainCamera");
    eye->transform().setPosition({0, 0.9f, -4.5f});
    eye->addComponent<render::Camera>();
    world.createObject("Sun")->addComponent<render::Light>();
    const std::shared_ptr<Object> tree = loadFigure(state, world);
    if (!tree) {
        return;
    }
    std::vector<render::SkinnedMeshRenderer*> bodies;
    for (int i = 0; i < 10; ++i) {
        Object* figure = world.instantiate(*tree);
        figure->transform().setPosition({-2.25f + 0.5f * i, 0, 0});
        figure->getComponent<anim::Animator>()->setSpeed(animated ? 1.0f : 0.0f);
        bodies.push_back(figure->find("Body")->getComponent<render::SkinnedMeshRenderer>());
    }
    if (auto started = world.service<render::RenderSystem>().startOffscreen(); !started) {
        state.SkipWithError(started.error().message.c_str());
        return;
    }
    world.runFrame(1.0f / 60);  // uploads made once
    float time = 0;
    for (auto _ : state) {
        time += 1.0f / 60;
        for (render::SkinnedMeshRenderer* body : bodies) {
            for (int k = 0; k < shapes; ++k) {
                body->setBlendShapeWeight(k, 50 + 50 * std::sin(time + k));
            }
        }
        world.runFrame(1.0f / 60);
    }
}

// Anchor: the same ten figures held still (skinned once, nothing changes).
void BM_TenFiguresStill(benchmark::State& state) {
    runTenFigures(state, false, 0);
}
BENCHMARK(BM_TenFiguresStill)->Unit(benchmark::kMillisecond)->UseRealTime();

// Idle clip on 60 bones each, skinned on the GPU, two shapes morphing on the GPU.
void BM_TenFiguresAnimatedGpuMorph(benchmark::State& state) {
    runTenFigures(state, true, 2);
}
BENCHMARK(BM_TenFiguresAnimatedGpuMorph)->Unit(benchmark::kMillisecond)->UseRealTime();

// Six shapes at a time: positions blended on the CPU each frame.
void BM_TenFiguresAnimatedCpuMorph(benchmark::State& state) {
    runTenFigures(state, true, 6);
}
BENCHMARK(BM_TenFiguresAnimatedCpuMorph)->Unit(benchmark::kMillisecond)->UseRealTime();

// The animation sampling alone (the Animation hook's part, no renderer started).
void BM_SampleTenIdleAnimators(benchmark::State& state) {
    registerAll();
    World world;
    const std::shared_ptr<Object> tree = loadFigure(state, world);
    if (!tree) {
        return;
    }
    for (int i = 0; i < 10; ++i) {
        world.instantiate(*tree);
    }
    anim::AnimationService& animation = world.service<anim::AnimationService>();
    for (auto _ : state) {
        animation.sample();
    }
    state.counters["animators"] = static_cast<double>(animation.animatorCount());
}
BENCHMARK(BM_SampleTenIdleAnimators)->Unit(benchmark::kMicrosecond);

}  // namespace
