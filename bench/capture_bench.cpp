// From the still camera's tap to the photo's file on disk, at two screen sizes, against one
// rendered frame of the same scene at the same size (the anchor). A ratio of 0.25 means the
// photo takes four frames' time.
#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "app/capture/register.h"
#include "app/capture/take_screen_shot.h"
#include "bench/anchor.h"
#include "engine/audio/audio_source.h"
#include "engine/core/world.h"
#include "engine/device/device.h"
#include "engine/render/camera.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/register.h"
#include "engine/render/render_system.h"
#include "engine/render/renderers.h"

namespace pel {
namespace {

namespace fs = std::filesystem;

// A camera over a wall of coloured quads, the gallery in a fresh temporary folder.
struct PhotoScene {
    explicit PhotoScene(const benchmark::State& state)
        : width(static_cast<int>(state.range(0))), height(static_cast<int>(state.range(1))) {
        render::registerRenderComponents();
        registerAudioComponents();
        app::registerCaptureComponents();
        folder = fs::temp_directory_path() / ("pelmoras-bench-photos-" + std::to_string(width));
        fs::remove_all(folder);
        world.service<Device>().setScreenSize(
            {static_cast<float>(width), static_cast<float>(height)});
        world.service<Device>().setGalleryFolder(folder);
        Object* eye = world.createObject("Main Camera");
        eye->setTag("MainCamera");
        eye->transform().setPosition({0, 0, -12});
        eye->addComponent<render::Camera>()->setBackgroundColor({0.2f, 0.3f, 0.5f, 1});
        for (int i = 0; i < 64; ++i) {
            Object* o = world.createObject("Quad" + std::to_string(i));
            o->transform().setPosition(
                {static_cast<float>(i % 8) - 3.5f, static_cast<float>(i / 8) - 3.5f, 0});
            auto* r = o->addComponent<render::MeshRenderer>();
            r->setMesh(std::make_shared<const render::Mesh>(render::makeQuad({0.9f, 0.9f})));
            auto material = render::Material::create("Unlit/Color", o->name());
            material->setColor("_Color", Color{(i % 8) / 8.0f, (i / 8) / 8.0f, 0.6f, 1});
            r->setSharedMaterial(material);
        }
        taker = world.createObject("ScreenShot")->addComponent<app::TakeScreenShot>();
    }
    ~PhotoScene() {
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
    std::string anchorName() const {
        return "frame_" + std::to_string(width) + "x" + std::to_string(height);
    }

    int width;
    int height;
    World world;
    fs::path folder;
    app::TakeScreenShot* taker = nullptr;
};

void BM_Frame(benchmark::State& state) {
    PhotoScene scene(state);
    if (!scene.start(state)) {
        return;
    }
    bench::SpeedMeter meter;
    for (auto _ : state) {
        scene.world.runFrame(1.0f / 60);
    }
    bench::recordAnchor(scene.anchorName(),
                        meter.bytesPerSecond(state, scene.width * scene.height));
}

void BM_TapToFile(benchmark::State& state) {
    PhotoScene scene(state);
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
    bench::reportAgainst(state, scene.anchorName(),
                         meter.bytesPerSecond(state, scene.width * scene.height));
}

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

}  // namespace
}  // namespace pel
