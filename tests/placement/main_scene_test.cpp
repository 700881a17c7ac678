/*
 * Loads the real "Main" scene into a simulated room and plays through it as a user would: look
 * around, tap the floor, place the world again, aim at a box. Where the scene's own components do
 * the work, the tests steer by camera pose, touches and host scripts, and judge by which named
 * objects are active and where they stand. SetUp prepares the AR service first and loads the scene
 * afterwards, then keeps the root and its CsInitPut for the tests.
 */
#include <filesystem>
#include <string>

#include "app/app.h"
#include "app/items/cs_item_info.h"
#include "app/placement/cs_ar_setup.h"
#include "app/placement/cs_camera_raycast.h"
#include "app/placement/cs_item_all_control_pos_catch.h"
#include "app/placement/cs_reticle_obj_hit.h"
#include "engine/ar/ar_service.h"
#include "engine/ar/point_cloud.h"
#include "engine/core/object.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/physics/collider.h"
#include "engine/render/renderers.h"
#include "host/script.h"
#include "tests/ar/ar_fixture.h"
#include "tests/support/log_capture.h"

namespace pel::app {
namespace {

// The shipped "Main" scene on the simulated room, without content (the system items keep
// their records and places but get no models).
class MainSceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The scene is built from registered components, so this has to come before loading it.
        registerAppComponents();
        auto room = ar::loadEnvironmentFile(pel::testing::roomFile());
        ASSERT_TRUE(room);
        auto& service = world.service<ar::ArService>();
        // Room and AR support are in place before the scene loads, so its components meet a ready
        // service from their first frame.
        service.setEnvironment(*room);
        service.setSupport(ar::ArSupport::Ready, 0);
        (void)service.checkAvailability();
        world.setSceneFolder(std::filesystem::path(PELMORAS_SOURCE_DIR) / "data/scenes");
        ASSERT_TRUE(world.loadSceneNow("Main"));
        root = world.findObject("RootPelmoraWorld");
        // A fatal failure in SetUp keeps the test body from running, so the tests can use `root`
        // and `put` without checking them.
        ASSERT_NE(root, nullptr);
        put = root->getComponent<CsInitPut>();
        ASSERT_NE(put, nullptr);
    }

    // Turns the camera on the spot at a height of 1.4 m; negative pitch looks up, positive looks
    // down.
    void look(float pitch, float yaw) {
        world.service<ar::ArService>().setCameraPose(
            ar::CameraPose::fromAngles({0, 1.4f, 0}, pitch, yaw, 0));
    }
    void run(float seconds) { world.runSeconds(seconds); }
    void tap() {
        auto& input = world.service<input::Input>();
        input.pointerDown(1, {360, 640});
        run(0.02f);
        input.pointerUp(1, {360, 640});
        run(0.02f);
    }
    // Takes being found by name as being active. PutMarker, for example, is expected to be missing
    // at first, found over the floor, and missing again once the world is placed.
    bool active(const std::string& name) { return world.findObject(name) != nullptr; }

    World world;
    Object* root = nullptr;
    CsInitPut* put = nullptr;
};

TEST_F(MainSceneTest, FindsTheFloorAnchorsTheWorldAndGrowsItWithItsSystemItems) {
    ASSERT_EQ(put->ObjSystem.size(), 6u);
    // Looking up keeps the floor out of view, so the scene stays in its searching state: hint
    // shown, marker hidden.
    look(-25, 0);
    run(1);
    EXPECT_TRUE(active("txtInfomation"));
    EXPECT_FALSE(active("PutMarker"));
    EXPECT_TRUE(active("ImgReticleNormal"));
    for (const auto& item : put->ObjSystem) {
        ASSERT_TRUE(item);
        auto* info = item->getComponent<CsItemInfo>();
        ASSERT_NE(info, nullptr) << item->name();
        EXPECT_TRUE(info->FirstPut()) << item->name();
        EXPECT_TRUE(item->isChildOf(*root)) << item->name();
    }
    // The light follows the room's estimate: brightness 0.55, at most 1.
    auto* light = world.findObject("Directional Light")->getComponent<render::Light>();
    // Twice 0.55 would be 1.1, so the cap of 1 decides the value.
    EXPECT_NEAR(light->intensity(), 1.0f, 1e-5);

    // At 35 degrees down the line of sight meets the floor about 1.4 / tan 35 = 2 m away.
    look(35, -15);
    run(3);
    EXPECT_TRUE(active("PutMarker"));
    auto planes = world.findObjectsWithTag("ARPlane");
    ASSERT_FALSE(planes.empty());
    EXPECT_NE(planes.front()->getComponent<render::MeshRenderer>()->mesh(), nullptr)
        << "detected planes are drawn";
    auto* clouds = world.findObject("AR Session Origin")->getComponent<ar::ArPointCloudManager>();
    ASSERT_EQ(clouds->clouds().size(), 1u);
    // Held as a reference because the object is switched off by the placement, and its own flag is
    // asked for at the end.
    Object& cloud = clouds->clouds().front()->object();
    ASSERT_NE(cloud.getComponent<render::MeshRenderer>()->mesh(), nullptr);
    EXPECT_GT(cloud.getComponent<render::MeshRenderer>()->mesh()->vertexCount(), 0u)
        << "feature points are drawn while placing";
    // Read before the tap, while the marker is still shown; the root has to end up within 1 cm of
    // it.
    const Vec3 marker = world.findObject("PutMarkerParent")->transform().position();
    tap();
    run(1.1f);
    EXPECT_TRUE(put->IsProgressEnd());
    EXPECT_NEAR(root->transform().localScale().x, 1, 1e-5);
    EXPECT_NEAR(glm::length(root->transform().position() - marker), 0, 0.01f);
    // The yaw of -15 reads back as 345.
    EXPECT_NEAR(root->transform().eulerAngles().y, 345, 0.1f);
    EXPECT_FALSE(active("txtInfomation"));
    EXPECT_FALSE(active("PutMarker"));
    EXPECT_FALSE(cloud.activeSelf()) << "feature points are off once placed";
}

TEST_F(MainSceneTest, TheWorldCanBePlacedAgainAndItsItemsGoWithIt) {
    look(35, -15);
    run(3);
    tap();
    run(1.1f);
    ASSERT_TRUE(put->IsProgressEnd());
    Object* net = world.findObject("WireNet");
    ASSERT_NE(net, nullptr);
    // Taken in the root's own space, where moving the world should change nothing. The root must
    // be fully grown for this, as a scale of zero has no inverse.
    const Vec3 netInWorld = root->transform().inverseTransformPoint(net->transform().position());

    auto steps = host::parseScript("press btnReplaceWorld\n");
    ASSERT_TRUE(steps.ok());
    // The button is pressed through the script host, which returns 0 when the steps succeed.
    ASSERT_EQ(host::runScript(world, *steps), 0);
    EXPECT_FALSE(put->IsProgressEnd()) << "placing again";
    EXPECT_TRUE(active("txtInfomation"));
    EXPECT_NEAR(root->transform().localScale().x, 0, 1e-6f);

    // Somewhere else on the floor: the world and its items move there together.
    look(40, 20);
    run(3);
    tap();
    run(1.1f);
    ASSERT_TRUE(put->IsProgressEnd());
    // The new heading replaces the old one: 20, with nothing left of the earlier -15.
    EXPECT_NEAR(root->transform().eulerAngles().y, 20, 0.1f);
    EXPECT_NEAR(glm::length(root->transform().inverseTransformPoint(net->transform().position()) -
                            netInWorld),
                0, 1e-4f);
}

TEST_F(MainSceneTest, TheReticleShowsWhatATouchWouldOpen) {
    look(0, 0);
    run(0.5f);
    EXPECT_TRUE(active("ImgReticleNormal"));
    EXPECT_FALSE(active("ImgReticleHit"));
    Object* box = world.createObject("Model");
    box->setTag("PelmoraBox");
    // Straight ahead at eye height, so the view axis hits the box. With sides of 0.3 its near face
    // is 0.85 m away.
    box->transform().setPosition({0, 1.4f, 1});
    box->addComponent<physics::BoxCollider>()->setSize(Vec3(0.3f));
    run(0.1f);
    EXPECT_TRUE(active("ImgReticleHit"));
    EXPECT_FALSE(active("ObjViewfinder"));
}

// Without the item download the scene's stock lists nothing: a session's items come from
// nowhere, named as it asks, at the scale of a first put, and can be caught.
TEST_F(MainSceneTest, SpawnedItemsStandUnderTheWorldAtTheirFirstPutScale) {
    const std::string bundle = std::string(PELMORAS_CONTENT_DIR) +
                               "/apps/pelmoras/assetbundles_ver1.2.0/android/item/item_00301";
    // The first spawn gives a position, one more number and a name; the second stops after the
    // position, so that the copy has to fall back on its own name.
    auto steps = host::parseScript("load-bundle " + bundle +
                                   "\n"
                                   "spawn item_00301 Model 0.2 0 0.5 90 Pot\n"
                                   "spawn item_00301 Model -0.2 0 0.5\n"
                                   "expect-parent Pot RootPelmoraWorld\n");
    ASSERT_TRUE(steps.ok()) << steps.error().message;
    ASSERT_EQ(host::runScript(world, *steps), 0);
    Object* pot = world.findObject("Pot");
    ASSERT_NE(pot, nullptr);
    auto* info = pot->getComponent<CsItemInfo>();
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->FirstPut());
    EXPECT_EQ(info->GetModelSizeTypeNow(), info->DefaultSizeType);
    const Vec3 scale = pot->transform().localScale();
    // Compares with the scale that belongs to the current size type. The next check makes sure
    // that this scale is not 1, or a spawn that never applied it would pass as well.
    EXPECT_LT(glm::length(scale - info->GetModelSizeTypeNowScale()), 1e-6f);
    EXPECT_GT(glm::length(scale - Vec3(1)), 0.1f) << "not the template's own scale";
    // The script's position is local to the root, not a point in the room.
    EXPECT_LT(glm::length(pot->transform().localPosition() - Vec3(0.2f, 0, 0.5f)), 1e-5f);
    EXPECT_NE(pot->getComponent<CsItemAllControlPosCatch>(), nullptr) << "made catchable";
    EXPECT_NE(root->findChild("Model (Clone)"), nullptr) << "unnamed, the copy's own name";

    // The capture has to exist before the script runs in order to hold its message.
    pel::testing::LogCapture log;
    auto missing = host::parseScript("spawn item_00399 Model 0 0 0\n");
    ASSERT_TRUE(missing.ok());
    // An unknown bundle is no parse error: the script is accepted and fails when the step runs,
    // with result 1 and a logged reason.
    EXPECT_EQ(host::runScript(world, *missing), 1);
    EXPECT_TRUE(log.contains("no template \"Model\" in a loaded bundle \"item_00399\""));
}

}  // namespace
}  // namespace pel::app
