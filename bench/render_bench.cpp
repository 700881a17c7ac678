// Frame times of the renderer, offscreen (run under xvfb-run without a display): 20 skinned
// figures and a canvas of Japanese labels and images at 1280 x 720; and what collecting a scene
// costs a frame, 2,000 objects of which 20 render, against the 20 alone and a loop over 2,000
// objects.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numeric>
#include <string>

#include "engine/core/world.h"
#include "engine/device/device.h"
#include "engine/render/camera.h"
#include "engine/render/mesh.h"
#include "engine/render/register.h"
#include "engine/render/render_system.h"
#include "engine/render/renderers.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/register.h"

namespace {

using namespace pel;

constexpr int kRings = 80;
constexpr int kSegments = 64;
constexpr int kBones = 4;
constexpr int kShapes = 8;

// A standing body of revolution, 1.6 units tall: 5 120 vertices, 10 000 triangles, four bones
// up its height and eight blend shapes that each swell one band.
std::shared_ptr<const render::Mesh> figureMesh() {
    render::Mesh mesh;
    mesh.name = "Figure";
    render::SubMesh sub;
    for (int r = 0; r < kRings; ++r) {
        const float t = static_cast<float>(r) / (kRings - 1);
        const float radius = 0.12f + 0.08f * std::sin(t * kPi * 3);
        for (int s = 0; s < kSegments; ++s) {
            const float a = 2 * kPi * static_cast<float>(s) / kSegments;
            mesh.positions.push_back({radius * std::cos(a), 1.6f * t, radius * std::sin(a)});
            mesh.normals.push_back({std::cos(a), 0, std::sin(a)});
            mesh.uvs.push_back({static_cast<float>(s) / kSegments, t});
            const auto bone =
                static_cast<std::uint16_t>(std::min(kBones - 1, static_cast<int>(t * kBones)));
            mesh.boneIndices.push_back({bone, 0, 0, 0});
            mesh.boneWeights.push_back({1, 0, 0, 0});
        }
    }
    for (int r = 0; r + 1 < kRings; ++r) {
        for (int s = 0; s < kSegments; ++s) {
            const auto a = static_cast<std::uint32_t>(r * kSegments + s);
            const auto b = static_cast<std::uint32_t>(r * kSegments + (s + 1) % kSegments);
            const auto c = b + kSegments;
            const auto d = a + kSegments;
            sub.indices.insert(sub.indices.end(), {a, d, c, a, c, b});
        }
    }
    mesh.subMeshes.push_back(std::move(sub));
    for (int b = 0; b < kBones; ++b) {
        mesh.bindPoses.push_back(
            glm::inverse(composeTrs({0, 0.4f * b, 0}, kIdentityRotation, Vec3{1})));
    }
    for (int k = 0; k < kShapes; ++k) {
        render::BlendShape shape;
        shape.name = "Swell" + std::to_string(k);
        shape.deltaPositions.resize(mesh.positions.size(), Vec3{0});
        for (std::size_t v = 0; v < mesh.positions.size(); ++v) {
            const int ring = static_cast<int>(v) / kSegments;
            if (ring * kShapes / kRings == k) {
                const Vec3 p = mesh.positions[v];
                shape.deltaPositions[v] = Vec3{p.x, 0, p.z} * 0.5f;
            }
        }
        mesh.blendShapes.push_back(std::move(shape));
    }
    return std::make_shared<const render::Mesh>(std::move(mesh));
}

struct FigureScene {
    World world;
    std::vector<Object*> bones;
    std::vector<render::SkinnedMeshRenderer*> figures;

    FigureScene() {
        render::registerRenderComponents();
        world.service<Device>().setScreenSize({1280, 720});
        Object* eye = world.createObject("Main Camera");
        eye->setTag("MainCamera");
        eye->transform().setPosition({0, 1.2f, -6});
        eye->transform().setEulerAngles({8, 0, 0});
        eye->addComponent<render::Camera>();
        Object* sun = world.createObject("Sun");
        sun->transform().setEulerAngles({40, 30, 0});
        sun->addComponent<render::Light>();
        auto mesh = figureMesh();
        auto material = render::Material::create("Toon", "Figure");
        material->setColor("_Color", {0.95f, 0.8f, 0.7f, 1});
        for (int i = 0; i < 20; ++i) {
            Object* root = world.createObject("Figure" + std::to_string(i));
            root->transform().setPosition({-3.6f + 0.8f * (i % 10), 0, 1.5f * (i / 10)});
            std::vector<Ref<Object>> chain;
            Object* parent = root;
            for (int b = 0; b < kBones; ++b) {
                Object* bone = world.createObject("Bone" + std::to_string(b), parent);
                bone->transform().setLocalPosition({0, b == 0 ? 0.0f : 0.4f, 0});
                chain.emplace_back(bone);
                bones.push_back(bone);
                parent = bone;
            }
            auto* renderer = root->addComponent<render::SkinnedMeshRenderer>();
            renderer->setMesh(mesh);
            renderer->setSharedMaterial(material);
            renderer->setBones(std::move(chain));
            figures.push_back(renderer);
        }
    }

    // Sways the bones and sets `activeShapes` blend shapes, so every frame has new poses.
    void animate(float time, int activeShapes) {
        for (std::size_t i = 0; i < bones.size(); ++i) {
            bones[i]->transform().setLocalEulerAngles(
                {0, 0, 12 * std::sin(time * 2 + static_cast<float>(i))});
        }
        for (render::SkinnedMeshRenderer* r : figures) {
            for (int k = 0; k < kShapes; ++k) {
                r->setBlendShapeWeight(k, k < activeShapes ? 50 + 50 * std::sin(time + k) : 0);
            }
        }
    }
};

void runFigures(benchmark::State& state, int activeShapes) {
    FigureScene scene;
    if (auto started = scene.world.service<render::RenderSystem>().startOffscreen(); !started) {
        state.SkipWithError(started.error().message.c_str());
        return;
    }
    float time = 0;
    scene.animate(time, activeShapes);
    scene.world.runFrame(1.0f / 60);  // uploads made once
    for (auto _ : state) {
        time += 1.0f / 60;
        scene.animate(time, activeShapes);
        scene.world.runFrame(1.0f / 60);
    }
}

// Two blend shapes at a time on each figure: morphing on the GPU.
void BM_TwentySkinnedFigures(benchmark::State& state) {
    runFigures(state, 2);
}
BENCHMARK(BM_TwentySkinnedFigures)->Unit(benchmark::kMillisecond)->UseRealTime();

// Six at a time: more than the GPU blends, so positions are blended on the CPU.
void BM_TwentySkinnedFiguresCpuMorph(benchmark::State& state) {
    runFigures(state, 6);
}
BENCHMARK(BM_TwentySkinnedFiguresCpuMorph)->Unit(benchmark::kMillisecond)->UseRealTime();

// A title-like screen: a full-screen background, 12 buttons and 24 Japanese labels.
void BM_JapaneseCanvas(benchmark::State& state) {
    World world;
    ui::registerUiComponents();
    world.service<Device>().setScreenSize({1280, 720});
    world.createObject("Camera")->addComponent<render::Camera>();
    Object* canvas = world.createObject("Canvas");
    canvas->addComponent<ui::Canvas>();
    auto element = [&](const std::string& name, Vec2 corner, Vec2 size) {
        Object* o = world.createObject(name, canvas);
        ui::RectTransform& r = ui::rectTransformOf(*o);
        r.setAnchors(Vec2{0}, Vec2{0});
        r.setPivot(Vec2{0});
        r.setSizeDelta(size);
        r.setAnchoredPosition(corner);
        return o;
    };
    element("Background", {0, 0}, {1280, 720})
        ->addComponent<ui::Image>()
        ->setColor({1, 0.9f, 0.93f, 1});
    std::vector<ui::Text*> labels;
    for (int i = 0; i < 24; ++i) {
        const Vec2 corner{40.0f + 400 * (i % 3), 40.0f + 80 * (i / 3)};
        if (i % 2 == 0) {
            element("Button" + std::to_string(i), corner, {360, 60})
                ->addComponent<ui::Image>()
                ->setColor({0.95f, 0.55f, 0.7f, 1});
        }
        auto* text =
            element("Label" + std::to_string(i), corner, {360, 60})->addComponent<ui::Text>();
        text->setFontSize(28);
        text->setAlignment(ui::TextAnchor::MiddleCenter);
        labels.push_back(text);
    }
    if (auto started = world.service<render::RenderSystem>().startOffscreen(); !started) {
        state.SkipWithError(started.error().message.c_str());
        return;
    }
    int frame = 0;
    for (auto _ : state) {
        // Changing texts, as counters and messages do.
        for (std::size_t i = 0; i < labels.size(); ++i) {
            labels[i]->setText("スタート画面 " +
                               std::to_string((frame + static_cast<int>(i)) % 100) + " 番");
        }
        world.runFrame(1.0f / 60);
        ++frame;
    }
}
BENCHMARK(BM_JapaneseCanvas)->Unit(benchmark::kMillisecond)->UseRealTime();

// A component that takes part in no frame phase, as most of a scene's components.
class Idle : public Component {};

constexpr int kSceneObjects = 2000;
constexpr int kDrawn = 20;

// One camera, one light and 20 small quads on a tiny screen, so that the picture costs little;
// with `idle` the rest of 2,000 objects, 100 roots of 20 objects each carrying an idle component.
struct CollectScene {
    World world;
    std::vector<Object*> idle;

    explicit CollectScene(bool withIdle) {
        render::registerRenderComponents();
        world.service<Device>().setScreenSize({64, 48});
        Object* eye = world.createObject("Main Camera");
        eye->setTag("MainCamera");
        eye->transform().setPosition({0, 0, -10});
        eye->addComponent<render::Camera>();
        world.createObject("Sun")->addComponent<render::Light>();
        auto quad = std::make_shared<const render::Mesh>(render::makeQuad({0.5f, 0.5f}));
        auto material = render::Material::create("Unlit/Color", "Quad");
        for (int i = 0; i < kDrawn; ++i) {
            Object* o = world.createObject("Quad" + std::to_string(i));
            o->transform().setPosition({-5.0f + 0.5f * static_cast<float>(i), 0, 0});
            auto* r = o->addComponent<render::MeshRenderer>();
            r->setMesh(quad);
            r->setSharedMaterial(material);
        }
        if (!withIdle) {
            return;
        }
        const int rest = kSceneObjects - kDrawn - 2;
        for (int i = 0; i < rest; ++i) {
            Object* parent = i % 20 == 0 ? nullptr : idle[static_cast<std::size_t>(i - i % 20)];
            Object* o = world.createObject("Idle" + std::to_string(i), parent);
            o->addComponent<Idle>();
            idle.push_back(o);
        }
    }
};

void runCollect(benchmark::State& state, bool withIdle) {
    CollectScene scene(withIdle);
    if (auto started = scene.world.service<render::RenderSystem>().startOffscreen(); !started) {
        state.SkipWithError(started.error().message.c_str());
        return;
    }
    scene.world.runFrame(1.0f / 60);
    for (auto _ : state) {
        scene.world.runFrame(1.0f / 60);
    }
}

// The 20 renderers alone: the anchor for the frame below.
void BM_TwentyQuadsAlone(benchmark::State& state) {
    runCollect(state, false);
}
BENCHMARK(BM_TwentyQuadsAlone)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same 20 among 1,980 idle objects: what the frame pays beyond the anchor is the collection.
void BM_TwentyQuadsAmongTwoThousand(benchmark::State& state) {
    runCollect(state, true);
}
BENCHMARK(BM_TwentyQuadsAmongTwoThousand)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The main camera looked up in the 2,000-object scene (lines and world-space canvases ask).
void BM_MainCameraAmongTwoThousand(benchmark::State& state) {
    CollectScene scene(true);
    for (auto _ : state) {
        benchmark::DoNotOptimize(render::Camera::main(scene.world));
    }
}
BENCHMARK(BM_MainCameraAmongTwoThousand)->Unit(benchmark::kMicrosecond);

// A second anchor: one pass over the 2,000 objects' layers.
void BM_LoopOverTwoThousandObjects(benchmark::State& state) {
    CollectScene scene(true);
    std::vector<Object*> objects = scene.idle;
    for (Object* root : scene.world.roots()) {
        objects.push_back(root);
    }
    objects.resize(kSceneObjects, objects.front());
    for (auto _ : state) {
        int sum = std::accumulate(objects.begin(), objects.end(), 0,
                                  [](int total, const Object* o) { return total + o->layer(); });
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_LoopOverTwoThousandObjects)->Unit(benchmark::kMicrosecond);

}  // namespace
