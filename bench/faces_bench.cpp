#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/app.h"
#include "app/items/cs_pelmora_mode.h"
#include "app/posing/cs_facial_guide.h"
#include "app/posing/cs_faicial_blend_shape_control.h"
#include "app/posing/cs_pose_mode.h"
#include "bench/anchor.h"
#include "engine/ar/ar_service.h"
#include "engine/ar/environment.h"
#include "engine/assets/bundle.h"
#include "engine/assets/bundle_assets.h"
#include "engine/core/log.h"
#include "engine/core/object_format.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/platform/platform.h"

namespace {

// The pose studio with the second sample figure (two facial types) in facial mode.
struct FacialScene {
    FacialScene() {
        pel::app::registerAppComponents();
        auto& ar = world.service<pel::ar::ArService>();
        auto room = pel::ar::loadEnvironmentFile(std::filesystem::path(PELMORAS_SOURCE_DIR) /
                                                 "data/ar/room.json");
        if (room) {
            ar.setEnvironment(*room);
        }
        ar.setSupport(pel::ar::ArSupport::Ready, 0);
        (void)ar.checkAvailability();
        world.setSceneFolder(std::filesystem::path(PELMORAS_SOURCE_DIR) / "data/scenes");
        world.loadSceneNow("PoseStudio");
        auto bundle = pel::assets::Bundle::fromFile(
            std::filesystem::path(PELMORAS_CONTENT_DIR) /
            "apps/pelmoras/assetbundles_ver1.2.0/android/item/item_00102");
        if (!bundle || !world.service<pel::Platform>().bundles().add(*bundle)) {
            std::fprintf(stderr, "the sample content is not built\n");
            std::abort();
        }
        auto source = bundle->asset("Figure02A_Template", pel::assets::AssetKind::Template);
        auto scope = world.service<pel::assets::BundleAssets>().scope(*bundle);
        auto tree = pel::loadTemplate(world, source->text(), &scope);
        figure = world.adopt(std::move(*tree));
        figure->addComponent<pel::app::CsPelmoraMode>();
        world.runFrames(2);
        (void)pel::app::SetFigureMode(*figure, pel::app::CsPelmoraMode::FACIAL);
        facial =
            figure->findChild("FacialGuideManager")->getComponent<pel::app::CsFacialGuideManager>();
        // The first type's mark holders end with the mouth's.
        mouth = facial->FacialGroup.front()
                    .mGuide.back()
                    ->child(0)
                    ->getComponent<pel::app::CsFaicialBlendShapeControl>();
        world.runFrames(1);
    }

    pel::World world;
    pel::Object* figure = nullptr;
    pel::app::CsFacialGuideManager* facial = nullptr;
    pel::app::CsFaicialBlendShapeControl* mouth = nullptr;
};

FacialScene& scene() {
    static FacialScene* s = [] {
        pel::log::setConsoleLevel(pel::log::Level::Error);
        return new FacialScene();
    }();
    return *s;
}

// Anchor: one frame of the studio's logic with the figure in facial mode, its marks out and
// nothing touched: the budget the facial work below shares.
void BM_FacialModeFrame(benchmark::State& state) {
    FacialScene& s = scene();
    pel::bench::SpeedMeter meter;
    for (auto _ : state) {
        s.world.runFrame(s.world.frameStep());
    }
    pel::bench::recordAnchor("facial_frame", meter.bytesPerSecond(state, 1));
}
BENCHMARK(BM_FacialModeFrame)->Unit(benchmark::kMicrosecond);

// One step of the mouth mark's weight, as a finger held on the value image makes every frame
// once it repeats: the touch reading, the face's weight and its copy to the outline.
void BM_MarkWeightWithTargets(benchmark::State& state) {
    FacialScene& s = scene();
    auto& input = s.world.service<pel::input::Input>();
    const pel::Vec2 right{input.screenSize().x * 0.8f, input.screenSize().y * 0.5f};
    input.pointerDown(0, right);
    // Held past the slow repeat: from here on every call steps.
    s.world.runSeconds(2);
    pel::bench::SpeedMeter meter;
    for (auto _ : state) {
        s.mouth->AddBlendShapeValue();
        benchmark::DoNotOptimize(s.mouth->GetBlendShapeValueNow());
    }
    input.pointerUp(0, right);
    s.world.runFrames(1);
    pel::bench::reportAgainst(state, "facial_frame", meter.bytesPerSecond(state, 1));
}
BENCHMARK(BM_MarkWeightWithTargets)->Unit(benchmark::kMicrosecond);

// A full facial-type switch: the faces and marks of one type off, the next one's on, the
// label written.
void BM_FacialTypeSwitch(benchmark::State& state) {
    FacialScene& s = scene();
    pel::bench::SpeedMeter meter;
    for (auto _ : state) {
        s.facial->GuideNextOn();
    }
    pel::bench::reportAgainst(state, "facial_frame", meter.bytesPerSecond(state, 1));
}
BENCHMARK(BM_FacialTypeSwitch)->Unit(benchmark::kMicrosecond);

}  // namespace
