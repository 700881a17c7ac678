#include "host/camera_devices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ar/ar_service.h"
#include "engine/ar/environment.h"
#include "engine/ar/visuals.h"
#include "engine/core/object.h"
#include "engine/core/world.h"
#include "engine/render/camera.h"
#include "engine/render/renderers.h"
#include "engine/webcam/simulated_camera.h"
#include "host/options.h"

namespace pel::testing {
namespace {

host::Options cameraOptions(std::vector<std::string> simulated, std::string device) {
    host::Options options;
    options.headless = true;
    options.simulatedCameras = std::move(simulated);
    options.cameraDevice = std::move(device);
    return options;
}

TEST(CameraDevicesTest, HeadlessRunsWithoutCamerasHaveNoneAndNoCameraImage) {
    World world;
    auto set = host::setUpCameras(world, cameraOptions({}, ""));
    ASSERT_TRUE(set);
    EXPECT_EQ(*set, nullptr);
    EXPECT_EQ(world.service<webcam::WebCamService>().backend(), nullptr);
    EXPECT_TRUE(world.service<webcam::WebCamService>().devices().empty());
    EXPECT_EQ(world.service<ar::ArService>().cameraImage(), nullptr);
}

TEST(CameraDevicesTest, RefusesCamerasItCannotReadOrFind) {
    struct Case {
        std::vector<std::string> simulated;
        std::string device;
        std::string error;
    };
    for (const Case& c : std::vector<Case>{
             {{"Desk:12x"}, "", "height"},
             {{"Desk", "Shelf"}, "Door", "there are: Desk (Desk), Shelf (Shelf)"},
         }) {
        World world;
        auto set = host::setUpCameras(world, cameraOptions(c.simulated, c.device));
        ASSERT_FALSE(set) << c.device;
        EXPECT_NE(set.error().message.find(c.error), std::string::npos) << set.error().message;
    }
}

// The AR camera image of the main scene's kind: the room backdrop under the session origin and
// a main camera.
TEST(CameraDevicesTest, TheNamedCameraIsTheARCameraImageUntilItGoesAway) {
    World world;
    Object* eye = world.createObject("AR Camera");
    eye->setTag("MainCamera");
    auto* lens = eye->addComponent<render::Camera>();
    lens->setFarClipPlane(20);
    lens->setAspect(0.5f);
    eye->transform().setPositionAndRotation({1, 1.4f, 0}, eulerToRotation({30, 45, 0}));
    auto floor = ar::parseEnvironment(
        R"({"format": "pelmoras-ar-environment", "version": 1, "surfaces": [{"name": "Floor",
            "kind": "horizontal", "height": 0, "outline": [[-2, -2], [2, -2], [2, 2], [-2, 2]]}]})");
    ASSERT_TRUE(floor) << floor.error().message;
    world.service<ar::ArService>().setEnvironment(*floor);
    Object* room = world.createObject("Room");
    room->addComponent<ar::ArRoomBackdrop>();
    world.runFrame(world.frameStep());
    ASSERT_NE(room->findChild("Floor"), nullptr);

    auto set = host::setUpCameras(world, cameraOptions({"Desk:64x32:rotation=90"}, "Desk"));
    ASSERT_TRUE(set) << set.error().message;
    std::shared_ptr<webcam::WebCamStream> stream = *set;
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(stream->isPlaying());
    world.runSeconds(0.2f);
    ar::ArService& ar = world.service<ar::ArService>();
    ASSERT_EQ(ar.cameraImage(), stream->texture());
    EXPECT_EQ(ar.cameraImageRotation(), 90);

    ASSERT_EQ(room->childCount(), 1) << "the picture instead of the room's surfaces";
    Object* picture = room->findChild("CameraImage");
    ASSERT_NE(picture, nullptr);
    auto* renderer = picture->getComponent<render::MeshRenderer>();
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->sharedMaterial()->getTexture("_MainTex"), stream->texture());
    // Just before the far plane, straight ahead, turned a quarter clockwise about the view.
    const Transform& view = eye->transform();
    const Transform& t = picture->transform();
    EXPECT_NEAR(glm::distance(t.position(), view.position() + view.forward() * 18.0f), 0, 1e-3f);
    EXPECT_NEAR(glm::dot(t.forward(), view.forward()), 1, 1e-5f);
    EXPECT_NEAR(glm::dot(t.right(), -view.up()), 1, 1e-5f);
    // Upright the 64 x 32 picture is 1 wide by 2 high, the view's own shape: it fills it.
    const float viewHeight = 2 * 18 * std::tan(30 * kDegToRad);
    EXPECT_NEAR(t.localScale().x, viewHeight, 1e-3f);
    EXPECT_NEAR(t.localScale().y, viewHeight / 2, 1e-3f);

    ASSERT_TRUE(
        static_cast<webcam::SimulatedBackend*>(world.service<webcam::WebCamService>().backend())
            ->unplug("Desk"));
    world.runSeconds(0.1f);
    EXPECT_EQ(ar.cameraImage(), nullptr);
    EXPECT_EQ(room->findChild("CameraImage"), nullptr);
    EXPECT_NE(room->findChild("Floor"), nullptr) << "the room is back";
}

}  // namespace
}  // namespace pel::testing
