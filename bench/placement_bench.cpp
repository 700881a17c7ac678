#include <filesystem>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/app.h"
#include "app/content/asset_bundle_manager.h"
#include "app/placement/cs_ar_setup.h"
#include "app/placement/cs_camera_raycast.h"
#include "app/placement/cs_system_item_model.h"
#include "bench/anchor.h"
#include "engine/ar/ar_service.h"
#include "engine/ar/environment.h"
#include "engine/core/layers.h"
#include "engine/core/object.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics.h"
#include "engine/platform/platform.h"
#include "engine/render/camera.h"

namespace {

using pel::Vec3;
namespace physics = pel::physics;

// 200 items on a 2 m × 1 m floor patch, each a "ModelRoot" with a body box, a head sphere and a
// base capsule on the item-model layer, on a floor plane; the camera looks along the floor
// through one row of ten items, so the ray meets twenty colliders.
struct ItemRoom {
    ItemRoom() {
        pel::Object* eye = world.createObject("Main Camera");
        eye->setTag("MainCamera");
        eye->addComponent<pel::render::Camera>();
        eye->transform().setPosition({0, 0.02f, -0.5f});
        eye->transform().lookAt({0, 0.02f, 5});
        ray = world.createObject("CameraRaycast")->addComponent<pel::app::CsCameraRaycast>();
        const int modelLayer = *pel::layers::fromName("LayerMaskModel");
        for (int i = 0; i < 200; ++i) {
            pel::Object* root = world.createObject("Item");
            root->setTag("ModelRoot");
            root->transform().setPosition({-1.0f + 0.1f * (i % 20), 0, 0.1f * (i / 20)});
            pel::Object* body = world.createObject("Body", root);
            body->setLayer(modelLayer);
            auto* box = body->addComponent<physics::BoxCollider>();
            box->setSize({0.06f, 0.12f, 0.06f});
            box->setCenter({0, 0.06f, 0});
            pel::Object* head = world.createObject("Head", root);
            head->setLayer(modelLayer);
            auto* sphere = head->addComponent<physics::SphereCollider>();
            sphere->setRadius(0.035f);
            head->transform().setLocalPosition({0, 0.15f, 0});
            pel::Object* base = world.createObject("Base", root);
            base->setLayer(modelLayer);
            auto* capsule = base->addComponent<physics::CapsuleCollider>();
            capsule->setRadius(0.03f);
            capsule->setHeight(0.1f);
            capsule->setDirection(0);
        }
        pel::Object* floor = world.createObject("ARPlane 1");
        floor->setTag("ARPlane");
        (void)floor->addComponent<physics::MeshCollider>()->setPolygon(
            {{-3, 0, -3}, {3, 0, -3}, {3, 0, 3}, {-3, 0, 3}});
        world.runFrame(world.frameStep());
    }

    pel::World world;
    pel::app::CsCameraRaycast* ray = nullptr;
};

// The anchor: the bare physics query the centre ray is made of (every hit, sorted).
void BM_PhysicsRaycastAll200Items(benchmark::State& state) {
    ItemRoom room;
    auto& physics = room.world.service<physics::Physics>();
    const auto* camera = pel::render::Camera::main(room.world);
    const pel::Ray ray = pel::viewportPointToRay(camera->view(), {0.5f, 0.5f});
    std::vector<physics::RaycastHit> hits;
    pel::bench::SpeedMeter meter;
    for (auto _ : state) {
        physics.raycastAll(ray, physics::kUnlimited, pel::layers::kEverything, hits);
        benchmark::DoNotOptimize(hits.data());
    }
    state.counters["hits"] = static_cast<double>(hits.size());
    pel::bench::recordAnchor("raycastAll", meter.bytesPerSecond(state, 1));
}
// Warmed up: it runs first, while the machine may still be settling.
BENCHMARK(BM_PhysicsRaycastAll200Items)->MinWarmUpTime(0.5);

// One frame's centre ray: cast, filter, sort, then the queries a frame asks most.
void BM_CentreRay200Items(benchmark::State& state) {
    ItemRoom room;
    pel::bench::SpeedMeter meter;
    for (auto _ : state) {
        room.ray->Cast();
        benchmark::DoNotOptimize(room.ray->GetNearHitObject());
        benchmark::DoNotOptimize(room.ray->isAllHitARKitPlane());
    }
    state.counters["hits"] = static_cast<double>(room.ray->GetAllHit().size());
    const double perSecond = meter.bytesPerSecond(state, 1);
    state.counters["ms_per_cast"] = perSecond > 0 ? 1000.0 / perSecond : 0;
    pel::bench::reportAgainst(state, "raycastAll", perSecond);
}
BENCHMARK(BM_CentreRay200Items);

// The catch query on the item-model layer.
void BM_CatchQuery200Items(benchmark::State& state) {
    ItemRoom room;
    pel::bench::SpeedMeter meter;
    for (auto _ : state) {
        benchmark::DoNotOptimize(room.ray->GetHitObjectItemModel());
    }
    pel::bench::reportAgainst(state, "raycastAll", meter.bytesPerSecond(state, 1));
}
BENCHMARK(BM_CatchQuery200Items);

// The shipped "Main" scene on the simulated room, headless, looking at the floor; with the
// built-in items' bundle loaded, the items get their looks and the world is put down.
class MainScene {
public:
    explicit MainScene(bool withSystemItems) {
        pel::app::registerAppComponents();
        auto& service = world.service<pel::ar::ArService>();
        auto room = pel::ar::loadEnvironmentFile(std::filesystem::path(PELMORAS_SOURCE_DIR) /
                                                 "data/ar/room.json");
        if (!room) {
            return;
        }
        if (withSystemItems) {
            pel::app::AssetBundleManager::of(world).Initialize("https://127.0.0.1:1/apps/pelmoras/",
                                                               1);
            // The items' looks, and the fixed figure box's figure.
            for (const char* name : {"item_system", "item_00101"}) {
                const auto bundle = std::filesystem::path(PELMORAS_CONTENT_DIR) /
                                    "apps/pelmoras/assetbundles_ver1.2.0/android/item" / name;
                if (!world.service<pel::Platform>().bundles().loadFromFile(bundle).ok()) {
                    return;
                }
            }
        }
        world.setSceneFolder(std::filesystem::path(PELMORAS_SOURCE_DIR) / "data/scenes");
        if (!world.loadSceneNow("Main")) {
            return;
        }
        service.setEnvironment(*room);
        service.setSupport(pel::ar::ArSupport::Ready, 0);
        (void)service.checkAvailability();
        service.setCameraPose(pel::ar::CameraPose::fromAngles({0, 1.4f, 0}, 35, -15, 0));
        world.runSeconds(3);
        if (withSystemItems) {
            // A tap puts the world down on the floor under the marker.
            auto& input = world.service<pel::input::Input>();
            input.pointerDown(1, {360, 640});
            world.runSeconds(0.02f);
            input.pointerUp(1, {360, 640});
            world.runSeconds(2);
            const auto* put =
                world.findObject("RootPelmoraWorld")->getComponent<pel::app::CsInitPut>();
            ready = put != nullptr && put->IsProgressEnd() && systemItemsReady();
        } else {
            ready = true;
        }
    }

    pel::World world;
    bool ready = false;

private:
    bool systemItemsReady() {
        int count = 0;
        for (pel::app::CsSystemItemModel* model :
             world.findObject("RootPelmoraWorld")
                 ->getComponentsInChildren<pel::app::CsSystemItemModel>()) {
            if (!model->isModelReady()) {
                return false;
            }
            ++count;
        }
        return count > 0;
    }
};

void runMainFrames(benchmark::State& state, bool withSystemItems) {
    MainScene scene(withSystemItems);
    if (!scene.ready) {
        state.SkipWithError("the room, the Main scene or the built-in items cannot be set up");
        return;
    }
    pel::bench::SpeedMeter meter;
    for (auto _ : state) {
        scene.world.runFrame(scene.world.frameStep());
    }
    const double perSecond = meter.bytesPerSecond(state, 1);
    state.counters["ms_per_frame"] = perSecond > 0 ? 1000.0 / perSecond : 0;
    pel::bench::reportAgainst(state, "raycastAll", perSecond);
}

// A whole frame of the shipped "Main" scene while it looks for the floor: AR tracking, plane
// and feature-point updates, centre ray, reticle, marker, light.
void BM_MainSceneFrame(benchmark::State& state) {
    runMainFrames(state, false);
}
BENCHMARK(BM_MainSceneFrame);

// A frame of the placed world with the built-in items (item box with its two pages, wire net,
// destroy box, still camera, figure box) standing still.
void BM_MainSceneFrameWithSystemItems(benchmark::State& state) {
    runMainFrames(state, true);
}
BENCHMARK(BM_MainSceneFrameWithSystemItems);

}  // namespace
