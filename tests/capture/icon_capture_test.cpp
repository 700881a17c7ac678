#include <filesystem>

#include "app/capture/capture_effects.h"
#include "app/capture/cs_item_box_icon_capture.h"
#include "engine/input/input.h"
#include "engine/render/texture.h"
#include "engine/storage/file_io.h"
#include "tests/capture/capture_fixture.h"
#include "tests/support/log_capture.h"

namespace pel::testing {
namespace {

namespace fs = std::filesystem;
using app::CsItemBoxIconCapture;

// The capture camera: off, drawing green over the red quad into a 32 × 32 target, with a
// click on its audio source.
class IconCaptureTest : public CaptureTest {
protected:
    void SetUp() override {
        CaptureTest::SetUp();
        Camera* eye = camera("CaptureCamera", {-2, 0, -10}, kGreen);
        eye->setTargetTexture(render::Texture::renderTarget(32, 32, "Icon"));
        eye->setEnabled(false);
        auto* source = eye->object().addComponent<AudioSource>();
        source->playOnCreate = false;
        source->setClip(app::makeShutterClip());
        capture = eye->object().addComponent<CsItemBoxIconCapture>();
        cameraFolder = gallery / "DCIM" / "Camera";
    }

    std::vector<fs::path> icons() const {
        std::vector<fs::path> files;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(cameraFolder, error)) {
            files.push_back(entry.path());
        }
        return files;
    }

    CsItemBoxIconCapture* capture = nullptr;
    fs::path cameraFolder;
};

TEST_F(IconCaptureTest, DrawsOnceIntoItsTargetSavesAnnouncesAndSwitchesOff) {
    LogCapture log;
    world.runFrames(1);
    EXPECT_EQ(capture->androidTmpPath, gallery.path().string() + "/DCIM/Camera/");
    fs::create_directories(cameraFolder);

    capture->Take();
    EXPECT_TRUE(capture->cam->enabled());
    world.runFrames(2);
    std::vector<fs::path> files = icons();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename().string(), capture->fileName);
    auto bytes = readFile(files[0]);
    ASSERT_TRUE(bytes);
    auto image = render::decodeImage(*bytes);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 32);
    EXPECT_EQ(image->height, 32);
    EXPECT_TRUE(near(image->pixel(16, 16), kRed)) << "the quad in the middle";
    EXPECT_TRUE(near(image->pixel(1, 1), kGreen));
    EXPECT_FALSE(capture->cam->enabled());
    EXPECT_TRUE(capture->audioSource->isPlaying());
    EXPECT_EQ(world.service<Device>().galleryQuery("image/png"), files);
    EXPECT_TRUE(log.contains("Androidでスクリーンショット"));
    EXPECT_TRUE(log.contains("search path : " + files[0].string()));
    EXPECT_TRUE(log.contains("撮影完了"));
    EXPECT_GT(capture->now.a, 0.0f) << "the flash runs";
}

struct IconFailure {
    const char* name;
    void (*arrange)(IconCaptureTest&, CsItemBoxIconCapture&);
};

class IconFailureTest : public IconCaptureTest,
                        public ::testing::WithParamInterface<IconFailure> {};

TEST_P(IconFailureTest, TellsTheUserAndSwitchesTheCameraOff) {
    LogCapture log;
    world.runFrames(1);
    GetParam().arrange(*this, *capture);
    capture->Take();
    world.runFrames(2);
    EXPECT_FALSE(capture->cam->enabled());
    EXPECT_EQ(capture->iconsWritten(), 0);
    EXPECT_TRUE(icons().empty());
    EXPECT_NE(app::captureMessageObject(world), nullptr);
    EXPECT_TRUE(world.service<Device>().scannedFiles().empty());
    EXPECT_EQ(log.count("撮影完了"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Icons, IconFailureTest,
    ::testing::Values(
        // The camera folder is the device's own; the capture never makes it.
        IconFailure{"NoCameraFolder", [](IconCaptureTest&, CsItemBoxIconCapture&) {}},
        IconFailure{"NoRenderTarget",
                    [](IconCaptureTest& test, CsItemBoxIconCapture& c) {
                        fs::create_directories(test.gallery / "DCIM" / "Camera");
                        c.renderTexture = nullptr;
                    }}),
    [](const ::testing::TestParamInfo<IconFailure>& p) { return std::string(p.param.name); });

TEST_F(IconCaptureTest, ThePhotoControlTakesOnTheFirstTouch) {
    fs::create_directories(cameraFolder);
    auto* control = world.createObject("PhotoControl")->addComponent<app::CsPhotoControl>();
    control->SSCamera = &capture->object();
    world.runFrames(1);
    EXPECT_EQ(control->mTakeSS.get(), capture);
    control->SetAnimationFrame(12);  // without an animator: nothing to pose

    auto& in = world.service<input::Input>();
    in.pointerDown(0, {10, 10});
    world.runFrames(1);
    in.pointerMove(0, {12, 10});
    world.runFrames(1);
    in.pointerUp(0, {12, 10});
    world.runFrames(2);
    EXPECT_EQ(capture->iconsWritten(), 1) << "only the touch's first frame takes";
}

TEST_F(IconCaptureTest, TheCaptureCameraFollowsTheMainCamerasProjection) {
    auto* setting = capture->object().addComponent<app::CsSSCameraSetting>();
    Camera* main = world.findObject("Main Camera")->getComponent<Camera>();
    main->setOrthographic(true);
    main->setOrthographicSize(3.5f);
    main->setFarClipPlane(40);
    main->setNearClipPlane(0.5f);
    main->setFieldOfView(35);
    main->setRect({0.1f, 0.2f, 0.5f, 0.6f});
    world.runFrames(1);
    Camera* own = setting->mSSCamera.get();
    ASSERT_EQ(own, capture->cam.get());
    EXPECT_TRUE(own->orthographic());
    EXPECT_EQ(own->orthographicSize(), 3.5f);
    EXPECT_EQ(own->farClipPlane(), 40.0f);
    EXPECT_EQ(own->nearClipPlane(), 0.5f);
    EXPECT_EQ(own->fieldOfView(), 35.0f);
    EXPECT_EQ(own->rect(), Vec4(0.1f, 0.2f, 0.5f, 0.6f));
}

}  // namespace
}  // namespace pel::testing
