#include "engine/ik/chain_solver.h"

#include <algorithm>
#include <random>
#include <utility>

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

// Random points inside a ball: directions uniform, distances from `inner` to `outer`.
std::vector<Vec3> pointsAround(Vec3 centre, float inner, float outer, int count, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(-1, 1);
    std::uniform_real_distribution<float> cube(inner * inner * inner, outer * outer * outer);
    std::vector<Vec3> points;
    while (static_cast<int>(points.size()) < count) {
        Vec3 d(unit(random), unit(random), unit(random));
        if (glm::length(d) <= 1 && glm::length(d) > 0.1f) {
            points.push_back(centre + glm::normalize(d) * std::cbrt(cube(random)));
        }
    }
    return points;
}

TEST_F(ChainTest, DefaultSettingsReachNearlyEveryReachableTarget) {
    // The strand and a skirt panel curving out from the hip, with their default settings.
    std::vector<Object*> panel = makeChain("Panel", {0.3f, 1, 0},
                                           {{0.02f, -0.08f, 0.01f},
                                            {0.03f, -0.08f, 0.01f},
                                            {0.04f, -0.07f, 0.01f},
                                            {0.05f, -0.06f, 0.01f},
                                            {0.06f, -0.05f, 0.01f}});
    auto* panelSolver = panel[0]->addComponent<ik::ChainSolver>();
    panelSolver->bones.assign(panel.begin(), panel.end());
    panelSolver->target = makeHandle("PanelTarget", panel.back()->transform().position());
    // Reach is softened near full extension: over the last 0.8 % of the curved panel's length,
    // and from 3.3 % short of it on for the strand, which hangs straight at rest and keeps that
    // pose. Reachable here means short of that.
    const std::pair<ik::ChainSolver*, float> chains[] = {{solver, 0.96f}, {panelSolver, 0.99f}};
    for (auto [chain, exactShare] : chains) {
        std::vector<Object*> links;
        float length = 0;
        for (const Ref<Object>& bone : chain->bones) {
            if (!links.empty()) {
                length += distance(links.back(), bone.get());
            }
            links.push_back(bone.get());
        }
        SCOPED_TRACE(links.front()->name());
        ASSERT_EQ(chain->iterations, 10);
        ASSERT_FLOAT_EQ(chain->tolerance, 0.0001f);
        Vec3 root = links.front()->transform().position();
        int reached = 0;
        const std::vector<Vec3> targets = pointsAround(root, 0.02f, exactShare * length, 2000, 5);
        for (Vec3 t : targets) {
            chain->target->transform().setPosition(t);
            frame();
            reached += glm::length(links.back()->transform().position() - t) <= 1.0001e-4f;
        }
        EXPECT_GE(reached, 0.99 * static_cast<double>(targets.size()));

        // Out of reach: straight and aimed at the target, from the first pass on.
        chain->iterations = 1;
        for (Vec3 t : pointsAround(root, 1.01f * length, 3 * length, 50, 6)) {
            chain->target->transform().setPosition(t);
            frame();
            Vec3 line = glm::normalize(t - root);
            float along = 0;
            for (std::size_t i = 1; i < links.size(); ++i) {
                Vec3 offset = links[i]->transform().position() - root;
                EXPECT_LT(glm::length(offset - line * glm::dot(offset, line)), 1e-5f)
                    << "on the line to the target";
                EXPECT_GT(glm::dot(offset, line), along) << "pointing at it";
                along = glm::dot(offset, line);
            }
            EXPECT_NEAR(along, length, 1e-5f) << "straight";
        }
        chain->iterations = 10;
    }
}

TEST_F(ChainTest, TinyTurnsCount) {
    // A target 0.02 mm beside the tip (a turn of a few thousandths of a degree at the root):
    // the chain still closes the gap.
    target->transform().setPosition(tip() + Vec3(0.00002f, 0, 0));
    solver->tolerance = 0.000001f;
    frame();
    EXPECT_LE(glm::length(tip() - target->transform().position()), 2e-6f);
    Vec3 from = glm::normalize(Vec3(1, 2, 3));
    Vec3 to = angleAxis(0.005f, Vec3(0, 1, 0)) * from;
    Quat turn = fromToRotation(from, to);
    EXPECT_NEAR(angleBetween(kIdentityRotation, turn), angleBetween(from, to), 1e-3f);
    EXPECT_LT(glm::length(turn * from - to), 1e-6f);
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

TEST_F(ChainTest, HandlesShortOfTheEasedStretchAreReachedWithinHalfAMillimetre) {
    // The strand, a finger curled at rest and a seven-bone skirt panel, with the iterations
    // figure content gives them: every handle between the nearest the chain curls to and the
    // stretch where it eases into straight is reached within 0.5 mm, and within its length none
    // is missed by more than the easing leaves (a quarter of the stretch at most).
    auto curled = [&](const std::string& name, Vec3 start, Vec3 first,
                      const std::vector<float>& lengths, float degrees) {
        std::vector<Vec3> offsets;
        Vec3 direction = glm::normalize(first);
        for (float length : lengths) {
            offsets.push_back(direction * length);
            direction = angleAxis(degrees, axis::right) * direction;
        }
        return makeChain(name, start, offsets);
    };
    auto chainOn = [&](const std::vector<Object*>& links) {
        auto* chain = links[0]->addComponent<ik::ChainSolver>();
        chain->bones.assign(links.begin(), links.end());
        chain->target =
            makeHandle(links[0]->name() + "Target", links.back()->transform().position());
        return chain;
    };
    struct Case {
        const char* name;
        ik::ChainSolver* chain;
        int iterations;
    };
    const Case cases[] = {
        {"strand", solver, 10},
        {"finger",
         chainOn(curled("Finger", {0.5f, 1, 0}, {0, -1, 0.3f}, {0.028f, 0.02f, 0.017f}, 14)), 6},
        {"panel",
         chainOn(curled("Panel", {-0.5f, 1, 0}, {0, -1, 0.25f},
                        {0.06f, 0.06f, 0.06f, 0.06f, 0.06f, 0.06f}, -3)),
         6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ik::ChainSolver* chain = c.chain;
        chain->iterations = c.iterations;
        std::vector<Object*> links;
        for (const Ref<Object>& bone : chain->bones) {
            links.push_back(bone.get());
        }
        Object* tip = links.back();
        float length = 0;
        float longest = 0;
        for (std::size_t i = 1; i < links.size(); ++i) {
            float segment = distance(links[i - 1], links[i]);
            length += segment;
            longest = std::max(longest, segment);
        }
        Vec3 root = links.front()->transform().position();
        float nearest = std::max(0.1f * length, 2 * longest - length + 0.002f);
        float shortOfStretch = (1 - ik::kChainStretchShare) * length;
        float worstShort = 0;
        float worst = 0;
        for (Vec3 t : pointsAround(root, nearest, length, 1500, 8)) {
            chain->target->transform().setPosition(t);
            frame();
            float miss = glm::length(tip->transform().position() - t);
            worst = std::max(worst, miss);
            if (glm::length(t - root) <= shortOfStretch) {
                worstShort = std::max(worstShort, miss);
            }
        }
        EXPECT_LE(worstShort, 0.0005f);
        EXPECT_LE(worst, 0.25f * ik::kChainStretchShare * length + 0.0005f);
        chain->setEnabled(false);
    }
}

}  // namespace
}  // namespace pel::testing
