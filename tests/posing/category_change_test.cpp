/*
 * Drives a figure's next and previous buttons through the camera ray and pointer input, and checks
 * which presses change the shown guide group. A change needs a short press that begins and ends on
 * the same button, with no handle in front of it. The helpers each run a frame, so that aiming,
 * pressing and releasing are seen one after the other.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/placement/cs_camera_raycast.h"
#include "app/posing/cs_ik_guide.h"
#include "app/posing/cs_ik_guide_category_change_ui.h"
#include "engine/core/object.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/physics/collider.h"
#include "engine/render/camera.h"
#include "tests/posing/posing_fixture.h"

namespace pel::app {
namespace {

using C = CsIKGuideControlManager;

// A figure with two guide groups and its next and previous buttons 1 m ahead of a camera
// that looks along +z; the camera turns to aim at one button or the other.
class CategoryChangeTest : public ::testing::Test {
protected:
    void SetUp() override {
        Object* eye = world.createObject("Main Camera");
        eye->setTag("MainCamera");
        eye->addComponent<render::Camera>()->setNearClipPlane(0.01f);
        Object* system = world.createObject("System");
        ray = system->addComponent<CsCameraRaycast>();
        buttons = system->addComponent<CsIKGuideCategoryChangeUI>();
        buttons->CameraRaycast = ray->selfRef<CsCameraRaycast>();
        testing::FigureBuilder figure(world);
        // Groups are numbered in the order they are added: BODY is index 0 and HAIR index 1.
        figure.group(C::BODY, 1);
        figure.group(C::HAIR, 1);
        next = button(figure.panel, CsIKGuideCategoryChangeUI::cBtnNext, 0.2f);
        prev = button(figure.panel, CsIKGuideCategoryChangeUI::cBtnPrev, -0.2f);
        guides = figure.finish();
        frame();
        // Entering pose mode shows the panel, buttons included (they start hidden with it).
        EXPECT_FALSE(next->activeSelf());
        // Shows group 0, the starting point for every index checked below.
        guides->GuideOn();
        figure.panel->getComponent<CsModelUIManager>()->ModeMarkON();
    }

    Object* button(Object* parent, std::string_view name, float x) {
        // The button component is never handed these objects; they carry its own name constants
        // and sit below the figure's panel.
        Object* b = world.createObject(std::string(name), parent);
        b->transform().setPosition({x, 0, 1});
        b->addComponent<physics::BoxCollider>()->setSize({0.1f, 0.1f, 0.01f});
        return b;
    }
    void aimAt(const Object* target) {
        world.findObject("Main Camera")->transform().lookAt(target->transform().position());
        // Lets the ray settle on the target before a press follows.
        frame();
    }
    void frame() { world.runFrame(world.frameStep()); }
    void press() {
        world.service<input::Input>().pointerDown(0, {360, 640});
        frame();
    }
    void release() {
        world.service<input::Input>().pointerUp(0, {360, 640});
        frame();
    }

    World world;
    CsCameraRaycast* ray = nullptr;
    CsIKGuideCategoryChangeUI* buttons = nullptr;
    C* guides = nullptr;
    Object* next = nullptr;
    Object* prev = nullptr;
};

TEST_F(CategoryChangeTest, QuickTapsCycleTheGroups) {
    aimAt(next);
    // Press and release are one frame apart, which counts as a tap: the index goes from 0 to 1
    // here and back to 0 with the other button.
    press();
    release();
    EXPECT_EQ(guides->mIndex, 1);
    aimAt(prev);
    press();
    release();
    EXPECT_EQ(guides->mIndex, 0);
}

TEST_F(CategoryChangeTest, ALongPressDoesNothing) {
    aimAt(next);
    press();
    for (int i = 0; i < 20; ++i) {  // well over 0.2 s
        frame();
    }
    release();
    EXPECT_EQ(guides->mIndex, 0);
    // The long press is dropped completely, not left waiting for another release.
    EXPECT_EQ(buttons->mProgress, 0);
}

TEST_F(CategoryChangeTest, ReleaseOnTheOtherButtonDoesNothing) {
    aimAt(next);
    press();
    // Turns the camera without aimAt, so no frame runs between the turn and the release, and the
    // button sees both at once.
    world.findObject("Main Camera")->transform().lookAt(prev->transform().position());
    release();
    EXPECT_EQ(guides->mIndex, 0);
}

TEST_F(CategoryChangeTest, AHandleOnTheRayTakesPrecedence) {
    aimAt(next);
    testing::FigureBuilder other(world);
    // The button is at (0.2, 0, 1) and the camera at the origin, so half of that vector lies
    // exactly on the line between them.
    Object* handle = other.handle(other.all, {0.1f, 0, 0.5f});  // halfway to the button
    ASSERT_NE(handle, nullptr);
    // finish() is not called for this second figure, so its root is activated by hand.
    other.root->setActive(true);
    frame();
    press();
    release();
    EXPECT_EQ(guides->mIndex, 0);
}

}  // namespace
}  // namespace pel::app
