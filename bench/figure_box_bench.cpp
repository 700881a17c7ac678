#include <algorithm>
#include <chrono>
#include <filesystem>

#include <benchmark/benchmark.h>

#include "app/app.h"
#include "app/content/asset_bundle_manager.h"
#include "app/items/cs_item_info.h"
#include "app/placement/cs_mode_figure_control.h"
#include "app/placement/cs_pelmora_box.h"
#include "bench/anchor.h"
#include "engine/core/world.h"
#include "engine/platform/platform.h"

// Opening a sample figure box whose content is loaded (as after its download): from the tap to
// its figure standing in front of the box, all variants built on the way.
namespace {

using pel::app::AssetBundleManager;
using pel::app::CsItemInfo;
using pel::app::CsModeFigureControlAppear;
using pel::app::CsModelInfo;
using pel::app::CsPelmoraBox;

const std::filesystem::path kBox = std::filesystem::path(PELMORAS_CONTENT_DIR) /
                                   "apps/pelmoras/assetbundles_ver1.2.0/android/item/item_00102";

struct Scene {
    Scene() {
        pel::app::registerAppComponents();
        AssetBundleManager::of(world).Initialize("https://127.0.0.1:1/apps/pelmoras/", 1);
        ok = world.service<pel::Platform>().bundles().loadFromFile(kBox).ok();
        opener = world.createObject("PelmoraBox")->addComponent<CsPelmoraBox>();
        world.runFrames(1);
    }
    // A put-down box from the bundle's template.
    pel::Object* box() {
        auto templ = AssetBundleManager::of(world).GetTemplate("item_00102", "Model");
        if (templ == nullptr) {
            return nullptr;
        }
        pel::Object* b = world.instantiate(*templ);
        b->getComponent<CsItemInfo>()->SetFirstPut(true);
        return b;
    }
    pel::World world;
    bool ok = false;
    CsPelmoraBox* opener = nullptr;
};

Scene& scene() {
    static Scene s;
    return s;
}

// The frames an opening takes on the simulated clock.
constexpr int kOpeningFrames = 64;

// Anchor: the same scene with a closed box, running as many frames.
void BM_ClosedBoxFrames(benchmark::State& state) {
    Scene& s = scene();
    pel::Object* b = s.ok ? s.box() : nullptr;
    if (b == nullptr) {
        state.SkipWithError("sample figure box not built");
        return;
    }
    pel::bench::SpeedMeter meter;
    for (auto _ : state) {
        s.world.runFrames(kOpeningFrames);
    }
    pel::bench::recordAnchor("closed_box_frames", meter.bytesPerSecond(state, 1));
    b->destroy();
    s.world.runFrames(1);
}
BENCHMARK(BM_ClosedBoxFrames)->Unit(benchmark::kMillisecond);

// Tap to standing outside; counters: the slowest frame's logic and the frames it took.
void BM_TapToFigureOutside(benchmark::State& state) {
    Scene& s = scene();
    if (!s.ok) {
        state.SkipWithError("sample figure box not built");
        return;
    }
    double slowest = 0;
    int frames = 0;
    pel::bench::SpeedMeter meter;
    for (auto _ : state) {
        pel::Object* b = s.box();
        auto* info = b->getComponent<CsModelInfo>();
        s.opener->OpenBox(b->find("BoxCollider"));
        frames = 0;
        for (; frames < 10 * kOpeningFrames; ++frames) {
            const auto start = std::chrono::steady_clock::now();
            s.world.runFrame(s.world.frameStep());
            slowest = std::max(slowest, std::chrono::duration<double, std::milli>(
                                            std::chrono::steady_clock::now() - start)
                                            .count());
            pel::Object* figure = info->SelectObjModel();
            auto* appear =
                figure != nullptr ? figure->getComponent<CsModeFigureControlAppear>() : nullptr;
            if (!info->IsLoading() && appear != nullptr && appear->isProgressAPPEAR()) {
                break;
            }
        }
        state.PauseTiming();
        // Padded to the anchor's frame count, so the ratio compares equal simulated time.
        s.world.runFrames(std::max(0, kOpeningFrames - frames - 1));
        b->destroy();
        s.world.runFrames(1);
        state.ResumeTiming();
    }
    state.counters["max_frame_ms"] = slowest;
    state.counters["frames"] = frames + 1;
    pel::bench::reportAgainst(state, "closed_box_frames", meter.bytesPerSecond(state, 1));
}
BENCHMARK(BM_TapToFigureOutside)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
