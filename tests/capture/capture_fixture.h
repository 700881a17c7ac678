#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "app/capture/register.h"
#include "app/capture/take_screen_shot.h"
#include "engine/audio/audio_source.h"
#include "engine/audio/audio_system.h"
#include "engine/core/layers.h"
#include "engine/platform/platform.h"
#include "tests/render/render_fixture.h"
#include "tests/support/temp_dir.h"

namespace pel::testing {

using namespace pel::render::testing;
using render::Camera;
using render::Image;

// A rendered scene with a photo taker: a blue "MainCamera" camera looking at a red quad, the
// gallery in a temporary folder, the wall clock standing still unless a test moves it. As in a
// headless run, worker tasks (the photos' files) are handed over in the frame after they start.
class CaptureTest : public RenderTest {
public:
    explicit CaptureTest(Vec2 screen = {64, 48}) : RenderTest(screen) {
        PlatformSettings settings;
        settings.folders.dataDir = data.path();
        settings.simulatedNetwork = web::SimulatedLink{0, 0};
        EXPECT_TRUE(world.service<Platform>().configure(settings));
        registerAudioComponents();
        app::registerCaptureComponents();
        world.service<Device>().setGalleryFolder(gallery.path());
        world.service<AudioSystem>().setCapture(true);
        world.setWallClock([this] { return clock; });
    }

    void SetUp() override {
        RenderTest::SetUp();
        Camera* eye = camera("Main Camera", {0, 0, -10}, kBlue);
        eye->object().setTag("MainCamera");
        quad("Figure", {-2, 0, 0}, {4, 4}, kRed);
    }

    app::TakeScreenShot& photoTaker() {
        if (taker == nullptr) {
            taker = world.createObject("ScreenShot")->addComponent<app::TakeScreenShot>();
        }
        return *taker;
    }

    std::filesystem::path photoFolder() const { return gallery / "Pelmoras"; }

    // Every file in the photo folder, temporary ones included, sorted.
    std::vector<std::filesystem::path> filesInFolder() const {
        std::vector<std::filesystem::path> files;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(photoFolder(), error)) {
            files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
        return files;
    }

    TempDir data;
    TempDir gallery;
    std::chrono::system_clock::time_point clock =
        std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
    app::TakeScreenShot* taker = nullptr;
};

}  // namespace pel::testing
