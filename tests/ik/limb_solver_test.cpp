#include "engine/ik/limb_solver.h"

#include <random>

#include "engine/ik/ik_math.h"
#include "tests/ik/ik_fixture.h"

namespace pel::testing {
namespace {

// Upper bone 0.3 along +X, lower bone 0.25, resting slightly bent with the joint towards -Z.
class LimbTest : public IkTest {
protected:
    void SetUp() override {
        IkTest::SetUp();
        bones = makeChain("Arm", {0, 1, 0}, {{0.3f, 0, -0.02f}, {0.25f, 0, 0.02f}});
        solver = bones[0]->addComponent<ik::LimbSolver>();
        solver->upperBone = bones[0];
        solver->middleBone = bones[1];
        solver->endBone = bones[2];
        target = makeHandle("Target", bones[2]->transform().position());
        solver->target = target;
        rest = snapshot(bones);
        upperLength = glm::length(rest.positions[1] - rest.positions[0]);
        lowerLength = glm::length(rest.positions[2] - rest.positions[1]);
    }

    Vec3 root() const { return bones[0]->transform().position(); }
    Vec3 joint() const { return bones[1]->transform().position(); }
    Vec3 tip() const { return bones[2]->transform().position(); }

    void expectLengthsKept() const {
        EXPECT_NEAR(glm::length(joint() - root()), upperLength, 1e-4f);
        EXPECT_NEAR(glm::length(tip() - joint()), lowerLength, 1e-4f);
    }

    std::vector<Object*> bones;
    ik::LimbSolver* solver = nullptr;
    Object* target = nullptr;
    PoseSnapshot rest;
    float upperLength = 0;
    float lowerLength = 0;
};

TEST_F(LimbTest, ReachableTargetsAreReachedWithinAMillimetreKeepingBoneLengths) {
    const Vec3 targets[] = {
        {0.4f, 1.0f, 0.1f},  {0.1f, 1.3f, 0.2f},    {0.2f, 0.6f, -0.2f}, {-0.3f, 1.1f, 0.0f},
        {0.0f, 1.0f, 0.45f}, {0.05f, 1.05f, 0.05f}, {0.54f, 1.0f, 0.0f}, {0.3f, 1.3f, -0.3f},
    };
    for (Vec3 t : targets) {
        SCOPED_TRACE(::testing::Message() << "target " << t.x << ", " << t.y << ", " << t.z);
        target->transform().setPosition(t);
        frame();
        EXPECT_LE(glm::length(tip() - t), 1e-3f);
        expectLengthsKept();
        EXPECT_LE(glm::length(root() - rest.positions[0]), 1e-6f) << "the root never moves";
    }
}

TEST_F(LimbTest, EveryTargetShortOfTheSoftenedStretchIsReachedWithinAHundredthOfAMillimetre) {
    // Random targets from nearly folded to the start of the softened stretch before full
    // extension, with and without a bend goal anywhere around.
    Object* goal = makeHandle("BendGoal", {0, 0, 0});
    float full = upperLength + lowerLength;
    float band = ik::softReachBand(upperLength, lowerLength,
                                   glm::length(rest.positions[2] - rest.positions[0]));
    ASSERT_GT(band, 0.0f);
    ASSERT_LT(band, 0.02f * full);
    std::mt19937 random(11);
    std::uniform_real_distribution<float> unit(-1, 1);
    std::uniform_real_distribution<float> reach(std::abs(upperLength - lowerLength) + 0.02f,
                                                full - band);
    auto direction = [&] {
        Vec3 d;
        do {
            d = Vec3(unit(random), unit(random), unit(random));
        } while (glm::length(d) > 1 || glm::length(d) < 0.1f);
        return glm::normalize(d);
    };
    float worst = 0;
    for (int i = 0; i < 2000; ++i) {
        Vec3 t = root() + direction() * reach(random);
        target->transform().setPosition(t);
        solver->bendGoal = i % 2 == 0 ? goal : nullptr;
        goal->transform().setPosition(root() + direction() * 0.5f);
        frame();
        worst = std::max(worst, glm::length(tip() - t));
        ASSERT_NEAR(glm::length(joint() - root()), upperLength, 1e-5f);
        ASSERT_NEAR(glm::length(tip() - joint()), lowerLength, 1e-5f);
    }
    EXPECT_LE(worst, 1e-5f);
}

TEST_F(LimbTest, ReachSoftensIntoFullExtensionWithoutOvershooting) {
    // Out along a line through full extension: the tip keeps to the line, never passes the
    // target, and straightens steadily.
    float full = upperLength + lowerLength;
    Vec3 along = glm::normalize(Vec3(0.3f, 0.2f, 0.4f));
    float before = 0;
    for (float d = full - 0.01f; d < full + 0.01f; d += 0.0001f) {
        Vec3 t = root() + along * d;
        target->transform().setPosition(t);
        frame();
        float reached = glm::length(tip() - root());
        ASSERT_LE(reached, std::min(d, full) + 1e-5f);
        ASSERT_GE(reached, before - 1e-5f) << "straightens steadily";
        Vec3 offset = tip() - root();
        ASSERT_LT(glm::length(offset - along * glm::dot(offset, along)), 1e-5f)
            << "aimed at the target";
        before = reached;
    }
    EXPECT_GT(before, full - 1e-4f) << "nearly straight just past full extension";
}

TEST_F(LimbTest, TargetOutOfReachLeavesAStraightLimbPointingAtIt) {
    const Vec3 targets[] = {{2, 1, 0}, {0, 3, 0}, {-1, -1, 1}, {0.3f, 1.2f, -0.9f}};
    for (Vec3 t : targets) {
        SCOPED_TRACE(::testing::Message() << "target " << t.x << ", " << t.y << ", " << t.z);
        target->transform().setPosition(t);
        frame();
        EXPECT_NEAR(glm::length(tip() - root()), upperLength + lowerLength, 1e-4f) << "straight";
        EXPECT_LT(angleBetween(tip() - root(), t - root()), 0.05f) << "pointing at the target";
        EXPECT_LT(angleBetween(joint() - root(), tip() - joint()), 0.1f);
        expectLengthsKept();
    }
}

TEST_F(LimbTest, MiddleJointBendsInThePlaneTowardsTheBendGoal) {
    Object* goal = makeHandle("BendGoal", {0, 0, 0});
    solver->bendGoal = goal;
    // On the rest line the limb frame is the rest frame, so the goal is read as it stands.
    const Vec3 t{0.35f, 1.0f, 0.0f};
    target->transform().setPosition(t);
    const Vec3 goals[] = {{0.2f, 1.0f, -1.0f},
                          {0.2f, 2.0f, 0.0f},
                          {0.0f, 0.0f, 0.5f},
                          {0.4f, 1.1f, 0.9f},
                          {-0.5f, 1.5f, 0.3f}};
    for (Vec3 g : goals) {
        SCOPED_TRACE(::testing::Message() << "goal " << g.x << ", " << g.y << ", " << g.z);
        goal->transform().setPosition(g);
        frame();
        Vec3 axisDir = glm::normalize(t - root());
        Vec3 normal = glm::normalize(glm::cross(g - root(), t - root()));
        Vec3 toJoint = joint() - root();
        EXPECT_NEAR(glm::dot(toJoint, normal), 0.0f, 1e-4f) << "in the plane";
        Vec3 goalSide = (g - root()) - axisDir * glm::dot(g - root(), axisDir);
        Vec3 jointSide = toJoint - axisDir * glm::dot(toJoint, axisDir);
        EXPECT_GT(glm::dot(goalSide, jointSide), 0.0f) << "on the goal's side of the line";
        EXPECT_GT(glm::length(jointSide), 0.05f) << "actually bent";
        EXPECT_LE(glm::length(tip() - t), 1e-3f);
        expectLengthsKept();
    }
}

TEST_F(LimbTest, WithoutBendGoalTheLimbKeepsItsRestBendSide) {
    target->transform().setPosition({0.35f, 1.0f, 0});
    frame();
    // At rest the joint sits towards -Z of the root-tip line; bending further keeps that side.
    EXPECT_LT(joint().z, -0.02f);
    EXPECT_NEAR(joint().y, 1.0f, 1e-4f);
    EXPECT_LE(glm::length(tip() - Vec3(0.35f, 1.0f, 0)), 1e-3f);
}

TEST_F(LimbTest, MissingOrDestroyedTargetOrBendGoalIsTolerated) {
    Object* goal = makeHandle("BendGoal", {0.2f, 2.0f, 0});
    solver->bendGoal = goal;
    target->transform().setPosition({0.2f, 1.2f, 0.2f});
    frame();
    ASSERT_GT(glm::length(tip() - rest.positions[2]), 0.1f);

    // A destroyed bend goal: the target is still reached, in the rest bend plane.
    goal->destroy();
    frame();
    EXPECT_LE(glm::length(tip() - Vec3(0.2f, 1.2f, 0.2f)), 1e-3f);
    expectLengthsKept();

    // A destroyed target: the limb goes back to rest.
    target->destroy();
    frame();
    expectSamePose(rest, snapshot(bones), 1e-5f, bones);

    // Never set at all.
    solver->target = nullptr;
    solver->bendGoal = nullptr;
    frame();
    expectSamePose(rest, snapshot(bones), 1e-5f, bones);
}

TEST_F(LimbTest, PositionWeightBlendsFromRestAndRotationWeightMatchesTheTarget) {
    const Vec3 t{0.1f, 1.3f, 0.2f};
    target->transform().setPosition(t);
    target->transform().setEulerAngles({10, 70, 30});
    solver->positionWeight = 0.5f;
    solver->rotationWeight = 1;
    frame();
    EXPECT_LE(glm::length(tip() - (rest.positions[2] + t) * 0.5f), 1e-3f);
    EXPECT_LT(angleBetween(bones[2]->transform().rotation(), target->transform().rotation()),
              0.01f);

    solver->positionWeight = 0;
    solver->rotationWeight = 0;
    frame();
    expectSamePose(rest, snapshot(bones), 1e-5f, bones);
}

TEST_F(LimbTest, StraightRestLimbBendsWithoutNumericTrouble) {
    std::vector<Object*> straight = makeChain("Leg", {0, 1, 0}, {{0, -0.4f, 0}, {0, -0.4f, 0}});
    auto* leg = straight[0]->addComponent<ik::LimbSolver>();
    leg->upperBone = straight[0];
    leg->middleBone = straight[1];
    leg->endBone = straight[2];
    Object* footTarget = makeHandle("Foot", {0, 0.5f, 0.1f});
    leg->target = footTarget;
    frame();
    for (Object* bone : straight) {
        EXPECT_TRUE(isFinite(bone->transform().position()) &&
                    isFinite(bone->transform().rotation()));
    }
    EXPECT_LE(distance(straight[2], footTarget), 1e-3f);
    EXPECT_NEAR(glm::length(straight[1]->transform().position() - Vec3(0, 1, 0)), 0.4f, 1e-4f);
}

TEST_F(LimbTest, BendPlaneHoldsTheGoalInEveryPoseWithTheGoalOffTheLine) {
    // Targets all round the root and goals all round the limb's middle: wherever the goal lies
    // more than 15 degrees off the line from the root to the target, the middle joint bends to
    // its side of that line.
    Object* goal = makeHandle("BendGoal", {0, 0, 0});
    solver->bendGoal = goal;
    float full = upperLength + lowerLength;
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(-1, 1);
    auto direction = [&] {
        Vec3 d;
        do {
            d = Vec3(unit(random), unit(random), unit(random));
        } while (glm::length(d) > 1 || glm::length(d) < 0.1f);
        return glm::normalize(d);
    };
    int poses = 0;
    float worst = 0;
    for (int i = 0; i < 1000; ++i) {
        Vec3 t = root() + direction() * (full * (0.3f + 0.65f * (unit(random) + 1) * 0.5f));
        Vec3 g = (root() + t) * 0.5f + direction() * (0.15f + 0.25f * (unit(random) + 1) * 0.5f);
        target->transform().setPosition(t);
        goal->transform().setPosition(g);
        frame();
        Vec3 line = glm::normalize(t - root());
        if (glm::length(glm::cross(line, glm::normalize(g - root()))) < std::sin(15 * kDegToRad)) {
            continue;
        }
        auto across = [&](Vec3 p) { return (p - root()) - line * glm::dot(p - root(), line); };
        worst = std::max(worst, angleBetween(across(joint()), across(g)));
        ++poses;
    }
    EXPECT_GT(poses, 600);
    EXPECT_LE(worst, 5.0f);
}

}  // namespace
}  // namespace pel::testing
