/*
 * Checks dragging a pose handle with a finger, from the press to the undo entry and the automatic
 * save. The camera's ray picks the handle, the drag begins one frame after the press, keeps the
 * handle at its starting depth, and ends when the finger lifts or a second one comes down. Small
 * replacements report what is carried and collect the saves. The last tests check the point
 * calculation with unusable cameras, and handles that have no bone.
 */
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "app/placement/cs_camera_raycast.h"
#include "app/placement/cs_hold_item_query.h"
#include "app/placement/cs_item_all_transform_undo_redo.h"
#include "app/posing/cs_mode_pose_control_ik.h"
#include "app/posing/cs_pose_file_query.h"
#include "engine/core/object.h"
#include "engine/core/world.h"
#include "engine/ik/limb_solver.h"
#include "engine/input/input.h"
#include "engine/physics/collider.h"
#include "engine/render/camera.h"
#include "engine/render/renderers.h"

namespace pel::app {
namespace {

// DUMMY means nothing is carried, which is what allows a drag; a test changes the field to block
// it.
class Held : public CsHoldItemQuery {
public:
    CsItemInfo::eMODEL_TYPE GetHoldItemType() const override { return kind; }
    CsItemInfo::eMODEL_TYPE kind = CsItemInfo::DUMMY;
};

// Counts the automatic saves instead of writing files.
class CountingPoses : public CsPoseFileQuery {
public:
    void Save_UserFile_Pose(std::string_view pose, std::string_view file) override {
        // Joined as "pose/file", so a test can compare both arguments with one string.
        saves.push_back(std::string(pose) + "/" + std::string(file));
    }
    std::vector<std::string> saves;
};

// A camera at the origin looking along +z; a figure 1 m ahead with three handles: the
// dragged one on the ray, a second shown one, and one of a hidden group.
class PoseDragTest : public ::testing::Test {
protected:
    void SetUp() override {
        Object* eye = world.createObject("Main Camera");
        eye->setTag("MainCamera");
        camera = eye->addComponent<render::Camera>();
        camera->setNearClipPlane(0.01f);
        Object* scene = world.createObject("System");
        ray = scene->addComponent<CsCameraRaycast>();
        held = scene->addComponent<Held>();
        drag = scene->addComponent<CsModePoseControlIK>();
        drag->CameraRaycast = ray->selfRef<CsCameraRaycast>();
        drag->ItemAllPosManager = held->selfRef<CsHoldItemQuery>();

        figure = world.createObject("Figure");
        figure->setTag("ModelRoot");
        // Inactive until all handles and components are in place, so they wake together with a
        // complete figure.
        figure->setActive(false);
        undo = figure->addComponent<CsItemAllTransformUndoRedo>();
        Object* all = world.createObject("IKGuideAll", figure);
        dragged = handle(all, {0, 0, 1});
        // Far enough from the centre that the ray, which meets the 0.02 m sphere at (0, 0, 1),
        // does not touch it.
        other = handle(all, {0.3f, 0.3f, 1});
        hiddenGroup = handle(all, {-0.3f, 0.3f, 1});
        hiddenGroup->setActive(false);
        // The drag component gets no reference to this; it has to reach it through the figure it
        // is dragging.
        poses = figure->addComponent<CountingPoses>();
        figure->setActive(true);
        frame();
    }

    Object* handle(Object* parent, Vec3 at) {
        Object* h = world.createObject("IKGuide", parent);
        h->transform().setPosition(at);
        h->addComponent<physics::SphereCollider>()->setRadius(0.02f);
        h->addComponent<render::MeshRenderer>();
        return h;
    }

    void frame() { world.runFrame(world.frameStep()); }
    void run(float seconds) {
        // Counts simulated time in frame steps, so the wait does not depend on the speed of the
        // machine.
        for (float t = 0; t < seconds; t += world.frameStep()) {
            frame();
        }
    }
    Vec2 centre() { return world.service<input::Input>().screenSize() * 0.5f; }

    // Down at the centre, a held frame, then moves by `offset` and lifts.
    void dragBy(Vec2 offset, bool lift = true) {
        auto& input = world.service<input::Input>();
        input.pointerDown(0, centre());
        // The first frame only sees the press and the second starts the drag. Moving earlier would
        // change the finger's position before there is a drag to follow it.
        frame();
        frame();
        input.pointerMove(0, centre() + offset);
        frame();
        // Without the lift the finger stays down, so a test can look at the state in the middle of
        // a drag.
        if (lift) {
            input.pointerUp(0, centre() + offset);
            frame();
        }
    }

    World world;
    render::Camera* camera = nullptr;
    CsCameraRaycast* ray = nullptr;
    Held* held = nullptr;
    CsModePoseControlIK* drag = nullptr;
    Object* figure = nullptr;
    CsItemAllTransformUndoRedo* undo = nullptr;
    CountingPoses* poses = nullptr;
    Object* dragged = nullptr;
    Object* other = nullptr;
    Object* hiddenGroup = nullptr;
};

TEST_F(PoseDragTest, BeganFrameMovesNothingAndTheDragStartsTheFrameAfter) {
    auto& input = world.service<input::Input>();
    // The press is 40 pixels off centre, yet the centre handle is picked: the ray follows the
    // camera, not the finger. The next test expects 100 pixels to be more than 0.05 m at this
    // depth, so 40 pixels are more than 0.02 m, the handle's radius.
    input.pointerDown(0, centre() + Vec2{40, 0});
    frame();
    EXPECT_EQ(drag->mProgress, 0);
    frame();
    EXPECT_EQ(drag->mProgress, 1);
    EXPECT_EQ(drag->mObjGuide.get(), dragged);
    EXPECT_EQ(drag->mRootObj.get(), figure);
    // The handle is 1 m straight ahead, and this depth is kept for the whole drag.
    EXPECT_FLOAT_EQ(drag->mDist, 1.0f);
}

TEST_F(PoseDragTest, HandleFollowsTheFingerAtTheStartingDepth) {
    dragBy({100, 0}, false);
    const Vec3 expected = screenToWorldPoint(camera->view(), {centre().x + 100, centre().y, 1});
    const Vec3 got = dragged->transform().position();
    EXPECT_NEAR(got.x, expected.x, 1e-5f);
    EXPECT_NEAR(got.y, expected.y, 1e-5f);
    // The handle moves in a plane at constant depth, not on a sphere around the camera.
    EXPECT_NEAR(got.z, 1.0f, 1e-5f);
    EXPECT_GT(got.x, 0.05f);
}

TEST_F(PoseDragTest, OtherShownHandlesHideDuringTheDragAndExactlyThoseReturn) {
    auto* otherRenderer = other->getComponent<render::MeshRenderer>();
    auto* hiddenRenderer = hiddenGroup->getComponent<render::MeshRenderer>();
    dragBy({50, 0}, false);
    EXPECT_FALSE(otherRenderer->enabled());
    EXPECT_TRUE(dragged->getComponent<render::MeshRenderer>()->enabled());
    // A group switched on during the drag was not hidden by it and keeps its renderer.
    hiddenRenderer->setEnabled(false);
    world.service<input::Input>().pointerUp(0, centre());
    frame();
    EXPECT_TRUE(otherRenderer->enabled());
    // Switched off by the test during the drag. A release that turned on every renderer, instead
    // of those the drag had hidden, would turn this one on too.
    EXPECT_FALSE(hiddenRenderer->enabled());
    EXPECT_FALSE(hiddenGroup->activeSelf());
}

TEST_F(PoseDragTest, UndoReturnsTheHandleAndRedoRepeatsIt) {
    const Vec3 start = dragged->transform().position();
    dragBy({80, 0});
    const Vec3 end = dragged->transform().position();
    // Without a real movement the undo and redo checks would pass without proving anything.
    ASSERT_NE(start, end);
    drag->useUndo();
    // Compared exactly, since undo puts back the recorded position and does not compute it again.
    EXPECT_EQ(dragged->transform().position(), start);
    drag->useRedo();
    EXPECT_EQ(dragged->transform().position(), end);
}

TEST_F(PoseDragTest, AutomaticSaveAtMostEveryThreeSeconds) {
    dragBy({10, 0});  // within 3 s of the start: nothing
    EXPECT_TRUE(poses->saves.empty());
    // Passes the first 3 s, but saves nothing by itself; it is the next drag that triggers the
    // save.
    run(3.0f);
    dragBy({10, 0});
    ASSERT_EQ(poses->saves.size(), 1u);
    EXPECT_EQ(poses->saves[0], "AutoSaveData/ZZZ_AutoSaveData");
    // Only about 2 s since the last save, so the next drag is too early.
    run(2.0f);
    dragBy({10, 0});
    EXPECT_EQ(poses->saves.size(), 1u);
    // Together with the 2 s before and the frames of the drags, this passes 3 s since the first
    // save, so a second one is due.
    run(1.0f);
    dragBy({10, 0});
    EXPECT_EQ(poses->saves.size(), 2u);
}

TEST_F(PoseDragTest, NoDragWhileAnItemIsCarried) {
    held->kind = CsItemInfo::EQUIPMENT;
    const Vec3 start = dragged->transform().position();
    dragBy({100, 0});
    EXPECT_EQ(dragged->transform().position(), start);
    // Nothing was recorded either, so a blocked drag leaves no empty step to undo.
    EXPECT_TRUE(undo->mListUndo.empty());
}

TEST_F(PoseDragTest, SecondFingerEndsTheDragAndRecordsItsEnd) {
    dragBy({60, 0}, false);
    // The first finger is still down, so it is the second touch alone that ends the drag.
    world.service<input::Input>().pointerDown(1, {10, 10});
    frame();
    EXPECT_EQ(drag->mProgress, 0);
    // No undo has been made, so this entry is the end position that the drag stored for a later
    // redo.
    EXPECT_EQ(undo->mListRedo.size(), 1u);
}

// Degenerate cameras keep the handle where it is instead of writing NaN.
TEST(PoseDragPoint, DegenerateCasesKeepTheHandle) {
    World world;
    Object* eye = world.createObject("Main Camera");
    auto* camera = eye->addComponent<render::Camera>();
    const Vec3 current{1, 2, 3};
    // A depth of zero gives no point in front of the camera, and NaN gives no point at all; both
    // return the current position unchanged.
    EXPECT_EQ(CsModePoseControlIK::DragPoint(*camera, {100, 100}, 0.0f, current), current);
    EXPECT_EQ(CsModePoseControlIK::DragPoint(*camera, {100, 100}, NAN, current), current);
    // The same camera with a usable depth, to show that the calculation does work when it can.
    const Vec3 far = CsModePoseControlIK::DragPoint(*camera, {100, 100}, 2.0f, current);
    EXPECT_TRUE(std::isfinite(far.x) && std::isfinite(far.y) && std::isfinite(far.z));
    // A camera squashed to nothing gives no usable ray.
    eye->transform().setLocalScale(Vec3{0});
    eye->transform().setRotation(Quat{NAN, NAN, NAN, NAN});
    // Equality also rules out NaN in the result, because NaN is not equal to itself.
    EXPECT_EQ(CsModePoseControlIK::DragPoint(*camera, {100, 100}, 2.0f, current), current);
}

// A handle whose bone is missing is left out; the limb it would drive keeps its pose.
TEST(PoseHandles, MissingBoneLeavesTheHandleOut) {
    World world;
    Object* figure = world.createObject("Figure");
    // Stays inactive until the bones and the limb's target are assigned, since the handles look
    // for their bones when they wake.
    figure->setActive(false);
    Object* upper = world.createObject("UpperArm", figure);
    Object* fore = world.createObject("Forearm", upper);
    fore->transform().setLocalPosition({0.3f, 0, 0});
    Object* hand = world.createObject("Hand", fore);
    hand->transform().setLocalPosition({0.3f, 0, 0});
    Object* good = world.createObject("IKGuide", figure);
    good->addComponent<CsIKGuideBone>()->Bone = fore->selfRef();
    Object* broken = world.createObject("IKGuide", figure);
    // Its Bone is left empty on purpose, and the limb below is given this handle as its target.
    broken->addComponent<CsIKGuideBone>();
    auto* limb = figure->addComponent<ik::LimbSolver>();
    limb->upperBone = upper->selfRef();
    limb->middleBone = fore->selfRef();
    limb->endBone = hand->selfRef();
    limb->target = broken->selfRef();
    ::testing::internal::CaptureStderr();
    figure->setActive(true);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("bone is missing"), std::string::npos) << err;
    // The handle with a bone moves to it on waking, so one broken handle does not stop the others.
    EXPECT_EQ(good->transform().position(), fore->transform().position());
    world.runFrame(world.frameStep());
    EXPECT_EQ(limb->target.get(), nullptr);
    // Two bones of 0.3 m in a straight line put the hand at x = 0.6. Had the limb still followed
    // the broken handle, which sits at the origin, the arm would have bent.
    EXPECT_NEAR(hand->transform().position().x, 0.6f, 1e-5f);
    EXPECT_NEAR(hand->transform().position().y, 0.0f, 1e-5f);
}

}  // namespace
}  // namespace pel::app
