// Photos, from the still camera's tap to the file in the gallery, and the PNG settings they use.
//   BM_Frame / BM_TapToFile: a photo against one rendered frame of the same scene at the same size
//     (the anchor); a ratio of 0.25 means the photo takes four frames' time.
//   BM_PhotoFrames: the logic of the tap's frame and of the slowest frame after it until the
//     gallery hears of the file (frames not drawn, as in a headless run; the Render hook, where
//     a headless frame waits for the GPU, is left out), against a plain frame's logic (the
//     anchor), also in milliseconds.
//   BM_EncodePng/PICTURE/SETTINGS: encoding speed and file size against libpng's defaults on the
//     same picture: a 720p UI frame, a 1080p frame of a figure, the same with camera noise.
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/app.h"
#include "app/capture/take_screen_shot.h"
#include "bench/anchor.h"
#include "engine/assets/bundle.h"
#include "engine/assets/bundle_assets.h"
#include "engine/assets/bundle_registry.h"
#include "engine/core/log.h"
#include "engine/core/object_format.h"
#include "engine/core/world.h"
#include "engine/device/device.h"
#include "engine/platform/platform.h"
#include "engine/render/camera.h"
#include "engine/render/capture.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/render_system.h"
#include "engine/render/renderers.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"

namespace pel {
namespace {

namespace fs = std::filesystem;

void registerOnce() {
    static const bool registered = [] {
        app::registerAppComponents();
        log::setConsoleLevel(log::Level::Warning);
        return true;
    }();
    (void)registered;
}

// ---- the scenes ----

// A figure of the sample content on a floor before two walls, lit from above, seen by the
// main camera; the gallery in a fresh temporary folder.
struct FigureScene {
    FigureScene(int w, int h) : width(w), height(h) {
        registerOnce();
        // Around the renderer's hook: what a frame spends drawing (or waiting for the GPU).
        world.addHook(FrameHook::Render, [this] { renderStart = Clock::now(); });
        render::connectRenderer(world, bundles);
        world.addHook(FrameHook::Render, [this] { renderTime += Clock::now() - renderStart; });
        folder = fs::temp_directory_path() / ("pelmoras-bench-photos-" + std::to_string(width));
        fs::remove_all(folder);
        world.service<Device>().setScreenSize(
            {static_cast<float>(width), static_cast<float>(height)});
        world.service<Device>().setGalleryFolder(folder);
        // Frames as the windowed program runs them: a headless run's pacing would count the
        // wait for the photo's worker as the frame's own time.
        PlatformSettings settings;
        settings.folders.dataDir = folder / "data";
        settings.paceFramesByBackgroundWork = false;
        if (auto configured = world.service<Platform>().configure(settings); !configured) {
            log::error("bench: {}", configured.error().message);
        }
        Object* eye = world.createObject("Main Camera");
        eye->setTag("MainCamera");
        eye->transform().setPosition({0.5f, 1.2f, -2.2f});
        eye->transform().lookAt({0, 0.8f, 0});
        auto* camera = eye->addComponent<render::Camera>();
        camera->setBackgroundColor({0.62f, 0.58f, 0.52f, 1});
        camera->setNearClipPlane(0.05f);
        Object* sun = world.createObject("Sun");
        sun->transform().setLocalEulerAngles({50, -30, 0});
        sun->addComponent<render::Light>();
        block("Floor", {0, -0.05f, 0}, {6, 0.1f, 6}, {0.64f, 0.56f, 0.48f, 1});
        block("Wall", {0, 1.5f, 1.5f}, {6, 3, 0.1f}, {0.82f, 0.76f, 0.64f, 1});
        block("Side", {-1.6f, 1.5f, 0}, {0.1f, 3, 6}, {0.42f, 0.40f, 0.38f, 1});
        placeFigure();
        taker = world.createObject("ScreenShot")->addComponent<app::TakeScreenShot>();
    }
    ~FigureScene() {
        std::error_code error;
        fs::remove_all(folder, error);
    }

    // Renders offscreen past the first frames' set-up; false (the run skipped) without a renderer.
    bool start(benchmark::State& state) {
        if (auto started = world.service<render::RenderSystem>().startOffscreen(); !started) {
            state.SkipWithError(started.error().message.c_str());
            return false;
        }
        world.runFrames(2);
        return true;
    }
    std::string anchorName(const char* what) const {
        return std::string(what) + "_" + std::to_string(width) + "x" + std::to_string(height);
    }

    void block(const std::string& name, Vec3 at, Vec3 size, Color colour) {
        Object* o = world.createObject(name);
        o->transform().setPosition(at);
        auto* r = o->addComponent<render::MeshRenderer>();
        r->setMesh(std::make_shared<const render::Mesh>(render::makeBox(size)));
        auto material = render::Material::create("Toon", name);
        material->setColor("_Color", colour);
        r->setSharedMaterial(material);
    }

    void placeFigure() {
        auto bundle = assets::Bundle::fromFile(PELMORAS_STAGE_DIR "/item_00101.plain");
        if (!bundle) {
            log::error("No figure to photograph: {}", bundle.error().message);
            return;
        }
        (void)bundles.add(*bundle);
        auto source = bundle->asset("Figure01A_Template", assets::AssetKind::Template);
        auto scope = world.service<assets::BundleAssets>().scope(*bundle);
        auto tree = source ? loadTemplate(world, source->text(), &scope)
                           : Result<std::shared_ptr<Object>>(Error{"no figure template"});
        if (!tree) {
            log::error("No figure to photograph: {}", tree.error().message);
            return;
        }
        Object* figure = world.adopt(*tree);
        figure->transform().setLocalEulerAngles({0, 200, 0});
    }

    // The frame's logic: its wall time without the Render hook, in milliseconds.
    template <class Work>
    double logicOf(Work work) {
        renderTime = {};
        const auto start = Clock::now();
        work();
        return std::chrono::duration<double, std::milli>(Clock::now() - start - renderTime).count();
    }

    using Clock = std::chrono::steady_clock;
    int width;
    int height;
    Clock::time_point renderStart;
    Clock::duration renderTime{};
    assets::BundleRegistry bundles;
    World world;
    fs::path folder;
    app::TakeScreenShot* taker = nullptr;
};

// ---- pictures to encode ----

Object* uiBox(World& world, Object* parent, Vec2 corner, Vec2 size, Color colour) {
    Object* o = world.createObject("Box", parent);
    ui::RectTransform& rect = ui::rectTransformOf(*o);
    rect.setAnchors(Vec2{0}, Vec2{0});
    rect.setPivot(Vec2{0});
    rect.setSizeDelta(size);
    rect.setAnchoredPosition(corner);
    o->addComponent<ui::Image>()->setColor(colour);
    return o;
}

void uiText(World& world, Object* parent, Vec2 corner, Vec2 size, int fontSize,
            const std::string& text) {
    Object* o = world.createObject("Text", parent);
    ui::RectTransform& rect = ui::rectTransformOf(*o);
    rect.setAnchors(Vec2{0}, Vec2{0});
    rect.setPivot(Vec2{0});
    rect.setSizeDelta(size);
    rect.setAnchoredPosition(corner);
    auto* label = o->addComponent<ui::Text>();
    label->setFontSize(fontSize);
    label->setColor({0.15f, 0.15f, 0.2f, 1});
    label->setText(text);
}

std::optional<render::Image> drawnFrame(World& world) {
    std::optional<render::Image> picture;
    world.service<render::RenderSystem>().readNextFrame([&](Result<render::Image> image) {
        if (image) {
            picture = std::move(*image);
        }
    });
    world.runFrame(world.frameStep());
    return picture;
}

// A 1280 x 720 screen of the app's kind: a header, a grid of item buttons with their names, a
// paragraph of text.
render::Image uiPicture() {
    registerOnce();
    World world;
    world.service<Device>().setScreenSize({1280, 720});
    if (!world.service<render::RenderSystem>().startOffscreen()) {
        return {};
    }
    world.createObject("Camera")->addComponent<render::Camera>()->setBackgroundColor(
        {0.96f, 0.95f, 0.92f, 1});
    Object* canvas = world.createObject("Canvas");
    canvas->addComponent<ui::Canvas>();
    uiBox(world, canvas, {0, 640}, {1280, 80}, {0.93f, 0.55f, 0.25f, 1});
    uiText(world, canvas, {40, 650}, {800, 60}, 40, "アイテムボックス Item box");
    for (int i = 0; i < 12; ++i) {
        const Vec2 at{60.0f + static_cast<float>(i % 4) * 300,
                      420.0f - static_cast<float>(i / 4) * 150};
        uiBox(world, canvas, at, {260, 120}, {0.99f, 0.99f, 0.98f, 1});
        uiBox(
            world, canvas, at + Vec2{10, 20}, {80, 80},
            {0.3f + 0.05f * static_cast<float>(i), 0.5f, 0.8f - 0.05f * static_cast<float>(i), 1});
        uiText(world, canvas, at + Vec2{100, 60}, {150, 40}, 22,
               "フィギュア " + std::to_string(i + 1));
        uiText(world, canvas, at + Vec2{100, 20}, {150, 30}, 16, "1/12 · 3 個");
    }
    uiText(world, canvas, {60, 20}, {1160, 60}, 18,
           "アイテムを選んで取り出します。長押しでつかみ、指を離すと置きます。Tap an item to take "
           "it out; hold to catch it and lift the finger to put it down.");
    world.runFrames(2);
    return drawnFrame(world).value_or(render::Image{});
}

render::Image figurePicture() {
    FigureScene scene(1920, 1080);
    if (!scene.world.service<render::RenderSystem>().startOffscreen()) {
        return {};
    }
    scene.world.runFrames(2);
    return drawnFrame(scene.world).value_or(render::Image{});
}

// The figure's frame as a phone camera would see it: sensor noise on every channel, stronger
// in the dark, from a fixed seed.
render::Image noisyPicture(render::Image image) {
    std::uint32_t seed = 0x9e3779b9u;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>(seed >> 24) - 128;
    };
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
        for (std::size_t c = 0; c < 3; ++c) {
            const int value = image.pixels[i + c];
            const int spread = 3 + (255 - value) / 64;
            const int noise = (next() + next() + next()) * spread / 384;
            image.pixels[i + c] = static_cast<std::uint8_t>(std::clamp(value + noise, 0, 255));
        }
    }
    return image;
}

const render::Image& picture(const std::string& name) {
    static std::map<std::string, render::Image> pictures;
    auto it = pictures.find(name);
    if (it == pictures.end()) {
        render::Image made = name == "ui_720p"        ? uiPicture()
                             : name == "figure_1080p" ? figurePicture()
                                                      : noisyPicture(picture("figure_1080p"));
        it = pictures.emplace(name, std::move(made)).first;
    }
    return it->second;
}

struct Candidate {
    const char* name;
    render::PngEncoding encoding;
};

const std::vector<Candidate>& candidates() {
    static const std::vector<Candidate> list{
        {"libpng_defaults", {}},
        {"level1_sub", {1, PNG_FILTER_SUB, -1}},
        {"level1_up", {1, PNG_FILTER_UP, -1}},
        {"level1_paeth", {1, PNG_FILTER_PAETH, -1}},
        {"level1_none", {1, PNG_FILTER_NONE, -1}},
        {"level1_all", {1, PNG_ALL_FILTERS, -1}},
        {"level2_sub", {2, PNG_FILTER_SUB, -1}},
        {"level3_sub", {3, PNG_FILTER_SUB, -1}},
        {"rle_sub", {-1, PNG_FILTER_SUB, Z_RLE}},
        {"rle_up", {-1, PNG_FILTER_UP, Z_RLE}},
        {"rle_paeth", {-1, PNG_FILTER_PAETH, Z_RLE}},
        {"fast", render::PngEncoding::fast()},
    };
    return list;
}

std::map<std::string, double>& defaultSizes() {
    static std::map<std::string, double> sizes;
    return sizes;
}

void BM_EncodePng(benchmark::State& state, const std::string& pictureName,
                  const Candidate& candidate) {
    const render::Image& image = picture(pictureName);
    if (image.empty()) {
        state.SkipWithError("the picture could not be drawn");
        return;
    }
    std::size_t bytes = 0;
    bench::SpeedMeter meter;
    for (auto _ : state) {
        auto encoded = render::encodePng(image, render::PngFormat::Rgb, candidate.encoding);
        bytes = encoded ? encoded->size() : 0;
        benchmark::DoNotOptimize(bytes);
    }
    const double speed = meter.bytesPerSecond(state, static_cast<double>(image.pixels.size()));
    const std::string anchor = "encode_" + pictureName;
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
    if (std::string(candidate.name) == "libpng_defaults") {
        bench::recordAnchor(anchor, speed);
        defaultSizes()[pictureName] = static_cast<double>(bytes);
        return;
    }
    bench::reportAgainst(state, anchor, speed);
    if (auto size = defaultSizes().find(pictureName); size != defaultSizes().end()) {
        state.counters["size_vs_defaults"] = static_cast<double>(bytes) / size->second;
    }
}

// ---- a photo in the running app ----

void BM_Frame(benchmark::State& state) {
    FigureScene scene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    if (!scene.start(state)) {
        return;
    }
    bench::SpeedMeter meter;
    for (auto _ : state) {
        scene.world.runFrame(1.0f / 60);
    }
    bench::recordAnchor(scene.anchorName("frame"),
                        meter.bytesPerSecond(state, scene.width * scene.height));
}

void BM_TapToFile(benchmark::State& state) {
    FigureScene scene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    if (!scene.start(state)) {
        return;
    }
    bench::SpeedMeter meter;
    for (auto _ : state) {
        const int before = scene.taker->photosWritten();
        scene.taker->TakePicture();
        while (scene.taker->photosWritten() == before && scene.taker->photosFailed() == 0) {
            scene.world.runFrame(1.0f / 60);
        }
    }
    if (scene.taker->photosFailed() != 0) {
        state.SkipWithError("a photo was not written");
        return;
    }
    bench::reportAgainst(state, scene.anchorName("frame"),
                         meter.bytesPerSecond(state, scene.width * scene.height));
}

void BM_PlainFrameLogic(benchmark::State& state) {
    FigureScene scene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    if (!scene.start(state)) {
        return;
    }
    scene.world.service<render::RenderSystem>().setDrawOnlyFramesRead(true);
    double total = 0;
    for (auto _ : state) {
        total += scene.logicOf([&] { scene.world.runFrame(1.0f / 60); });
    }
    const double mean = total / static_cast<double>(state.iterations());
    state.counters["logic_ms"] = mean;
    bench::recordAnchor(scene.anchorName("logic"), mean > 0 ? 1000.0 / mean : 0);
}

// A photo from the tap to the gallery's notice, frames not drawn (a headless run): the tap's
// frame and the slowest frame after it, logic only.
void BM_PhotoFrames(benchmark::State& state) {
    FigureScene scene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    if (!scene.start(state)) {
        return;
    }
    scene.world.service<render::RenderSystem>().setDrawOnlyFramesRead(true);
    Device& device = scene.world.service<Device>();
    double tapFrames = 0;
    // On a loaded machine the mean carries other programs' time; the fastest is the photo's own.
    double fastestTap = 1e9;
    double slowestAfter = 0;
    std::int64_t frames = 0;
    for (auto _ : state) {
        const std::size_t announced = device.scannedFiles().size();
        // The tap is part of its frame's logic, as the held camera's tap is.
        const double tap = scene.logicOf([&] {
            scene.taker->TakePicture();
            scene.world.runFrame(1.0f / 60);
        });
        tapFrames += tap;
        fastestTap = std::min(fastestTap, tap);
        ++frames;
        double slowest = 0;
        while (device.scannedFiles().size() == announced && scene.taker->photosFailed() == 0) {
            slowest = std::max(slowest, scene.logicOf([&] { scene.world.runFrame(1.0f / 60); }));
            ++frames;
        }
        slowestAfter += slowest;
    }
    if (scene.taker->photosFailed() != 0) {
        state.SkipWithError("a photo was not written");
        return;
    }
    const double iterations = static_cast<double>(state.iterations());
    const double tap = tapFrames / iterations;
    state.counters["tap_frame_logic_ms"] = tap;
    state.counters["fastest_tap_frame_logic_ms"] = fastestTap;
    state.counters["slowest_later_logic_ms"] = slowestAfter / iterations;
    state.counters["frames_to_gallery"] = static_cast<double>(frames) / iterations;
    // A ratio of 0.5 means the tap's frame costs twice a plain frame's logic.
    bench::reportAgainst(state, scene.anchorName("logic"), tap > 0 ? 1000.0 / tap : 0);
}

void registerAll() {
    for (const char* name : {"ui_720p", "figure_1080p", "camera_1080p"}) {
        for (const Candidate& candidate : candidates()) {
            benchmark::RegisterBenchmark(
                ("BM_EncodePng/" + std::string(name) + "/" + candidate.name).c_str(),
                [name, &candidate](benchmark::State& state) {
                    BM_EncodePng(state, name, candidate);
                })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
}

const bool kRegistered = (registerAll(), true);

BENCHMARK(BM_Frame)
    ->Args({1280, 720})
    ->Args({1920, 1080})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_TapToFile)
    ->Args({1280, 720})
    ->Args({1920, 1080})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PlainFrameLogic)
    ->Args({1280, 720})
    ->Args({1920, 1080})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PhotoFrames)
    ->Args({1280, 720})
    ->Args({1920, 1080})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace pel
