/*
 * Builds a small scene for each test, runs it frame by frame and checks what the placement
 * components did to objects, materials and UI. The base fixture supplies the world and a tagged
 * main camera; the colour fixture adds a trigger box and items to carry through it, and the wall
 * fixture adds camera places as parameters. A component acts only while the world runs, so a test
 * sets up its scene, advances the world and then looks at the result. Colour changes need a
 * physics step as well, so those tests advance by a span of time instead of one frame.
 */
#include <string>

#include <gtest/gtest.h>

#include "app/placement/cs_look_at_camera.h"
#include "app/placement/cs_ui_pos.h"
#include "app/placement/cs_wall_culling.h"
#include "app/placement/cs_world_color_collider.h"
#include "app/placement/reflesh_probe.h"
#include "engine/core/object.h"
#include "engine/core/world.h"
#include "engine/device/device.h"
#include "engine/input/input.h"
#include "engine/physics/collider.h"
#include "engine/render/camera.h"
#include "engine/render/reflection_probe.h"
#include "engine/render/renderers.h"
#include "engine/ui/controls.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_system.h"

namespace pel::app {
namespace {

// Differs from kWhite in green and blue, so a tinted material cannot pass for an untinted one in
// the exact comparison in tinted().
constexpr Color kPink{1, 0.4f, 0.7f, 1};
constexpr Color kWhite{1, 1, 1, 1};

class SceneComponentsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Object* eye = world.createObject("Main Camera");
        eye->setTag("MainCamera");
        eye->addComponent<render::Camera>();
        // Borrowed from the world, which is declared first in the fixture; tests move the camera
        // through this pointer.
        camera = eye;
    }
    void frame() { world.runFrame(world.frameStep()); }
    void placeCamera(Vec3 at) { camera->transform().setPosition(at); }

    World world;
    Object* camera = nullptr;
};

// ---- world colour ----

class WorldColorTest : public SceneComponentsTest {
protected:
    // The box stays at the origin with its default size, so an item is inside once its root is
    // moved to {0, 0, 0}.
    void SetUp() override {
        SceneComponentsTest::SetUp();
        Object* box = world.createObject("LightBoxVolume");
        box->setTag("WorldColorGive");
        auto* trigger = box->addComponent<physics::BoxCollider>();
        trigger->setTrigger(true);
        volume = box->addComponent<CsWorldColorCollider>();
        volume->WorldColor = kPink;
    }

    // An item root far away with a body renderer, a renderer on an inactive child, and two
    // receiving colliders, all sharing one material.
    Object* item(const std::string& name) {
        Object* root = world.createObject(name);
        root->setTag("ModelRoot");
        // Ten units away keeps a new item out of the volume until a test moves it in.
        root->transform().setPosition({10, 0, 0});
        auto material = render::Material::create("Toon", name + "Material");
        // Kept so that a test can check the shared material was not written to. Entries follow the
        // order of the item() calls: shared[0] belongs to the first item made.
        shared.push_back(material);
        Object* body = world.createObject("Body", root);
        body->addComponent<render::MeshRenderer>()->setSharedMaterial(material);
        Object* hidden = world.createObject("Hair", root);
        hidden->addComponent<render::SkinnedMeshRenderer>()->setSharedMaterial(material);
        hidden->setActive(false);
        // Both receivers sit at the item's root, so they enter together and one item adds two
        // entries to mInstanceID. Each can later be moved out by itself.
        for (const char* part : {"ReceiveA", "ReceiveB"}) {
            Object* receiver = world.createObject(part, root);
            receiver->setTag("WorldColorReceive");
            receiver->addComponent<physics::BoxCollider>()->setSize(Vec3{0.1f});
        }
        return root;
    }

    // Every own material of the item's renderers shows the world colour (or none).
    ::testing::AssertionResult tinted(Object& root, bool expected) {
        // Stops at the first mismatch and names the renderer, so a failure points to the part that
        // was missed.
        for (auto* renderer : root.getComponentsInChildren<render::MeshRenderer>(true)) {
            for (const auto& m : renderer->materials()) {
                // The switches run opposite to the tint: a tinted material has all three
                // light-colour switches at 0 and _WorldColor pink, a restored one has them at 1
                // and _WorldColor white.
                const float switches = expected ? 0.0f : 1.0f;
                const Color colour = expected ? kPink : kWhite;
                for (const char* property : {"_Is_LightColor_Base", "_Is_LightColor_1st_Shade",
                                             "_Is_LightColor_2nd_Shade"}) {
                    if (m->getFloat(property) != switches) {
                        return ::testing::AssertionFailure()
                               << renderer->object().name() << " " << property << " is "
                               << m->getFloat(property);
                    }
                }
                if (m->getColor("_WorldColor") != colour) {
                    return ::testing::AssertionFailure()
                           << renderer->object().name() << " has another world colour";
                }
            }
        }
        return ::testing::AssertionSuccess();
    }
    // Trigger pairs are found in the fixed steps: a few frames make sure one ran.
    void move(Object& o, Vec3 local) {
        // The position is local: for an item, which has no parent, it is a place in the world,
        // while for a receiver it is an offset from its item. With the item at the origin, {5, 0,
        // 0} takes a receiver out of the box.
        o.transform().setLocalPosition(local);
        world.runSeconds(0.05f);
    }

    CsWorldColorCollider* volume = nullptr;
    std::vector<std::shared_ptr<render::Material>> shared;
};

// Follows the entry count of one item through 0, 2, 1 and 0. The tint must hold at 1 and go only
// at 0, so restoring the light on the first exit would fail here.
TEST_F(WorldColorTest, AnItemIsTintedOnceAndKeepsItUntilItsLastReceivingColliderHasLeft) {
    Object* figure = item("Figure");
    frame();
    EXPECT_FALSE(volume->mInstanceID.size());
    move(*figure, {0, 0, 0});
    ASSERT_EQ(volume->mInstanceID.size(), 2u);
    EXPECT_TRUE(tinted(*figure, true));
    EXPECT_FALSE(shared[0]->isSet("_WorldColor")) << "the shared material stays as it was";

    // One receiver out: the other still holds the tint.
    move(*figure->findChild("ReceiveA"), {5, 0, 0});
    EXPECT_EQ(volume->mInstanceID.size(), 1u);
    EXPECT_TRUE(tinted(*figure, true));
    move(*figure->findChild("ReceiveB"), {5, 0, 0});
    EXPECT_TRUE(volume->mInstanceID.empty());
    EXPECT_TRUE(tinted(*figure, false));
}

TEST_F(WorldColorTest, OnlyReceivingCollidersCountAndAnUnrecordedOneRestoresItsItemAlone) {
    Object* inside = item("Inside");
    Object* outside = item("Outside");
    Object* plain = world.createObject("Plain", inside);
    plain->addComponent<physics::BoxCollider>()->setSize(Vec3{0.1f});
    move(*inside, {0, 0, 0});
    EXPECT_EQ(volume->mInstanceID.size(), 2u) << "the untagged collider is not counted";

    // Tints the item directly, without the volume recording it, so that the exit below has
    // something to undo. The 0 is the switch value that tinted() expects of a tinted item.
    CsWorldColorCollider::SetWorldColor(*outside, 0, kPink);
    auto* stranger = outside->findChild("ReceiveA")->getComponent<physics::BoxCollider>();
    // Called by hand because this collider is still at x = 10 and never entered, so physics would
    // report no exit for it.
    volume->onTriggerExit(*stranger);
    EXPECT_TRUE(tinted(*outside, false)) << "its item gets its light back";
    EXPECT_EQ(volume->mInstanceID.size(), 2u) << "nothing is removed";
    EXPECT_TRUE(tinted(*inside, true));
}

TEST_F(WorldColorTest, AnItemDestroyedInsideLeavesNothingBehind) {
    Object* figure = item("Figure");
    move(*figure, {0, 0, 0});
    ASSERT_EQ(volume->mInstanceID.size(), 2u);
    figure->destroy();
    // Gives the volume time to notice that the colliders are gone. An entry left behind would show
    // in the count below.
    world.runSeconds(0.05f);
    EXPECT_TRUE(volume->mInstanceID.empty());
    Object* next = item("Next");
    move(*next, {0, 0, 0});
    EXPECT_TRUE(tinted(*next, true));
}

// ---- facing the camera ----

TEST_F(SceneComponentsTest, PanelsTurnTheirForwardAxisToTheCamera) {
    placeCamera({0, 1, -3});
    Object* anchor = world.createObject("Anchor");
    anchor->transform().setPosition({2, 1, 0});
    Object* look = world.createObject("Look");
    look->transform().setPosition({0, 1, 0});
    look->addComponent<CsLookAtMainCamera>();
    Object* follow = world.createObject("Follow");
    // Starts at the origin, so standing at {2, 1, 0} after the frame proves that it took the
    // anchor's place.
    follow->addComponent<CsUILookAtCamera>()->UITransform = anchor;
    Object* alone = world.createObject("Alone");
    alone->transform().setPosition({0, 1, 3});
    // With no UITransform set, the panel keeps its own position and only turns.
    alone->addComponent<CsUILookAtCamera>();
    Object* once = world.createObject("Once");
    anchor->transform().setLocalPosition({2, 1, 0});
    once->addComponent<CsUILookAtCamera_FileManager>()->UITransform = anchor;
    frame();

    auto facesCamera = [this](Object* o) {
        const Vec3 toCamera =
            glm::normalize(camera->transform().position() - o->transform().position());
        // A dot product of 0.9999 allows an error of about 0.8 degrees between the two unit
        // vectors.
        return glm::dot(o->transform().forward(), toCamera) > 0.9999f;
    };
    EXPECT_TRUE(facesCamera(look));
    EXPECT_TRUE(facesCamera(follow));
    EXPECT_NEAR(glm::distance(follow->transform().position(), Vec3(2, 1, 0)), 0, 1e-5f);
    EXPECT_TRUE(facesCamera(alone));
    EXPECT_NEAR(glm::distance(alone->transform().position(), Vec3(0, 1, 3)), 0, 1e-5f);
    EXPECT_TRUE(facesCamera(once));
    EXPECT_NEAR(glm::distance(once->transform().position(), Vec3(2, 1, 0)), 0, 1e-5f);

    // The camera and the anchor move: the follower follows, the copy was taken once.
    anchor->transform().setPosition({-2, 0, 0});
    placeCamera({1, 2, -4});
    frame();
    EXPECT_NEAR(glm::distance(follow->transform().position(), Vec3(-2, 0, 0)), 0, 1e-5f);
    EXPECT_NEAR(glm::distance(once->transform().position(), Vec3(2, 1, 0)), 0, 1e-5f);
    // The one-time copy applies to the position only: `once` stays where it was but must still
    // turn to the moved camera.
    for (Object* o : {look, follow, alone, once}) {
        EXPECT_TRUE(facesCamera(o)) << o->name();
    }
}

// ---- wall culling ----

struct WallCase {
    // Becomes the suffix of the test's name, so it must be unique and hold only characters that
    // are valid there, without spaces.
    const char* label;
    Vec3 camera;
    bool shown;
};

class WallCullingTest : public SceneComponentsTest,
                        public ::testing::WithParamInterface<WallCase> {};

// A wall at the origin whose front faces -z (towards a camera in front of it).
TEST_P(WallCullingTest, ShowsItsObjectOnlyWhileTheCameraIsInFrontOfTheWall) {
    const WallCase& c = GetParam();
    Object* wall = world.createObject("Wall");
    wall->transform().setRotation(lookRotation(-axis::forward));
    Object* shownObject = world.createObject("Poster");
    wall->addComponent<CsWallCulling>()->CullingObj = shownObject;
    placeCamera(c.camera);
    frame();
    EXPECT_EQ(shownObject->activeSelf(), c.shown);
}

// Measured along the wall's front, which is -z, the cameras are at 2, -2 and 0. The last lies in
// the plane of the wall and counts as in front, so the object stays shown.
INSTANTIATE_TEST_SUITE_P(Places, WallCullingTest,
                         ::testing::Values(WallCase{"Front", {0.3f, 1, -2}, true},
                                           WallCase{"Behind", {0.3f, 1, 2}, false},
                                           WallCase{"EdgeOn", {3, 0, 0}, true}),
                         [](const auto& param) { return std::string(param.param.label); });

// The culling component sits on the object it hides, so it must still be evaluated while that
// object is inactive, or the wall could not come back. The second round shows that this works
// repeatedly.
TEST_F(SceneComponentsTest, AWallThatHidesItselfComesBackWhenTheCameraReturns) {
    Object* room = world.createObject("Room");
    Object* wall = world.createObject("Wall", room);
    wall->transform().setRotation(lookRotation(-axis::forward));
    auto* culling = wall->addComponent<CsWallCulling>();
    culling->CullingObj = wall;
    for (int round = 0; round < 2; ++round) {
        placeCamera({0, 0, 2});
        frame();
        EXPECT_FALSE(wall->activeSelf());
        placeCamera({0, 0, -2});
        frame();
        EXPECT_TRUE(wall->activeSelf()) << "round " << round;
    }
    // A wall whose room is put away, or whose culling is switched off, is left alone.
    room->setActive(false);
    placeCamera({0, 0, 2});
    frame();
    EXPECT_TRUE(wall->activeSelf());
    room->setActive(true);
    // Must come before the next frame: the room is active again and the camera is still behind the
    // wall, so enabled culling would hide it.
    culling->setEnabled(false);
    frame();
    EXPECT_TRUE(wall->activeSelf());
}

// ---- the camera follower ----

TEST_F(SceneComponentsTest, TheFollowerClosesInWithinAUnitAndNeverPassesTheCamera) {
    placeCamera({0, 0, 0});
    Object* near = world.createObject("Near");
    near->transform().setPosition({0.5f, 0, 0});
    auto* nearPos = near->addComponent<CsUIPos>();
    nearPos->Camera = camera;
    Object* far = world.createObject("Far");
    far->transform().setPosition({0, 3, 0});
    far->addComponent<CsUIPos>()->Camera = camera;
    frame();
    // 0.5 away: a step of 0.5 × 0.5.
    EXPECT_NEAR(near->transform().position().x, 0.25f, 1e-6f);
    EXPECT_NEAR(nearPos->mPos.x, 0.25f, 1e-6f);
    frame();
    // The step is the square of the distance left: 0.25 × 0.25 = 0.0625, which leaves 0.1875. The
    // follower slows down as it gets closer.
    EXPECT_NEAR(near->transform().position().x, 0.25f - 0.0625f, 1e-6f);
    // Squaring 3 would give a step of 9, six units past the camera, so the step has to be limited
    // to the distance left.
    EXPECT_NEAR(glm::length(far->transform().position()), 0, 1e-6f)
        << "three units away it lands on the camera instead of flying past";
    for (int i = 0; i < 100; ++i) {
        frame();
    }
    // Each step d - d × d raises 1/d by more than 1. From 1/0.5 = 2, the 102 frames bring it above
    // 104, so the distance is below 0.01 and well within this bound.
    EXPECT_LT(glm::length(near->transform().position()), 0.1f);
    EXPECT_NEAR(glm::length(far->transform().position()), 0, 1e-6f);
}

// ---- the probe's button ----

TEST_F(SceneComponentsTest, TheProbeButtonSitsAtTheLowerRightAndWaitsForTheCapture) {
    // The expected rectangles depend on this size: the box starts at 800 - 100 - 10 = 690 and the
    // button at 800 - 80 - 20 = 700. Heights count from the bottom edge.
    world.service<Device>().setScreenSize({800, 600});
    Object* holder = world.createObject("Probe");
    auto* probe = holder->addComponent<render::ReflectionProbe>();
    auto* button = holder->addComponent<RefleshProbe>();
    button->probeComponent = probe;
    // The first frame builds the GUI objects under the holder, so they can be looked up only after
    // it.
    frame();
    Object* box = holder->find("ReflectionProbeGUI/Box");
    Object* press = holder->find("ReflectionProbeGUI/BtnReflesh");
    ASSERT_NE(box, nullptr);
    ASSERT_NE(press, nullptr);
    // Brings the rectangles up to date before they are read, since the press below is aimed by
    // them.
    world.service<ui::UiSystem>().updateLayout();
    const ui::Rect boxRect = ui::rectTransformOf(*box).screenRect();
    EXPECT_EQ(boxRect.min, Vec2(690, 15));
    EXPECT_EQ(boxRect.size, Vec2(100, 50));
    const ui::Rect pressRect = ui::rectTransformOf(*press).screenRect();
    EXPECT_EQ(pressRect.min, Vec2(700, 20));
    EXPECT_EQ(pressRect.size, Vec2(80, 20));
    EXPECT_EQ(box->findChild("Label")->getComponent<ui::Text>()->text(), "ReflectionProbe");
    EXPECT_EQ(press->findChild("Label")->getComponent<ui::Text>()->text(), "Reflesh");

    auto& input = world.service<input::Input>();
    // The button's centre: {700 + 40, 20 + 10} = {740, 30}.
    const Vec2 at = pressRect.min + pressRect.size * 0.5f;
    input.pointerDown(0, at);
    // Press and release get a frame each, so the UI sees the pointer go down and then up, which
    // makes a click.
    frame();
    input.pointerUp(0, at);
    frame();
    // The first capture has the ID 1, the same number that is passed to isFinishedRendering below.
    EXPECT_EQ(button->renderID, 1);
    EXPECT_FALSE(button->isReflesh);
    EXPECT_FALSE(press->activeSelf()) << "hidden while the capture runs";
    // Nothing draws without a renderer: the capture ends at once and the button returns.
    frame();
    EXPECT_TRUE(probe->isFinishedRendering(1));
    EXPECT_TRUE(button->isButtonActive);
    EXPECT_TRUE(press->activeSelf());
}

}  // namespace
}  // namespace pel::app
