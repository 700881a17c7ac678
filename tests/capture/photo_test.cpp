#include <algorithm>
#include <cmath>
#include <filesystem>

#include "app/capture/capture_effects.h"
#include "engine/storage/file_io.h"
#include "engine/ui/graphic.h"
#include "tests/capture/capture_fixture.h"
#include "tests/support/log_capture.h"

namespace pel::testing {
namespace {

namespace fs = std::filesystem;

bool silent(const std::vector<float>& samples) {
    return std::all_of(samples.begin(), samples.end(), [](float v) { return v == 0.0f; });
}

Image readPhoto(const fs::path& file) {
    auto bytes = readFile(file);
    EXPECT_TRUE(bytes) << file;
    if (!bytes) {
        return {};
    }
    auto image = render::decodeImage(*bytes);
    EXPECT_TRUE(image) << file;
    return image ? std::move(*image) : Image{};
}

std::string shownMessage(World& world) {
    Object* shown = app::captureMessageObject(world);
    return shown == nullptr ? std::string()
                            : shown->children().front()->getComponent<ui::Text>()->text();
}

TEST_F(CaptureTest, APhotoOfTheMainCamerasLandsInTheGalleryWithShutterAndFlash) {
    LogCapture log;
    app::TakeScreenShot& shot = photoTaker();
    world.runFrames(2);
    EXPECT_TRUE(log.contains("androidぱす" + photoFolder().string() + "/"));
    EXPECT_TRUE(silent(world.service<AudioSystem>().takeCaptured()));
    EXPECT_TRUE(near(frame().pixel(40, 24), kBlue));

    shot.TakePicture();
    EXPECT_TRUE(log.contains("とったよ！"));
    // The flash is over the next frames (fading already), not in the photo.
    EXPECT_TRUE(near(frame().pixel(40, 24), kWhite, 40));
    world.runFrames(3);

    std::vector<fs::path> files = filesInFolder();
    ASSERT_EQ(files.size(), 1u);
    const std::string name = files[0].filename().string();
    EXPECT_EQ(name, shot.fileName);
    EXPECT_EQ(name.rfind("ScreenShot", 0), 0u);
    EXPECT_EQ(name.substr(name.size() - 4), ".png");
    EXPECT_TRUE(std::all_of(name.begin() + 10, name.end() - 4, ::isdigit)) << name;
    Image photo = readPhoto(files[0]);
    ASSERT_EQ(photo.width, 64);
    ASSERT_EQ(photo.height, 48);
    EXPECT_TRUE(near(photo.pixel(40, 24), kBlue));
    EXPECT_TRUE(near(photo.pixel(20, 24), kRed)) << "the quad is left of the middle";

    EXPECT_EQ(world.service<Device>().galleryQuery("image/png"), files);
    EXPECT_TRUE(log.contains("Added to the gallery: " + files[0].string()));
    EXPECT_TRUE(log.contains(">>>> Temporary Screenshot have been Written."));
    EXPECT_TRUE(log.contains("セーブされたはず"));
    EXPECT_TRUE(log.contains("撮影完了"));
    EXPECT_TRUE(log.contains("Test:Main Camera"));
    EXPECT_EQ(world.service<Device>().shutterSounds(), 1);
    EXPECT_FALSE(silent(world.service<AudioSystem>().takeCaptured())) << "the shutter is mixed";

    // The flash is gone half a second after the tap.
    world.runSeconds(0.5f);
    EXPECT_EQ(shot.now, Color{0});
    EXPECT_TRUE(near(frame().pixel(40, 24), kBlue));
}

TEST_F(CaptureTest, ThePhotoIsWrittenByAWorkerAndAnnouncedTheFrameAfterTheTap) {
    app::TakeScreenShot& shot = photoTaker();
    world.runFrames(2);
    shot.TakePicture();
    // The tap's frame draws the picture and hands it to a worker; nothing waits for the file.
    world.runFrames(1);
    EXPECT_TRUE(shot.isWriting());
    EXPECT_EQ(shot.photosWritten(), 0);
    EXPECT_TRUE(world.service<Device>().galleryQuery("image/png").empty());
    // The next frame sees the worker's file, and the gallery hears of it.
    world.runFrames(1);
    EXPECT_FALSE(shot.isWriting());
    EXPECT_EQ(shot.photosWritten(), 1);
    const std::vector<fs::path> files = filesInFolder();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(world.service<Device>().galleryQuery("image/png"), files);
    // Packed with the fast settings: the same pixels packed so again give the same bytes.
    auto bytes = readFile(files[0]);
    ASSERT_TRUE(bytes);
    auto picture = render::decodeImage(*bytes);
    ASSERT_TRUE(picture);
    EXPECT_EQ(*bytes,
              *render::encodePng(*picture, render::PngFormat::Rgb, render::PngEncoding::fast()));
}

TEST_F(CaptureTest, TheHeldCameraIsTheViewfinderOnTheScreenButNotInThePhoto) {
    app::TakeScreenShot& shot = photoTaker();
    // A green camera held up in front of the lens, right of the middle.
    Object* held = &quad("HeldCamera", {1, 0, -5}, {1, 1}, kGreen)->object();
    world.runFrames(2);
    EXPECT_TRUE(near(frame().pixel(40, 24), kGreen)) << "shown on the screen";

    shot.TakePictureWithout(*held);
    world.runFrames(3);
    shot.TakePicture();
    world.runFrames(3);
    std::vector<fs::path> files = filesInFolder();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_TRUE(near(readPhoto(files[0]).pixel(40, 24), kBlue)) << "left out of the photo";
    EXPECT_TRUE(near(readPhoto(files[0]).pixel(20, 24), kRed)) << "the rest of the scene is in it";
    EXPECT_TRUE(near(readPhoto(files[1]).pixel(40, 24), kGreen)) << "a plain photo shows it";
    world.runSeconds(0.5f);
    EXPECT_TRUE(near(frame().pixel(40, 24), kGreen))
        << "still on the screen once the flash is over";
}

TEST_F(CaptureTest, AHundredPhotosKeepOneTextureSetAndOneShutterSource) {
    app::TakeScreenShot& shot = photoTaker();
    world.runFrames(2);
    shot.TakePicture();
    world.runFrames(3);
    const int texturesAfterOne = renderer.stats().textures;
    for (int i = 1; i < 100; ++i) {
        shot.TakePicture();
        world.runFrames(2);
    }
    world.runFrames(2);
    EXPECT_EQ(renderer.stats().textures, texturesAfterOne);
    EXPECT_EQ(shot.photosWritten(), 100);
    // The clock stood still: every name is still its own.
    EXPECT_EQ(filesInFolder().size(), 100u);
    EXPECT_EQ(world.service<Device>().galleryQuery("image/png").size(), 100u);
    int sources = 0;
    for (const auto& component : world.findObject("ScreenShot")->components()) {
        sources += dynamic_cast<AudioSource*>(component.get()) != nullptr ? 1 : 0;
    }
    EXPECT_EQ(sources, 1);
}

TEST_F(CaptureTest, PhotosInTheSameTickGetNamesAfterEachOtherAndKeepOlderFiles) {
    app::TakeScreenShot& shot = photoTaker();
    world.runFrames(1);
    // A file an earlier session left under the name the clock gives now.
    shot.TakePicture();
    const std::string first = shot.fileName;
    world.runFrames(3);
    const auto firstBytes = readFile(photoFolder() / first);
    ASSERT_TRUE(firstBytes);

    // Two taps in one frame, then one more after the clock went back.
    shot.TakePicture();
    shot.TakePicture();
    clock -= std::chrono::seconds(5);
    shot.TakePicture();
    world.runFrames(3);
    std::vector<fs::path> files = filesInFolder();
    ASSERT_EQ(files.size(), 4u);
    const auto tick = [](const fs::path& file) {
        const std::string name = file.filename().string();
        return std::stoll(name.substr(10, name.size() - 14));
    };
    for (std::size_t i = 1; i < files.size(); ++i) {
        EXPECT_EQ(tick(files[i]), tick(files[0]) + static_cast<long long>(i));
    }
    EXPECT_EQ(*readFile(photoFolder() / first), *firstBytes);

    // A new taker (a later session) does not reuse a name on disk either.
    world.destroy(*world.findObject("ScreenShot"));
    world.runFrames(1);
    clock += std::chrono::seconds(5);
    taker = nullptr;
    app::TakeScreenShot& later = photoTaker();
    world.runFrames(1);
    later.TakePicture();
    world.runFrames(3);
    EXPECT_EQ(filesInFolder().size(), 5u);
}

struct Failure {
    const char* name;
    void (*arrange)(CaptureTest&, World&);
    const char* logged;
};

class PhotoFailureTest : public CaptureTest, public ::testing::WithParamInterface<Failure> {};

TEST_P(PhotoFailureTest, TellsTheUserLeavesNoFileAndStopsPolling) {
    LogCapture log;
    app::TakeScreenShot& shot = photoTaker();
    world.runFrames(1);
    GetParam().arrange(*this, world);
    shot.TakePicture();
    world.runFrames(4);

    EXPECT_EQ(shot.photosFailed(), 1);
    EXPECT_EQ(shot.photosWritten(), 0);
    EXPECT_FALSE(shot.isWriting());
    EXPECT_EQ(shownMessage(world), "写真を保存できませんでした");
    EXPECT_TRUE(log.contains(GetParam().logged)) << GetParam().name;
    std::error_code error;
    if (fs::is_directory(photoFolder(), error)) {
        EXPECT_TRUE(filesInFolder().empty()) << "no photo and no temporary file";
    }
    EXPECT_TRUE(world.service<Device>().galleryQuery("image/png").empty());
    EXPECT_EQ(world.service<Device>().shutterSounds(), 1) << "the shutter still answers the tap";

    // The wait for the file has ended; the message goes after a few seconds.
    const int polls = log.count(">>>>> Temporary Screenshot have not been written yet.");
    world.runSeconds(4);
    EXPECT_EQ(log.count(">>>>> Temporary Screenshot have not been written yet."), polls);
    EXPECT_EQ(app::captureMessageObject(world), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Photos, PhotoFailureTest,
    ::testing::Values(
        Failure{"PermissionUnanswered",
                [](CaptureTest&, World& w) {
                    w.service<Device>().setPermissionState(Device::Permission::Unanswered);
                },
                "the permission to save photos has not been given"},
        Failure{"PermissionRefused",
                [](CaptureTest&, World& w) { w.service<Device>().setPermissionGranted(false); },
                "the permission to save photos has not been given"},
        Failure{"FolderNotWritable",
                [](CaptureTest& test, World&) {
                    // A file where the folder should be: neither the folder nor the photo
                    // can be made (also when the tests run as root).
                    fs::remove_all(test.photoFolder());
                    ASSERT_TRUE(writeFileAtomic(test.photoFolder(), std::string_view("x")));
                },
                "not saved:"},
        Failure{"ZeroSizedScreen",
                [](CaptureTest&, World& w) {
                    w.service<Device>().setScreenSize({0, 0});
                },
                "the screen has no size"}),
    [](const ::testing::TestParamInfo<Failure>& p) { return std::string(p.param.name); });

TEST_F(CaptureTest, AFolderRemovedAfterStartIsMadeAgain) {
    app::TakeScreenShot& shot = photoTaker();
    world.runFrames(1);
    fs::remove_all(photoFolder());
    shot.TakePicture();
    world.runFrames(3);
    EXPECT_EQ(shot.photosWritten(), 1);
    EXPECT_EQ(filesInFolder().size(), 1u);
}

TEST_F(CaptureTest, SwitchesDecideWhetherAPhotoIsTakenAndSaved) {
    LogCapture log;
    app::TakeScreenShot& shot = photoTaker();
    world.runFrames(1);

    shot.SetTakeActive(false);
    EXPECT_FALSE(shot.Take());
    shot.TakePicture();
    world.runFrames(3);
    EXPECT_FALSE(log.contains("とったよ！"));
    EXPECT_EQ(world.service<Device>().shutterSounds(), 0);

    shot.SetTakeActive(true);
    shot.SetSumahoSave(true, false);
    EXPECT_TRUE(shot.Take());
    world.runFrames(3);
    EXPECT_TRUE(filesInFolder().empty());
    EXPECT_TRUE(world.service<Device>().scannedFiles().empty());
    EXPECT_EQ(world.service<Device>().shutterSounds(), 1);
    EXPECT_NEAR(shot.now.a, 1.0f - 4.0f / 64 / 0.5f, 1e-5f) << "the flash runs";
    EXPECT_FALSE(log.contains("セーブ"));

    shot.TakeDummy();
    EXPECT_EQ(world.service<Device>().shutterSounds(), 2);
    EXPECT_TRUE(filesInFolder().empty());
}

TEST_F(CaptureTest, TheFlashAtATenthOfASecondPerFrame) {
    app::TakeScreenShot& shot = photoTaker();
    world.setFrameStep(0.1f);
    world.runFrames(1);
    shot.TakeDummy();
    std::vector<float> alphas{shot.now.a};
    for (int i = 0; i < 6; ++i) {
        world.runFrames(1);
        alphas.push_back(shot.now.a);
    }
    const std::vector<float> expected{1.0f, 0.6f, 0.4f, 0.2f, 0.0f, 0.0f, 0.0f};
    ASSERT_EQ(alphas.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(alphas[i], expected[i], 1e-5f) << "step " << i;
    }
    EXPECT_EQ(renderer.flashColor(), Color{0});
}

TEST_F(CaptureTest, TheSameSceneGivesTheSameBytes) {
    app::TakeScreenShot& shot = photoTaker();
    world.runFrames(1);
    shot.TakePicture();
    world.runFrames(1);
    shot.TakePicture();
    world.runFrames(3);
    std::vector<fs::path> files = filesInFolder();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(*readFile(files[0]), *readFile(files[1]));
    // The flash drawn between the two photos is not in the second one.
}

}  // namespace
}  // namespace pel::testing
