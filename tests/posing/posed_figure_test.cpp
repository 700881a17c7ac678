#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "app/items/cs_pelmora_mode.h"
#include "app/placement/cs_item_all_transform_undo_redo.h"
#include "engine/ik/solver.h"
#include "host/script.h"
#include "tests/posing/posed_figure.h"

namespace pel::app {
namespace {

using testing::PosedFigure;

// Raises the right arm over the head, bends the left knee, turns the head to its left.
void pose(PosedFigure& f) {
    f.guides()->GuideOn();
    f.frame();
    const Vec3 head = f.bone("Head")->transform().position();
    Object* hand = f.handle("RightHand");
    f.dragTo(hand, {hand->transform().position().x * 0.6f, head.y + 0.35f, -0.02f});
    Object* foot = f.handle("LeftFoot");
    const Vec3 footAt = foot->transform().position();
    f.dragTo(foot, {footAt.x, footAt.y + 0.3f, footAt.z - 0.25f});
    Object* look = f.handle("Head");
    const Vec3 lookAt = look->transform().position();
    f.dragTo(look, {lookAt.x - 0.35f, lookAt.y, lookAt.z - 0.1f});
}

struct Snapshot {
    std::vector<Vec3> handles;
    std::vector<Quat> bones;
};

Snapshot snapshot(const PosedFigure& f) {
    Snapshot s;
    for (Object* h : f.allHandles()) {
        s.handles.push_back(h->transform().position());
    }
    for (const char* name : {"Spine1", "Neck", "Head", "RightUpperArm", "RightForearm", "LeftThigh",
                             "LeftCalf", "LeftFoot", "HairBack1", "SkirtFront1"}) {
        if (Object* b = f.bone(name)) {
            s.bones.push_back(b->transform().localRotation());
        }
    }
    return s;
}

TEST(PosedFigure, GeneratedFigureCarriesItsGuideGroupsAndSolvers) {
    World world;
    PosedFigure f(world);
    CsIKGuideControlManager* guides = f.guides();
    ASSERT_NE(guides, nullptr);
    EXPECT_EQ(guides->GuideGroup.size(), 4u);
    EXPECT_GE(world.service<ik::IkService>().solverCount(), 4u + 1 + 1 + 10 + 1 + 4);
    // Freshly loaded: no handle shown.
    for (Object* h : f.allHandles()) {
        EXPECT_FALSE(h->activeInHierarchy());
    }
    // Showing the handles does not move them: they stay on the bones' rest places.
    Object* hand = f.handle("RightHand");
    const Vec3 rest = hand->transform().position();
    guides->GuideOn();
    f.frame();
    EXPECT_EQ(hand->transform().position(), rest);
    EXPECT_EQ(guides->CurrentLabel(), "体");
    std::vector<std::string> labels;
    for (int i = 0; i < 4; ++i) {
        guides->GuideNextOn();
        labels.push_back(guides->CurrentLabel());
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"指", "髪", "服", "体"}));
    // The foot handle sits on the foot bone's rest place; the solved foot stays by it (a limb
    // near full stretch reaches a little short).
    EXPECT_LT(glm::length(f.handle("LeftFoot")->transform().position() -
                          f.bone("LeftFoot")->transform().position()),
              0.005f);
}

TEST(PosedFigure, DragsPoseArmKneeAndHeadWithoutInvertedJoints) {
    World world;
    PosedFigure f(world);
    pose(f);
    const Vec3 head = f.bone("Head")->transform().position();
    const Vec3 rightHand = f.bone("RightHand")->transform().position();
    EXPECT_GT(rightHand.y, head.y) << "the right hand is over the head";
    // The elbow stays behind the shoulder-hand line's side it bends to (no flip forward).
    const Vec3 elbow = f.bone("RightForearm")->transform().position();
    const Vec3 shoulder = f.bone("RightUpperArm")->transform().position();
    EXPECT_LE(elbow.z, std::max(shoulder.z, rightHand.z) + 0.02f);
    // The knee bends forward (+z): in front of the line from hip to ankle.
    const Vec3 hip = f.bone("LeftThigh")->transform().position();
    const Vec3 knee = f.bone("LeftCalf")->transform().position();
    const Vec3 ankle = f.bone("LeftFoot")->transform().position();
    EXPECT_GT(ankle.y, 0.2f);
    EXPECT_GT(knee.z, (hip.z + ankle.z) * 0.5f + 0.05f);
    // The head looks to the figure's left (-x) and stays upright.
    const Quat turn = f.bone("Head")->transform().rotation();
    EXPECT_LT((turn * Vec3{0, 0, 1}).x, -0.3f);
    EXPECT_GT((turn * Vec3{0, 1, 0}).y, 0.9f);
    // The other leg and arm stay where they were.
    EXPECT_NEAR(f.bone("RightFoot")->transform().position().y, 0.085f, 0.01f);
}

TEST(PosedFigure, UndoThreeTimesReturnsEveryHandleAndRedoRepeats) {
    World world;
    PosedFigure f(world);
    f.guides()->GuideOn();
    f.frame();
    const Snapshot start = snapshot(f);
    pose(f);
    const Snapshot posed = snapshot(f);
    for (int i = 0; i < 3; ++i) {
        f.drag->useUndo();
    }
    f.frame();
    const Snapshot undone = snapshot(f);
    EXPECT_EQ(undone.handles, start.handles);
    f.drag->useUndo();  // nothing left: changes nothing
    EXPECT_EQ(snapshot(f).handles, start.handles);
    for (int i = 0; i < 3; ++i) {
        f.drag->useRedo();
    }
    f.frame();
    EXPECT_EQ(snapshot(f).handles, posed.handles);
    EXPECT_EQ(snapshot(f).bones, posed.bones);
}

TEST(PosedFigure, SameDragsGiveBitIdenticalPoses) {
    Snapshot runs[2];
    for (Snapshot& run : runs) {
        World world;
        PosedFigure f(world);
        pose(f);
        run = snapshot(f);
    }
    ASSERT_EQ(runs[0].handles.size(), runs[1].handles.size());
    ASSERT_EQ(runs[0].bones.size(), runs[1].bones.size());
    EXPECT_EQ(std::memcmp(runs[0].handles.data(), runs[1].handles.data(),
                          runs[0].handles.size() * sizeof(Vec3)),
              0);
    EXPECT_EQ(std::memcmp(runs[0].bones.data(), runs[1].bones.data(),
                          runs[0].bones.size() * sizeof(Quat)),
              0);
}

}  // namespace
}  // namespace pel::app

namespace pel::app {
namespace {

TEST(FigureModeCommand, ScriptPutsTheFigureIntoPoseModeAndBack) {
    World world;
    testing::PosedFigure f(world);
    auto* mode = f.figure->addComponent<CsPelmoraMode>();
    Object* hand = f.handle("RightHand");
    Object* finger = f.handle("RightHandIndex3");
    auto steps = host::parseScript("figure-mode POSE " + f.figure->name() + "\n");
    ASSERT_TRUE(steps) << steps.error().message;
    EXPECT_EQ(host::runScript(world, *steps), 0);
    EXPECT_TRUE(mode->isPOSE());
    EXPECT_TRUE(hand->activeInHierarchy());
    EXPECT_FALSE(finger->activeInHierarchy());
    // Any object of the figure names it.
    steps = host::parseScript("figure-mode NORMAL Spine2\n");
    ASSERT_TRUE(steps);
    EXPECT_EQ(host::runScript(world, *steps), 0);
    EXPECT_TRUE(mode->isNORMAL());
    EXPECT_FALSE(hand->activeInHierarchy());
}

TEST(FigureModeCommand, RefusesUnknownModesAndFiguresWithoutMode) {
    World world;
    testing::PosedFigure f(world);
    for (const char* line : {"figure-mode SLEEP Spine2\n", "figure-mode POSE Spine2\n",
                             "figure-mode POSE NoSuchObject\n"}) {
        auto steps = host::parseScript(line);
        ASSERT_TRUE(steps) << line;
        EXPECT_EQ(host::runScript(world, *steps), 1) << line;
    }
    EXPECT_FALSE(host::parseScript("figure-mode POSE\n"));
}

}  // namespace
}  // namespace pel::app
