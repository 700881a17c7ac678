#include <vector>

#include <benchmark/benchmark.h>

#include "app/items/cs_auto_destroy_materials.h"
#include "app/items/cs_item_info.h"
#include "app/items/cs_pelmora_mode.h"
#include "app/items/register.h"
#include "app/placement/cs_mode_figure_control.h"
#include "app/placement/register.h"
#include "engine/core/world.h"

// What items cost: made, scaled to a collector scale and destroyed; and standing idle.
namespace {

using pel::app::CsItemInfo;

void registerTypes() {
    pel::app::registerItemComponents();
    pel::app::registerPlacementComponents();
}

// The trees an item box page makes: root, hold point and body.
pel::Object* plainItem(pel::World& world) {
    pel::Object* root = world.createObject("Item");
    root->setTag("ModelRoot");
    world.createObject("PlayerHoldPos", root);
    world.createObject("Body", root);
    return root;
}

// The same tree carrying the item's record and what its creator attaches.
pel::Object* item(pel::World& world) {
    pel::Object* root = plainItem(world);
    auto* info = root->addComponent<CsItemInfo>();
    info->ModelType = CsItemInfo::ORNAMENT;
    root->addComponent<pel::app::CsAutoDestroyMaterials>();
    root->addComponent<pel::app::CsPelmoraMode>();
    auto* scale = root->addComponent<pel::app::CsModeFigureControlScaSize>();
    scale->SetSize1(info->gSize1());
    root->transform().setLocalScale(info->gSizeMyBox());
    return root;
}

// Anchor: the same trees without components, made and destroyed over the same frames.
void BM_PlainTrees200(benchmark::State& state) {
    pel::World world;
    std::vector<pel::Object*> items(200);
    for (auto _ : state) {
        for (auto& o : items) {
            o = plainItem(world);
        }
        world.runFrames(64);
        for (pel::Object* o : items) {
            o->destroy();
        }
        world.runFrames(1);
    }
    state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(BM_PlainTrees200)->Unit(benchmark::kMillisecond);

// 200 items made, scaled 1/box to 1/1 over one second (64 frames) and destroyed.
void BM_CreateScaleDestroy200(benchmark::State& state) {
    registerTypes();
    pel::World world;
    std::vector<pel::Object*> items(200);
    for (auto _ : state) {
        for (auto& o : items) {
            o = item(world);
            o->getComponent<pel::app::CsModeFigureControlScaSize>()->useSize1();
        }
        world.runFrames(64);
        for (pel::Object* o : items) {
            o->getComponent<CsItemInfo>()->DestroyHierarchy();
        }
        world.runFrames(1);
    }
    state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(BM_CreateScaleDestroy200)->Unit(benchmark::kMillisecond);

// Anchor: a frame of a world holding only the 50 bare trees.
void BM_FrameWith50PlainTrees(benchmark::State& state) {
    pel::World world;
    for (int i = 0; i < 50; ++i) {
        plainItem(world);
    }
    world.runFrames(2);
    for (auto _ : state) {
        world.runFrames(1);
    }
}
BENCHMARK(BM_FrameWith50PlainTrees);

// A frame of a world with 50 items standing after their scale change: nothing of theirs steps.
void BM_FrameWith50IdleItems(benchmark::State& state) {
    registerTypes();
    pel::World world;
    for (int i = 0; i < 50; ++i) {
        item(world)->getComponent<pel::app::CsModeFigureControlScaSize>()->useSize1();
    }
    world.runFrames(70);
    for (auto _ : state) {
        world.runFrames(1);
    }
}
BENCHMARK(BM_FrameWith50IdleItems);

}  // namespace
