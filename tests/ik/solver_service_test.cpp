/*
 * Builds small rigs and a full humanoid, moves the handles that the IK solvers follow, runs world
 * frames and checks where the bones end up. The recurring claim is that a solved pose depends on
 * the handles alone, so the history tests solve one layout, disturb the rig, solve the same layout
 * again and compare snapshots. The remaining tests cover the order solvers run in, the reference
 * pose they start from, how they join and leave the service, handles at non-finite places, and
 * settings loaded from JSON text. Handles and settings are changed between frames, and the next
 * frame does the solving.
 */
#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <random>

#include "engine/core/object_format.h"
#include "engine/ik/biped_solver.h"
#include "engine/ik/chain_solver.h"
#include "engine/ik/limb_solver.h"
#include "engine/ik/look_at_solver.h"
#include "engine/ik/rotation_limit.h"
#include "tests/ik/humanoid_rig.h"
#include "tests/ik/ik_fixture.h"
#include "tests/support/log_capture.h"

namespace pel::testing {
namespace {

using SolverServiceTest = IkTest;

// A rig under test: its bones, those its solvers write, and its handles with two layouts to
// move them between.
struct Scene {
    // Bones whose poses are compared. For the full body this is the whole rig, including bones
    // that no solver writes.
    std::vector<Object*> bones;
    // Bones that scramble() may disturb; left empty, it stands for all of `bones`. A bone outside
    // every solver has to stay out of this list when it is also compared, because nothing would
    // undo its twist.
    std::vector<Object*> solved;
    // Objects moved by place(). Both layouts hold one position per handle, in the same order as
    // this list.
    std::vector<Object*> handles;
    // The positions that are solved twice and compared.
    std::vector<Vec3> layout;
    // Solved between the two compared solves, so that anything remembered from a different pose
    // would show.
    std::vector<Vec3> otherLayout;
};

// Moves the handles only; the bones follow at the next frame. The layout is indexed by handle, so
// it must be at least as long as `handles`.
void place(const Scene& scene, const std::vector<Vec3>& layout) {
    for (std::size_t i = 0; i < scene.handles.size(); ++i) {
        scene.handles[i]->transform().setPosition(layout[i]);
    }
}

// Twists every bone (and shifts it a little) at random: a prior pose the solvers must forget.
void scramble(const Scene& scene, unsigned seed) {
    // A fixed seed makes the disturbance repeatable. The history test passes 1 and then 2, so its
    // two solves begin from different poses.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> angle(-120, 120);
    std::uniform_real_distribution<float> shift(-0.05f, 0.05f);
    for (Object* bone : scene.solved.empty() ? scene.bones : scene.solved) {
        Transform& t = bone->transform();
        t.setLocalRotation(eulerToRotation({angle(random), angle(random), angle(random)}));
        // Shifting the local position changes the bone lengths too, so a solver that restored
        // rotations alone would fail the comparison.
        t.setLocalPosition(t.localPosition() + Vec3(shift(random), shift(random), shift(random)));
    }
}

// A label and a function that builds a rig in the given world. The returned Scene points at
// objects of that world, so it must not be used after the world is gone.
struct HistoryCase {
    const char* name;
    std::function<Scene(IkTest&, World&)> build;
};

// Each case solves the same layout twice: first from a scramble with seed 1, then after a solve of
// the other layout and a scramble with seed 2. A solver that started from the current pose instead
// of a fixed one would carry the difference into the second snapshot.
TEST_F(SolverServiceTest, SameHandlePositionsGiveTheSameBonesWhateverThePoseBefore) {
    const HistoryCase cases[] = {
        {"limb",
         [](IkTest&, World& caseWorld) {
             Humanoid rig = buildHumanoid(caseWorld);
             auto* limb = rig.root->addComponent<ik::LimbSolver>();
             limb->upperBone = rig.arms[0].upper;
             limb->middleBone = rig.arms[0].fore;
             limb->endBone = rig.arms[0].hand;
             // Both handles are created at a default position; place() puts them where they belong
             // before either compared solve.
             Object* target = addHandle(caseWorld, rig, "Target", {});
             Object* goal = addHandle(caseWorld, rig, "Goal", {});
             limb->target = target;
             limb->bendGoal = goal;
             // A partial weight is a blend, which would expose a leftover hand rotation: at full
             // weight the target's rotation could simply overwrite it.
             limb->rotationWeight = 0.5f;
             target->transform().setEulerAngles({20, 30, 40});
             return Scene{{rig.arms[0].upper, rig.arms[0].fore, rig.arms[0].hand},
                          {},
                          {target, goal},
                          {{-0.4f, 1.2f, 0.2f}, {-0.4f, 1.5f, -0.5f}},
                          {{-0.2f, 1.0f, -0.2f}, {-0.3f, 0.5f, 0.5f}}};
         }},
        {"chain with hinge limits",
         [](IkTest&, World& caseWorld) {
             Humanoid rig = buildHumanoid(caseWorld);
             std::vector<Object*> strand = rig.hair[0];
             // The last bone gets no limit, since it has no further bone of the strand to swing.
             // Writing the test as i + 1 < size also keeps an empty strand from wrapping the
             // unsigned size below zero.
             for (std::size_t i = 0; i + 1 < strand.size(); ++i) {
                 auto* hinge = strand[i]->addComponent<ik::HingeLimit>();
                 hinge->minAngle = -30;
                 hinge->maxAngle = 60;
             }
             ik::ChainSolver* chain = addChain(caseWorld, rig, strand);
             // Zero tolerance removes the slack within which two different poses could both count
             // as close enough.
             chain->tolerance = 0;
             return Scene{
                 strand, {}, {chain->target.get()}, {{-0.1f, 1.5f, 0.1f}}, {{0.1f, 1.8f, -0.2f}}};
         }},
        {"look-at",
         [](IkTest&, World& caseWorld) {
             Humanoid rig = buildHumanoid(caseWorld);
             auto* look = rig.head->addComponent<ik::LookAtSolver>();
             look->head = rig.head;
             look->eyes = {Ref<Object>(rig.eyes[0]), Ref<Object>(rig.eyes[1])};
             // As with the limb, a weight below 1 lets a scrambled head show through if the blend
             // began from the current pose.
             look->headWeight = 0.7f;
             look->clampAngle = 50;
             Object* target = addHandle(caseWorld, rig, "LookTarget", {});
             look->target = target;
             return Scene{{rig.head, rig.eyes[0], rig.eyes[1]},
                          {},
                          {target},
                          {{1, 1.4f, 0.5f}},
                          {{-1, 2, -1}}};
         }},
        {"full body with chains and look-at",
         [](IkTest&, World& caseWorld) {
             Humanoid rig = buildHumanoid(caseWorld);
             addBiped(caseWorld, rig);
             Scene scene;
             scene.bones = rig.bones;
             // Clavicles, neck, toes and the fingers without chains belong to no solver.
             scene.solved = {rig.hips, rig.head, rig.eyes[0], rig.eyes[1]};
             scene.solved.insert(scene.solved.end(), rig.spine.begin(), rig.spine.end());
             // The limb enumerators are used as the indices 0 to kBipedLimbCount - 1, and each
             // contributes its three bones to the scrambled set.
             for (int i = 0; i < ik::kBipedLimbCount; ++i) {
                 ik::LimbBones limb = rig.biped->limb(static_cast<ik::BipedLimb>(i));
                 scene.solved.insert(scene.solved.end(), {limb.upper, limb.middle, limb.end});
             }
             for (Object* handle : rig.targets) {
                 scene.handles.push_back(handle);
             }
             for (Object* goal : rig.bendGoals) {
                 scene.handles.push_back(goal);
             }
             // The braced list copies the four bone vectors, but they hold pointers, so the chains
             // still act on the rig's own bones. The chains' bones are added to the scrambled set
             // as well.
             for (const auto& bones :
                  {rig.hair[0], rig.hair[1], rig.arms[0].fingers[1], rig.arms[1].fingers[1]}) {
                 scene.handles.push_back(addChain(caseWorld, rig, bones)->target.get());
                 scene.solved.insert(scene.solved.end(), bones.begin(), bones.end());
             }
             auto* look = rig.head->addComponent<ik::LookAtSolver>();
             look->head = rig.head;
             look->eyes = {Ref<Object>(rig.eyes[0]), Ref<Object>(rig.eyes[1])};
             look->target = addHandle(caseWorld, rig, "LookTarget", {0, 1.6f, 1});
             scene.handles.push_back(look->target.get());
             std::mt19937 random(7);
             std::uniform_real_distribution<float> offset(-0.15f, 0.15f);
             // Both layouts are offsets from the same starting place p, within 0.15 on each axis,
             // so the second is not the first one shifted again. Running over `handles` keeps the
             // layouts in the order place() expects, which is why this comes after the last handle
             // is added.
             for (Object* handle : scene.handles) {
                 Vec3 p = handle->transform().position();
                 scene.layout.push_back(p + Vec3(offset(random), offset(random), offset(random)));
                 scene.otherLayout.push_back(p +
                                             Vec3(offset(random), offset(random), offset(random)));
             }
             return scene;
         }},
    };
    for (const HistoryCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh world for every case keeps solvers of earlier cases from running in this one.
        World caseWorld;
        Scene scene = c.build(*this, caseWorld);
        // One frame runs before anything is scrambled, so that the solvers first meet the rig in
        // its rest pose and not in a twisted one.
        caseWorld.runFrame(caseWorld.frameStep());

        place(scene, scene.layout);
        scramble(scene, 1);
        caseWorld.runFrame(caseWorld.frameStep());
        PoseSnapshot first = snapshot(scene.bones);

        // Solves a different pose without scrambling, so the solvers leave behind a result of
        // their own for the next solve to forget.
        place(scene, scene.otherLayout);
        caseWorld.runFrame(caseWorld.frameStep());
        // Here the scramble comes before the handles are placed, the reverse of the first solve;
        // neither order may matter.
        scramble(scene, 2);
        place(scene, scene.layout);
        caseWorld.runFrame(caseWorld.frameStep());
        expectSamePose(first, snapshot(scene.bones), 1e-5f, scene.bones);
    }
}

// The tassel's first bone is a child of the hand. If solvers ran in the order they were added, the
// tassel would reach for its target from the old hand position and then be carried away when the
// arm moved.
TEST_F(SolverServiceTest, SolversRunParentsFirstWhateverOrderTheyWereAdded) {
    // The middle joint lies slightly off the straight line: the offsets put it at z = -0.02 while
    // the shoulder and hand are at z = 0. That small bend gives the limb a plane to bend in.
    std::vector<Object*> arm = makeChain("Arm", {0, 1, 0}, {{0.3f, 0, -0.02f}, {0.25f, 0, 0.02f}});
    // A three-bone tassel hanging from the hand; its solver is enabled before the arm's.
    std::vector<Object*> tassel;
    Object* parent = arm[2];
    // `parent` moves down the strand, so the first bone hangs from the hand and each later one
    // from the bone before it.
    for (int i = 0; i < 3; ++i) {
        parent = world.createObject("Tassel" + std::to_string(i), parent);
        parent->transform().setLocalPosition(i == 0 ? Vec3(0.02f, 0, 0) : Vec3(0, -0.05f, 0));
        tassel.push_back(parent);
    }
    auto* chain = tassel[0]->addComponent<ik::ChainSolver>();
    // addComponent() has already enabled the solver by now, so it joins ahead of the arm's solver
    // even though its bones are assigned afterwards.
    chain->bones = {Ref<Object>(tassel[0]), Ref<Object>(tassel[1]), Ref<Object>(tassel[2])};
    chain->iterations = 30;
    chain->tolerance = 0.0005f;
    auto* limb = arm[0]->addComponent<ik::LimbSolver>();
    limb->upperBone = arm[0];
    limb->middleBone = arm[1];
    limb->endBone = arm[2];

    // The hand target is about 0.41 from the shoulder, inside the arm's length of about 0.55, so a
    // miss cannot be blamed on reach.
    Object* hand = makeHandle("HandTarget", {0.2f, 1.3f, 0.2f});
    Object* tip = makeHandle("TasselTarget", {0.26f, 1.25f, 0.25f});
    limb->target = hand;
    chain->target = tip;
    // Just one frame is run. A second one would let a tassel solved too early catch up and hide
    // the wrong order.
    frame();
    EXPECT_LE(distance(arm[2], hand), 1e-3f);
    // The chain may stop as soon as it is within its tolerance; the extra 1e-5 covers float
    // rounding.
    EXPECT_LE(distance(tassel[2], tip), chain->tolerance + 1e-5f)
        << "the tassel solved after the arm that carries it";
}

// Shows both sides of the reference: a bone turned by hand is put back by the next frame, unless
// setReferencePose() is called before that frame.
TEST_F(SolverServiceTest, SetReferencePoseRecapturesThePoseToStartFrom) {
    std::vector<Object*> arm = makeChain("Arm", {0, 1, 0}, {{0.3f, 0, 0}, {0.25f, 0, 0}});
    auto* limb = arm[0]->addComponent<ik::LimbSolver>();
    limb->upperBone = arm[0];
    limb->middleBone = arm[1];
    limb->endBone = arm[2];
    frame();
    PoseSnapshot rest = snapshot(arm);

    // Content poses the arm; without a new reference the solver puts the rest pose back.
    arm[1]->transform().setLocalRotation(angleAxis(40, axis::up));
    frame();
    expectSamePose(rest, snapshot(arm), 1e-6f, arm);

    // The turn has to be applied again because the last frame undid it. The reference must then be
    // taken before the next frame, which would otherwise restore the straight arm.
    arm[1]->transform().setLocalRotation(angleAxis(40, axis::up));
    limb->setReferencePose();
    PoseSnapshot posed = snapshot(arm);
    frame();
    expectSamePose(posed, snapshot(arm), 1e-6f, arm);

    // The bent reference gives the bend plane a straight rest pose lacks.
    Object* target = makeHandle("Target", {0.3f, 1, 0});
    limb->target = target;
    frame();
    EXPECT_LE(distance(arm[2], target), 1e-3f);
    // The reference was bent about the up axis, so its plane is horizontal at the shoulder's
    // height of 1. An elbow bent in some other plane would leave that height.
    EXPECT_NEAR(arm[1]->transform().position().y, 1.0f, 1e-4f) << "bent in the rest plane";
}

// The count is read straight after each change, with no frame between, so joining and leaving must
// take effect at once. A solver counts only while it is enabled and its object is active.
TEST_F(SolverServiceTest, SolversJoinAndLeaveWithTheirObjectsActivity) {
    auto& service = world.service<ik::IkService>();
    Object* holder = world.createObject("Holder");
    holder->setActive(false);
    auto* chain = holder->addComponent<ik::ChainSolver>();
    EXPECT_EQ(service.solverCount(), 0u);
    holder->setActive(true);
    EXPECT_EQ(service.solverCount(), 1u);
    chain->setEnabled(false);
    EXPECT_EQ(service.solverCount(), 0u);
    chain->setEnabled(true);
    // The chain is enabled again by now, so adding the look-at solver brings the count to 1 + 1 =
    // 2.
    holder->addComponent<ik::LookAtSolver>();
    EXPECT_EQ(service.solverCount(), 2u);
    holder->destroy();
    EXPECT_EQ(service.solverCount(), 0u);
    // Runs a frame after the holder is destroyed, so that a stale entry left in the service would
    // be touched here.
    frame();
}

TEST_F(SolverServiceTest, SameHandlesGiveBitIdenticalBones) {
    // The full body with limits, chains and look-at: a pose depends on the handles alone, to
    // the last bit, whatever was solved in between.
    Humanoid rig = buildHumanoid(world);
    addBiped(world, rig);
    // The hinge on the forearm and the cone on the spine bone add clamping to the solve, so those
    // paths are compared bit for bit too.
    rig.arms[0].fore->addComponent<ik::HingeLimit>()->axis = axis::up;
    rig.spine[1]->addComponent<ik::SwingTwistLimit>()->swingLimit = 10;
    std::vector<Object*> handles(rig.targets.begin(), rig.targets.end());
    handles.insert(handles.end(), rig.bendGoals.begin(), rig.bendGoals.end());
    handles.push_back(addChain(world, rig, rig.hair[0])->target.get());
    auto* look = rig.head->addComponent<ik::LookAtSolver>();
    look->head = rig.head;
    look->eyes = {Ref<Object>(rig.eyes[0]), Ref<Object>(rig.eyes[1])};
    look->target = addHandle(world, rig, "LookTarget", {0.4f, 1.9f, 0.7f});
    handles.push_back(look->target.get());
    std::mt19937 random(9);
    std::uniform_real_distribution<float> offset(-0.2f, 0.2f);
    // Draws an offset of up to 0.2 per axis around each handle's current position. Both layouts
    // are drawn before any handle moves, so they centre on the same places, and they differ
    // because the generator has advanced.
    auto layout = [&] {
        std::vector<Vec3> places;
        for (Object* handle : handles) {
            places.push_back(handle->transform().position() +
                             Vec3(offset(random), offset(random), offset(random)));
        }
        return places;
    };
    // Hides the function of the same name above and, unlike it, also runs the frame that solves
    // the new layout.
    auto place = [&](const std::vector<Vec3>& places) {
        for (std::size_t i = 0; i < handles.size(); ++i) {
            handles[i]->transform().setPosition(places[i]);
        }
        frame();
    };
    std::vector<Vec3> first = layout();
    std::vector<Vec3> second = layout();
    place(first);
    PoseSnapshot once = snapshot(rig.bones);
    place(second);
    place(first);
    PoseSnapshot again = snapshot(rig.bones);
    for (std::size_t i = 0; i < rig.bones.size(); ++i) {
        SCOPED_TRACE(rig.bones[i]->name());
        // memcmp is stricter than ==: it tells 0 from -0, and it does not fail on equal NaN bits.
        EXPECT_EQ(std::memcmp(&once.positions[i], &again.positions[i], sizeof(Vec3)), 0);
        EXPECT_EQ(std::memcmp(&once.rotations[i], &again.rotations[i], sizeof(Quat)), 0);
    }
}

// Breaks five handles in different ways and moves a sixth to a valid place. The broken ones must
// act as if absent, while the valid one still pulls its hand.
TEST_F(SolverServiceTest, HandlesAtNonFinitePlacesAreIgnoredWithOneWarningEach) {
    LogCapture log;
    Humanoid rig = buildHumanoid(world);
    addBiped(world, rig);
    ik::ChainSolver* chain = addChain(world, rig, rig.hair[0]);
    auto* look = rig.head->addComponent<ik::LookAtSolver>();
    look->head = rig.head;
    look->target = addHandle(world, rig, "LookTarget", {0.5f, 1.6f, 1});
    frame();
    // Taken after a solved frame with all handles still finite; the left arm is compared with it
    // later.
    PoseSnapshot rest = snapshot(rig.bones);
    Object* body = rig.targets[static_cast<int>(ik::BipedEffector::Body)];
    Object* leftHand = rig.targets[static_cast<int>(ik::BipedEffector::LeftHand)];
    Object* rightHand = rig.targets[static_cast<int>(ik::BipedEffector::RightHand)];
    Object* kneeGoal = rig.bendGoals[static_cast<int>(ik::BipedLimb::LeftLeg)];
    Vec3 hips = rig.hips->transform().position();

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    body->transform().setPosition({nan, 1, 0});
    leftHand->transform().setPosition({-0.3f, inf, 0.3f});
    // Only the rotation is broken here and the position stays finite, yet the handle is one of the
    // five that are warned about.
    kneeGoal->transform().setLocalRotation(Quat(nan, 0, 0, 0));
    chain->target->transform().setPosition({nan, nan, nan});
    look->target->transform().setPosition({0, -inf, 1});
    rightHand->transform().setPosition({0.45f, 1.7f, 0.1f});
    // Two frames run with the same broken handles. A warning repeated every frame would give 10
    // lines instead of 5.
    frame();
    frame();
    for (Object* bone : rig.bones) {
        // Stops at the first non-finite bone, since one bad bone makes the distances measured
        // below meaningless.
        ASSERT_TRUE(isFinite(bone->transform().position()) &&
                    isFinite(bone->transform().rotation()))
            << bone->name();
    }
    EXPECT_EQ(log.count("is not at a finite place; ignored"), 5) << "one warning per handle";
    EXPECT_TRUE(log.contains("handle \"HipsGuide\""));
    // Broken handles pull nothing; the others still do.
    EXPECT_LE(glm::length(rig.hips->transform().position() - hips), 1e-6f);
    EXPECT_LE(distance(rig.arms[1].hand, rightHand), 1e-3f);
    std::vector<Object*> leftArm = {rig.arms[0].upper, rig.arms[0].fore, rig.arms[0].hand};
    // Picks the left arm out of the whole-rig snapshot. positions[i] and rotations[i] belong to
    // rig.bones[i], so each bone looked up must be in that list.
    PoseSnapshot leftRest;
    for (Object* bone : leftArm) {
        auto i = std::find(rig.bones.begin(), rig.bones.end(), bone) - rig.bones.begin();
        leftRest.positions.push_back(rest.positions[i]);
        leftRest.rotations.push_back(rest.rotations[i]);
    }
    expectSamePose(leftRest, snapshot(leftArm), 1e-5f, leftArm);

    // Mended, the handle pulls again; broken again, it warns again.
    body->transform().setPosition(hips + Vec3(0, -0.1f, 0));
    frame();
    EXPECT_LE(glm::length(rig.hips->transform().position() - (hips + Vec3(0, -0.1f, 0))), 1e-4f);
    body->transform().setPosition({nan, 1, 0});
    frame();
    // The body handle warns a second time because it was valid in between: 5 + 1 = 6. The other
    // four stayed broken and stay silent.
    EXPECT_EQ(log.count("is not at a finite place; ignored"), 6);
}

// A three-bone limb with its handles, where each "ref" names the object with that "id". Only the
// LimbSolver is enabled, so the other three solvers hold settings without moving bones. The biped
// lists are short on purpose, and "stiffness" is a name the effector does not have; both should
// warn without stopping the load.
constexpr const char* kFigure = R"({
  "format": "pelmoras-objects", "version": 1,
  "objects": [{
    "name": "Figure", "id": 1,
    "components": [
      { "type": "LimbSolver", "fields": {
          "upperBone": {"ref": 2}, "middleBone": {"ref": 3}, "endBone": {"ref": 4},
          "target": {"ref": 10}, "bendGoal": {"ref": 11}, "bendGoalWeight": 0.75 } },
      { "type": "BipedSolver", "enabled": false, "fields": {
          "effectors": [ {"target": {"ref": 10}, "bone": {"ref": 2}, "positionWeight": 0.5},
                         {"bone": {"ref": 4}, "stiffness": 1} ],
          "bendConstraints": [ {"bendGoal": {"ref": 11}, "bone": {"ref": 3}, "weight": 0.25} ],
          "iterations": 3 } },
      { "type": "ChainSolver", "enabled": false, "fields": {
          "bones": [{"ref": 2}, {"ref": 3}, {"ref": 4}], "target": {"ref": 10},
          "iterations": 7, "weight": 0.5, "tolerance": 0.01 } },
      { "type": "LookAtSolver", "enabled": false, "fields": {
          "target": {"ref": 10}, "head": {"ref": 4}, "eyes": [{"ref": 3}], "headWeight": 0.5,
          "eyesWeight": 0.25, "clampAngle": 45, "axis": [0, 1, 0], "up": [0, 0, 1] } }
    ],
    "children": [
      { "name": "Upper", "id": 2, "position": [0, 1, 0], "children": [
        { "name": "Middle", "id": 3, "position": [0.3, 0, -0.02],
          "components": [ { "type": "HingeLimit",
                            "fields": { "axis": [0, 1, 0], "minAngle": -20, "maxAngle": 80 } },
                          { "type": "SwingTwistLimit",
                            "fields": { "swingLimit": 30, "twistLimit": 10 } } ],
          "children": [ { "name": "End", "id": 4, "position": [0.25, 0, 0.02] } ] } ] },
      { "name": "Target", "id": 10, "position": [0.53, 1.1, 0.05] },
      { "name": "Goal", "id": 11, "position": [0.2, 2, 0] }
    ]
  }]
})";

TEST_F(SolverServiceTest, SolverSettingsAreContentFieldsAndCopiesSolveTheirOwnRig) {
    // Capturing starts before the load, because the warnings checked below are written while the
    // fields are read.
    LogCapture log;
    auto loaded = loadTemplate(world, kFigure);
    ASSERT_TRUE(loaded) << loaded.error().message;
    Object* figure = world.adopt(*loaded);
    EXPECT_TRUE(log.contains("has no value \"stiffness\""));
    EXPECT_TRUE(log.contains("expected 9 effectors and 4 bend constraints, got 2 and 1"));

    Object* upper = figure->find("Upper");
    Object* middle = figure->find("Upper/Middle");
    Object* end = figure->find("Upper/Middle/End");
    Object* target = figure->find("Target");
    auto* limb = figure->getComponent<ik::LimbSolver>();
    ASSERT_NE(limb, nullptr);
    EXPECT_EQ(limb->upperBone.get(), upper);
    EXPECT_EQ(limb->bendGoal.get(), figure->find("Goal"));
    EXPECT_FLOAT_EQ(limb->bendGoalWeight, 0.75f);

    auto* biped = figure->getComponent<ik::BipedSolver>();
    ASSERT_NE(biped, nullptr);
    // List entries fill the effectors by position: the first goes to Body and the second to
    // LeftHand.
    EXPECT_EQ(biped->effector(ik::BipedEffector::Body).target.get(), target);
    EXPECT_FLOAT_EQ(biped->effector(ik::BipedEffector::Body).positionWeight, 0.5f);
    EXPECT_EQ(biped->effector(ik::BipedEffector::LeftHand).bone.get(), end);
    // The second entry gives no positionWeight, so the default of 1 stands. RightThigh lies past
    // the end of the two listed entries and keeps its empty bone.
    EXPECT_FLOAT_EQ(biped->effector(ik::BipedEffector::LeftHand).positionWeight, 1.0f);
    EXPECT_EQ(biped->effector(ik::BipedEffector::RightThigh).bone.get(), nullptr);
    EXPECT_EQ(biped->bendConstraint(ik::BipedLimb::LeftArm).bone.get(), middle);
    EXPECT_FLOAT_EQ(biped->bendConstraint(ik::BipedLimb::LeftArm).weight, 0.25f);
    EXPECT_EQ(biped->iterations, 3);

    auto* chain = figure->getComponent<ik::ChainSolver>();
    ASSERT_NE(chain, nullptr);
    // A disabled solver still gets all its fields; it just does not run.
    EXPECT_FALSE(chain->enabled());
    EXPECT_EQ(chain->lastBone(), end);
    EXPECT_EQ(chain->iterations, 7);
    EXPECT_FLOAT_EQ(chain->tolerance, 0.01f);

    auto* look = figure->getComponent<ik::LookAtSolver>();
    ASSERT_NE(look, nullptr);
    ASSERT_EQ(look->eyes.size(), 1u);
    EXPECT_EQ(look->eyes[0].get(), middle);
    EXPECT_FLOAT_EQ(look->clampAngle, 45.0f);
    EXPECT_EQ(look->axis, Vec3(0, 1, 0));
    EXPECT_EQ(look->up, Vec3(0, 0, 1));

    auto* hinge = middle->getComponent<ik::HingeLimit>();
    ASSERT_NE(hinge, nullptr);
    EXPECT_EQ(hinge->axis, Vec3(0, 1, 0));
    EXPECT_FLOAT_EQ(hinge->maxAngle, 80.0f);
    auto* cone = middle->getComponent<ik::SwingTwistLimit>();
    ASSERT_NE(cone, nullptr);
    EXPECT_EQ(cone->axis, axis::up) << "default axis kept";
    EXPECT_FLOAT_EQ(cone->twistLimit, 10.0f);

    // The target asks for less bend than Middle's hinge allows, so the limb reaches it.
    frame();
    // The target is about 0.54 from Upper and the limb is about 0.55 long, so it is within reach
    // with little bend.
    EXPECT_LE(distance(end, target), 1e-3f);

    // A copy refers to its own bones and handles.
    Object* copy = world.instantiate(*figure);
    ASSERT_NE(copy, nullptr);
    auto* copiedBiped = copy->getComponent<ik::BipedSolver>();
    EXPECT_EQ(copiedBiped->effector(ik::BipedEffector::Body).target.get(), copy->find("Target"));
    EXPECT_EQ(copiedBiped->bendConstraint(ik::BipedLimb::LeftArm).bone.get(),
              copy->find("Upper/Middle"));
    Object* copiedTarget = copy->find("Target");
    // Moves only the copy's target and then checks both figures. If the copy still referred to the
    // original's objects, one of the two ends would miss its own target.
    copiedTarget->transform().setPosition({0.5f, 1.2f, 0.05f});
    frame();
    EXPECT_LE(distance(copy->find("Upper/Middle/End"), copiedTarget), 1e-3f);
    EXPECT_LE(distance(end, target), 1e-3f);
}

// Each case is valid JSON with one bad value. The load has to fail as a whole, and the message has
// to say which field or list item was wrong.
TEST_F(SolverServiceTest, MalformedSolverRecordsAreRefusedWithTheirPlace) {
    struct Case {
        // Members spliced between the braces of "fields", so the text carries no braces of its own
        // around them.
        const char* fields;
        const char* message;
    };
    const Case cases[] = {
        {R"("effectors": 5)", "BipedSolver.effectors: expected a list"},
        {R"("effectors": [3])", "item 0: expected an object of named values"},
        {R"("effectors": [{"target": {"ref": 99}}])", "no object with id 99"},
        {R"("bendConstraints": [{"weight": "heavy"}])", "item 0: weight:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        // The tail closes, in order, the fields, the component, the component list, the object,
        // the object list and the document.
        std::string text = std::string(R"({"format": "pelmoras-objects", "version": 1,
          "objects": [{"name": "Figure", "components": [{"type": "BipedSolver", "fields": {)") +
                           c.fields + "}}]}]}";
        auto loaded = loadTemplate(world, text);
        // The error is read below, which makes sense only after a failed load, so a success ends
        // the test here.
        ASSERT_FALSE(loaded);
        EXPECT_NE(loaded.error().message.find(c.message), std::string::npos)
            << loaded.error().message;
    }
}

}  // namespace
}  // namespace pel::testing
