#include "engine/ik/chain_solver.h"

#include "engine/ik/ik_math.h"
#include "engine/ik/rotation_limit.h"
#include "tests/ik/ik_fixture.h"

namespace pel::testing {
namespace {

// Five bones hanging 0.1 apart below (0, 1, 0), like a hair strand.
class ChainTest : public IkTest {
protected:
    void SetUp() override {
        IkTest::SetUp();
        bones = makeChain("Strand", {0, 1, 0},
                          {{0, -0.1f, 0}, {0, -0.1f, 0}, {0, -0.1f, 0}, {0, -0.1f, 0}});
        solver = bones[0]->addComponent<ik::ChainSolver>();
        for (Object* bone : bones) {
            solver->bones.emplace_back(bone);
        }
        target = makeHandle("Target", bones.back()->transform().position());
        solver->target = target;
        rest = snapshot(bones);
    }

    Vec3 tip() const { return bones.back()->transform().position(); }

    void expectLengthsKept() const {
        for (std::size_t i = 1; i < bones.size(); ++i) {
            EXPECT_NEAR(distance(bones[i - 1], bones[i]), 0.1f, 1e-4f);
        }
    }

    std::vector<Object*> bones;
    ik::ChainSolver* solver = nullptr;
    Object* target = nullptr;
    PoseSnapshot rest;
};

TEST_F(ChainTest, ReachesTargetsWithinTolerance) {
    solver->iterations = 30;
    solver->tolerance = 0.001f;
    const Vec3 targets[] = {{0.2f, 0.7f, 0},
                            {0.1f, 0.8f, 0.2f},
                            {-0.25f, 0.9f, -0.1f},
                            {0, 1.2f, 0.1f},
                            {0.3f, 1.0f, 0.0f}};
    for (Vec3 t : targets) {
        SCOPED_TRACE(::testing::Message() << "target " << t.x << ", " << t.y << ", " << t.z);
        target->transform().setPosition(t);
        frame();
        EXPECT_LE(glm::length(tip() - t), solver->tolerance);
        expectLengthsKept();
    }
}

TEST_F(ChainTest, ToleranceStopsEarlyAndZeroIterationsOrWeightLeaveRest) {
    // Already within tolerance: nothing turns.
    target->transform().setPosition(tip() + Vec3(0.01f, 0, 0));
    solver->tolerance = 0.02f;
    frame();
    expectSamePose(rest, snapshot(bones), 1e-6f, bones);

    target->transform().setPosition({0.2f, 0.7f, 0});
    solver->iterations = 0;
    frame();
    expectSamePose(rest, snapshot(bones), 1e-6f, bones);

    solver->iterations = 10;
    solver->weight = 0;
    frame();
    expectSamePose(rest, snapshot(bones), 1e-6f, bones);

    // Half weight reaches for the point half way between the tip's rest and the target.
    solver->weight = 0.5f;
    solver->tolerance = 0.001f;
    solver->iterations = 30;
    frame();
    EXPECT_LE(glm::length(tip() - (rest.positions.back() + Vec3(0.2f, 0.7f, 0)) * 0.5f), 0.001f);
}

TEST_F(ChainTest, HingeLimitsOfTheBonesHoldWhileSolving) {
    // Each joint may only bend forwards about X, up to 30 degrees; the target lies behind and
    // to the side, so an unlimited chain would turn about other axes and past the limit.
    std::vector<ik::HingeLimit*> limits;
    for (std::size_t i = 0; i + 1 < bones.size(); ++i) {
        auto* hinge = bones[i]->addComponent<ik::HingeLimit>();
        hinge->axis = axis::right;
        hinge->minAngle = 0;
        hinge->maxAngle = 30;
        limits.push_back(hinge);
    }
    solver->iterations = 20;
    const Vec3 targets[] = {{0.2f, 0.7f, -0.2f}, {0, 0.9f, -0.3f}, {0.1f, 0.75f, 0.3f}};
    for (Vec3 t : targets) {
        SCOPED_TRACE(::testing::Message() << "target " << t.x << ", " << t.y << ", " << t.z);
        target->transform().setPosition(t);
        frame();
        for (ik::HingeLimit* hinge : limits) {
            Quat relative =
                glm::conjugate(hinge->referenceRotation()) * hinge->transform().localRotation();
            ik::SwingTwist parts = ik::decomposeSwingTwist(relative, axis::right);
            EXPECT_LT(angleBetween(kIdentityRotation, parts.swing), 0.01f) << "only about X";
            float degrees = ik::twistDegrees(parts.twist, axis::right);
            EXPECT_GE(degrees, -0.01f);
            EXPECT_LE(degrees, 30.01f);
        }
        expectLengthsKept();
        // The tip stays in the chain's plane (x = 0) whatever the target's x.
        EXPECT_NEAR(tip().x, 0.0f, 1e-4f);
    }
}

TEST_F(ChainTest, DisabledChainStopsSolvingAndMissingBonesOrTargetAreTolerated) {
    solver->iterations = 30;
    target->transform().setPosition({0.2f, 0.7f, 0});
    frame();
    PoseSnapshot solved = snapshot(bones);
    ASSERT_GT(glm::length(tip() - rest.positions.back()), 0.05f);

    solver->setEnabled(false);
    target->transform().setPosition({-0.2f, 0.7f, 0});
    frame();
    expectSamePose(solved, snapshot(bones), 1e-6f, bones);
    solver->setEnabled(true);
    frame();
    EXPECT_LE(glm::length(tip() - Vec3(-0.2f, 0.7f, 0)), 0.001f);

    target->destroy();
    frame();
    expectSamePose(rest, snapshot(bones), 1e-6f, bones);

    // A bone destroyed in the middle: the chain keeps solving with the bones left, no NaN.
    solver->target = makeHandle("Other", {0.1f, 0.8f, 0});
    bones[4]->destroy();
    frame();
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(isFinite(bones[i]->transform().position()));
    }
    EXPECT_EQ(solver->lastBone(), bones[3]);
    EXPECT_EQ(solver->firstBone(), bones[0]);
}

}  // namespace
}  // namespace pel::testing
