#include "engine/ik/biped_solver.h"

#include "tests/ik/humanoid_rig.h"
#include "tests/ik/ik_fixture.h"

namespace pel::testing {
namespace {

using ik::BipedEffector;
using ik::BipedLimb;

class BipedTest : public IkTest {
protected:
    void SetUp() override {
        IkTest::SetUp();
        rig = buildHumanoid(world);
        addBiped(world, rig);
        rest = snapshot(rig.bones);
    }

    Object* target(BipedEffector which) { return rig.targets[static_cast<int>(which)]; }
    Vec3 restPosition(const Object* bone) const {
        for (std::size_t i = 0; i < rig.bones.size(); ++i) {
            if (rig.bones[i] == bone) {
                return rest.positions[i];
            }
        }
        ADD_FAILURE() << "not a bone";
        return Vec3(0);
    }
    void moveTarget(BipedEffector which, Vec3 position) {
        target(which)->transform().setPosition(position);
    }
    void expectLimbLengthsKept(BipedLimb which) {
        ik::LimbBones bones = rig.biped->limb(which);
        EXPECT_NEAR(distance(bones.upper, bones.middle),
                    glm::length(restPosition(bones.middle) - restPosition(bones.upper)), 1e-4f);
        EXPECT_NEAR(distance(bones.middle, bones.end),
                    glm::length(restPosition(bones.end) - restPosition(bones.middle)), 1e-4f);
    }

    Humanoid rig;
    PoseSnapshot rest;
};

TEST_F(BipedTest, TargetsAtRestKeepTheRestPose) {
    frame();
    frame();
    expectSamePose(rest, snapshot(rig.bones), 1e-4f, rig.bones);
}

TEST_F(BipedTest, HandsAndFeetReachTheirTargets) {
    const Vec3 leftHand{-0.3f, 1.15f, 0.3f};
    const Vec3 rightHand{0.45f, 1.7f, 0.1f};
    const Vec3 leftFoot{-0.15f, 0.35f, 0.3f};
    const Vec3 rightFoot{0.15f, 0.2f, -0.2f};
    moveTarget(BipedEffector::LeftHand, leftHand);
    moveTarget(BipedEffector::RightHand, rightHand);
    moveTarget(BipedEffector::LeftFoot, leftFoot);
    moveTarget(BipedEffector::RightFoot, rightFoot);
    frame();
    EXPECT_LE(glm::length(rig.arms[0].hand->transform().position() - leftHand), 1e-3f);
    EXPECT_LE(glm::length(rig.arms[1].hand->transform().position() - rightHand), 1e-3f);
    EXPECT_LE(glm::length(rig.legs[0].foot->transform().position() - leftFoot), 1e-3f);
    EXPECT_LE(glm::length(rig.legs[1].foot->transform().position() - rightFoot), 1e-3f);
    for (int i = 0; i < ik::kBipedLimbCount; ++i) {
        expectLimbLengthsKept(static_cast<BipedLimb>(i));
    }
    // Knees bend forwards towards their goals, elbows backwards.
    EXPECT_GT(rig.legs[0].calf->transform().position().z, 0.1f);
    EXPECT_LT(rig.arms[0].fore->transform().position().z,
              (rig.arms[0].upper->transform().position().z + leftHand.z) * 0.5f);
    EXPECT_LE(glm::length(rig.hips->transform().position() - restPosition(rig.hips)), 1e-6f);
}

TEST_F(BipedTest, BodyEffectorLowersThePelvisWhileTheFeetStayPlanted) {
    Vec3 hips = restPosition(rig.hips);
    moveTarget(BipedEffector::Body, hips + Vec3(0, -0.25f, 0.05f));
    // The thigh handles would hold the pelvis back; these follow the body.
    target(BipedEffector::LeftThigh)->destroy();
    target(BipedEffector::RightThigh)->destroy();
    frame();
    EXPECT_LE(glm::length(rig.hips->transform().position() - (hips + Vec3(0, -0.25f, 0.05f))),
              1e-4f);
    for (int side = 0; side < 2; ++side) {
        SCOPED_TRACE(side);
        EXPECT_LE(glm::length(rig.legs[side].foot->transform().position() -
                              restPosition(rig.legs[side].foot)),
                  1e-3f);
        // Crouching bends the knees forwards, towards the knee goals.
        EXPECT_GT(rig.legs[side].calf->transform().position().z, 0.15f);
    }
    expectLimbLengthsKept(BipedLimb::LeftLeg);
    expectLimbLengthsKept(BipedLimb::RightLeg);
}

TEST_F(BipedTest, ThighEffectorsShiftAndTurnThePelvis) {
    const Vec3 shift{0.03f, -0.05f, 0.04f};
    Vec3 left = restPosition(rig.legs[0].thigh);
    Vec3 right = restPosition(rig.legs[1].thigh);
    moveTarget(BipedEffector::LeftThigh, left + shift);
    moveTarget(BipedEffector::RightThigh, right + shift);
    frame();
    EXPECT_LE(glm::length(rig.legs[0].thigh->transform().position() - (left + shift)), 1e-4f);
    EXPECT_LE(glm::length(rig.legs[1].thigh->transform().position() - (right + shift)), 1e-4f);
    EXPECT_LE(glm::length(rig.hips->transform().position() - (restPosition(rig.hips) + shift)),
              1e-4f);

    // Raising one thigh and lowering the other tilts the pelvis.
    moveTarget(BipedEffector::LeftThigh, left + Vec3(0, 0.02f, 0));
    moveTarget(BipedEffector::RightThigh, right - Vec3(0, 0.02f, 0));
    frame();
    EXPECT_LE(glm::length(rig.legs[0].thigh->transform().position() - (left + Vec3(0, 0.02f, 0))),
              3e-3f);
    EXPECT_GT(angleBetween(rig.hips->transform().rotation(), kIdentityRotation), 10.0f);
}

TEST_F(BipedTest, BodyHandleCarriesTheHipsAndThighHandlesAddTheirOffsets) {
    // Body and thigh handles all present, as a figure's guides are.
    const Vec3 shift{0.05f, -0.2f, 0.1f};
    Vec3 hips = restPosition(rig.hips);
    Vec3 left = restPosition(rig.legs[0].thigh);
    Vec3 right = restPosition(rig.legs[1].thigh);
    moveTarget(BipedEffector::Body, hips + shift);
    frame();
    EXPECT_LE(glm::length(rig.hips->transform().position() - (hips + shift)), 1e-4f);
    EXPECT_LE(glm::length(rig.legs[0].thigh->transform().position() - (left + shift)), 1e-4f);
    EXPECT_LT(angleBetween(rig.hips->transform().rotation(), kIdentityRotation), 0.01f);

    // A thigh handle raised 3 cm from its rest place raises that thigh 3 cm from where the body
    // handle put it, tilting the pelvis.
    moveTarget(BipedEffector::LeftThigh, left + Vec3(0, 0.03f, 0));
    frame();
    EXPECT_LE(
        glm::length(rig.legs[0].thigh->transform().position() - (left + shift + Vec3(0, 0.03f, 0))),
        3e-3f);
    EXPECT_LE(glm::length(rig.legs[1].thigh->transform().position() - (right + shift)), 3e-3f);
    EXPECT_GT(angleBetween(rig.hips->transform().rotation(), kIdentityRotation), 5.0f);
}

TEST_F(BipedTest, SpineBendsSoThatTheShouldersFollowTheirEffectors) {
    // Where the shoulders are when each spine bone leans 10 degrees forwards and turns 5 to the
    // left: a pose the spine can reach.
    World other;
    Humanoid bent = buildHumanoid(other);
    for (Object* bone : bent.spine) {
        bone->transform().setLocalRotation(angleAxis(5, axis::up) * angleAxis(10, axis::right));
    }
    Vec3 left = bent.arms[0].upper->transform().position();
    Vec3 right = bent.arms[1].upper->transform().position();
    moveTarget(BipedEffector::LeftShoulder, left);
    moveTarget(BipedEffector::RightShoulder, right);
    frame();
    EXPECT_LE(glm::length(rig.arms[0].upper->transform().position() - left), 2e-3f);
    EXPECT_LE(glm::length(rig.arms[1].upper->transform().position() - right), 2e-3f);
    EXPECT_NEAR(angleBetween(rig.spine.back()->transform().rotation(), kIdentityRotation),
                angleBetween(bent.spine.back()->transform().rotation(), kIdentityRotation), 2.0f);
    EXPECT_LE(glm::length(rig.hips->transform().position() - restPosition(rig.hips)), 1e-6f);
    // The bend is shared along the spine rather than taken by one joint.
    for (Object* bone : rig.spine) {
        EXPECT_GT(angleBetween(bone->transform().localRotation(), kIdentityRotation), 3.0f)
            << bone->name();
    }

    // Beyond reach (a lean about the hips, which would stretch the spine): the shoulders still
    // come most of the way.
    Vec3 hips = restPosition(rig.hips);
    Quat lean = angleAxis(25, axis::right);
    Vec3 farLeft = hips + lean * (restPosition(rig.arms[0].upper) - hips);
    Vec3 farRight = hips + lean * (restPosition(rig.arms[1].upper) - hips);
    moveTarget(BipedEffector::LeftShoulder, farLeft);
    moveTarget(BipedEffector::RightShoulder, farRight);
    frame();
    EXPECT_LT(glm::length(rig.arms[0].upper->transform().position() - farLeft),
              0.2f * glm::length(restPosition(rig.arms[0].upper) - farLeft));

    // One shoulder alone pulls the spine sideways.
    target(BipedEffector::RightShoulder)->destroy();
    Vec3 leftOnly = restPosition(rig.arms[0].upper) + Vec3(-0.05f, -0.03f, 0);
    moveTarget(BipedEffector::LeftShoulder, leftOnly);
    frame();
    EXPECT_LT(glm::length(rig.arms[0].upper->transform().position() - leftOnly), 2e-3f);
}

TEST_F(BipedTest, MissingTargetsAndBendGoalsAreTolerated) {
    moveTarget(BipedEffector::LeftHand, {-0.3f, 1.15f, 0.3f});
    moveTarget(BipedEffector::Body, restPosition(rig.hips) + Vec3(0, -0.1f, 0));
    frame();
    // Every handle gone: the figure goes back to rest.
    rig.handles->destroy();
    frame();
    expectSamePose(rest, snapshot(rig.bones), 1e-4f, rig.bones);

    // Bend goals missing, targets present: limbs still reach.
    Object* hand = makeHandle("Hand", {-0.3f, 1.15f, 0.3f});
    rig.biped->effector(BipedEffector::LeftHand).target = hand;
    frame();
    EXPECT_LE(distance(rig.arms[0].hand, hand), 1e-3f);

    // No pelvis: the limbs are still solved.
    rig.biped->effector(BipedEffector::Body).bone = nullptr;
    hand->transform().setPosition({-0.35f, 1.2f, 0.3f});
    frame();
    EXPECT_LE(distance(rig.arms[0].hand, hand), 1e-3f);
    for (Object* bone : rig.bones) {
        EXPECT_TRUE(isFinite(bone->transform().position()));
    }
}

TEST_F(BipedTest, AccessorsExposeEffectorsBendConstraintsAndChains) {
    const ik::BipedSolver& biped = *rig.biped;
    EXPECT_EQ(biped.effector(BipedEffector::RightFoot).target.get(),
              target(BipedEffector::RightFoot));
    EXPECT_EQ(biped.effector(BipedEffector::RightFoot).bone.get(), rig.legs[1].foot);
    EXPECT_EQ(biped.bendConstraint(BipedLimb::LeftArm).bendGoal.get(), rig.bendGoals[0]);
    EXPECT_EQ(biped.bendConstraint(BipedLimb::RightLeg).bone.get(), rig.legs[1].calf);
    ik::LimbBones arm = biped.limb(BipedLimb::RightArm);
    EXPECT_EQ(arm.upper, rig.arms[1].upper);
    EXPECT_EQ(arm.middle, rig.arms[1].fore);
    EXPECT_EQ(arm.end, rig.arms[1].hand);
    EXPECT_EQ(biped.pelvis(), rig.hips);
    EXPECT_EQ(biped.spine(), rig.spine);

    // Content with too few entries reads as effectors without target and bone.
    ik::BipedSolver partial;
    partial.effectors.resize(2);
    EXPECT_EQ(partial.effector(BipedEffector::RightThigh).target.get(), nullptr);
    EXPECT_EQ(partial.limb(BipedLimb::LeftLeg).upper, nullptr);
}

TEST_F(BipedTest, ElbowsAndKneesBendTowardsTheirGoalsWhereverTheLimbsReach) {
    // The goals left where they rest, behind the elbows and in front of the knees, while the
    // hands and feet reach the ways a person poses them.
    struct Case {
        const char* name;
        BipedLimb limb;
        BipedEffector end;
        Vec3 reach;  // from the limb's root
    };
    const Case cases[] = {
        {"hand forwards", BipedLimb::LeftArm, BipedEffector::LeftHand, {0, 0, 0.42f}},
        {"hand up", BipedLimb::LeftArm, BipedEffector::LeftHand, {0, 0.42f, 0}},
        {"hand across the chest",
         BipedLimb::LeftArm,
         BipedEffector::LeftHand,
         {0.3f, -0.1f, 0.25f}},
        {"hand down", BipedLimb::LeftArm, BipedEffector::LeftHand, {0, -0.42f, 0}},
        {"foot stepped forwards", BipedLimb::LeftLeg, BipedEffector::LeftFoot, {0, -0.7f, 0.25f}},
        {"foot kicked high", BipedLimb::LeftLeg, BipedEffector::LeftFoot, {0, -0.3f, 0.6f}},
        {"foot out to the side", BipedLimb::LeftLeg, BipedEffector::LeftFoot, {-0.45f, -0.6f, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ik::LimbBones bones = rig.biped->limb(c.limb);
        Vec3 root = restPosition(bones.upper);
        moveTarget(c.end, root + c.reach);
        frame();
        Vec3 goal = rig.bendGoals[static_cast<int>(c.limb)]->transform().position();
        Vec3 line = glm::normalize(c.reach);
        auto across = [&](Vec3 p) { return (p - root) - line * glm::dot(p - root, line); };
        ASSERT_GT(glm::length(glm::cross(line, glm::normalize(goal - root))),
                  std::sin(15 * kDegToRad))
            << "the goal lies off the limb's line";
        EXPECT_LE(angleBetween(across(bones.middle->transform().position()), across(goal)), 5.0f);
        moveTarget(c.end, restPosition(bones.end));
    }
}

}  // namespace
}  // namespace pel::testing
