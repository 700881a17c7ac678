#include <string>

#include <benchmark/benchmark.h>

#include "app/items/cs_item_info.h"
#include "app/items/cs_pelmora_mode.h"
#include "app/placement/cs_camera_raycast.h"
#include "app/placement/cs_item_all_control_pos_catch.h"
#include "app/placement/cs_item_all_control_pos_manager.h"
#include "app/placement/register.h"
#include "bench/anchor.h"
#include "engine/core/layers.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/physics/collider.h"
#include "engine/render/camera.h"

// What the catch-and-put controller costs per frame while the player carries one item among
// 200 catchable items, against a frame of the same scene with nothing carried.
namespace {

using namespace pel::app;

struct Scene {
    pel::World world;
    CsItemAllControlPosManager* manager = nullptr;
    pel::Object* first = nullptr;

    Scene() {
        registerPlacementComponents();
        world.service<pel::input::Input>();
        pel::Object* eye = world.createObject("Main Camera");
        eye->setTag("MainCamera");
        eye->addComponent<pel::render::Camera>()->setNearClipPlane(0.01f);
        auto* ray = world.createObject("CameraRaycast")->addComponent<CsCameraRaycast>();
        manager =
            world.createObject("ItemAllPosManager")->addComponent<CsItemAllControlPosManager>();
        manager->CameraRaycast = ray->selfRef<CsCameraRaycast>();
        ray->ItemAllPosManager = manager->selfRef<CsHoldItemQuery>();
        pel::Object* root = world.createObject("RootPelmoraWorld");
        manager->RootPelmoraWorld = root->selfRef();
        manager->PutMarkerParent = world.createObject("PutMarkerParent")->selfRef();
        const int layer = *pel::layers::fromName("LayerMaskModel");
        for (int i = 0; i < 200; ++i) {
            pel::Object* o = world.createObject("Item" + std::to_string(i), root);
            o->setActive(false);
            o->setTag("ModelRoot");
            // The first stands under the reticle, the others in a grid around it.
            o->transform().setPosition(i == 0
                                           ? pel::Vec3(0, 0, 0.5f)
                                           : pel::Vec3(static_cast<float>(i % 20) * 0.2f - 2,
                                                       static_cast<float>(i / 20) * 0.2f - 1, 3));
            pel::Object* body = world.createObject("Body", o);
            body->setLayer(layer);
            body->addComponent<pel::physics::BoxCollider>()->setSize(pel::Vec3(0.1f));
            o->addComponent<CsItemInfo>()->ModelType = CsItemInfo::ORNAMENT;
            world.createObject("PlayerHoldPos", o);
            o->addComponent<CsPelmoraMode>();
            manager->SetupItem(*o);
            o->setActive(true);
            if (i == 0) {
                first = o;
            }
        }
        world.runFrames(2);
    }
};

// Anchor: a frame of the 200-item scene with nothing carried.
void BM_Frame200ItemsIdle(benchmark::State& state) {
    Scene scene;
    const pel::bench::SpeedMeter meter;
    for (auto _ : state) {
        scene.world.runFrames(1);
    }
    pel::bench::recordAnchor("idle", meter.bytesPerSecond(state, 1));
}
BENCHMARK(BM_Frame200ItemsIdle);

// A frame of the same scene with one item held in the hand, the finger on the screen.
void BM_Frame200ItemsCarrying(benchmark::State& state) {
    Scene scene;
    auto& input = scene.world.service<pel::input::Input>();
    input.pointerDown(1, input.screenSize() * 0.5f);
    auto* c = scene.first->getComponent<CsItemAllControlPosCatch>();
    for (int i = 0; i < 200 && !c->isProgressCatchHold(); ++i) {
        scene.world.runFrames(1);
    }
    scene.world.runFrames(2);
    if (scene.manager->mProgress != 3) {
        state.SkipWithError("the item was not caught");
        return;
    }
    const pel::bench::SpeedMeter meter;
    for (auto _ : state) {
        scene.world.runFrames(1);
    }
    pel::bench::reportAgainst(state, "idle", meter.bytesPerSecond(state, 1));
}
BENCHMARK(BM_Frame200ItemsCarrying);

}  // namespace
