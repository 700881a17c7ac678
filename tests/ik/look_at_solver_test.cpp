#include "engine/ik/look_at_solver.h"

#include "tests/ik/ik_fixture.h"

namespace pel::testing {
namespace {

// A head at (0, 1.6, 0) facing +Z, with two eyes in front of it.
class LookAtTest : public IkTest {
protected:
    void SetUp() override {
        IkTest::SetUp();
        neck = makeHandle("Neck", {0, 1.5f, 0});
        head = world.createObject("Head", neck);
        head->transform().setLocalPosition({0, 0.1f, 0});
        for (float x : {-0.03f, 0.03f}) {
            Object* eye = world.createObject(x < 0 ? "LeftEye" : "RightEye", head);
            eye->transform().setLocalPosition({x, 0.05f, 0.08f});
            eyes.push_back(eye);
        }
        solver = head->addComponent<ik::LookAtSolver>();
        solver->head = head;
        for (Object* eye : eyes) {
            solver->eyes.emplace_back(eye);
        }
        solver->eyesWeight = 0;
        solver->clampAngle = 60;
        target = makeHandle("LookTarget", {0, 1.6f, 1});
        solver->target = target;
        bones = {head, eyes[0], eyes[1]};
        rest = snapshot(bones);
    }

    Vec3 headForward() const { return head->transform().forward(); }
    Vec3 toTarget(const Object* from) const {
        return target->transform().position() - from->transform().position();
    }

    Object* neck = nullptr;
    Object* head = nullptr;
    std::vector<Object*> eyes;
    std::vector<Object*> bones;
    ik::LookAtSolver* solver = nullptr;
    Object* target = nullptr;
    PoseSnapshot rest;
};

TEST_F(LookAtTest, HeadTurnsToTargetsWithinTheClamp) {
    struct Case {
        Vec3 target;
        float expectedTurn;  // degrees from the rest forward
        bool towardsTarget;  // along the great circle to the target
    };
    const Case cases[] = {
        {{0.5f, 1.6f, 1}, 26.565f, true},  // within the clamp: faces the target
        {{0, 2.6f, 1}, 45.0f, true},
        {{1, 1.6f, 0}, 60.0f, true},  // to the side, 90 degrees: clamped
        // Behind, the side turn fades out over the last 30 degrees, so a target passing behind
        // brings the head back to the front instead of swinging it across.
        {{0, 1.6f, -1}, 0.0f, true},
        // 168.7 degrees to the side and 21.4 down: the side turn drops to 63.6 degrees, the
        // turn is still clamped.
        {{0.2f, 1.2f, -1}, 60.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "target " << c.target.x << ", " << c.target.y << ", " << c.target.z);
        target->transform().setPosition(c.target);
        frame();
        float turned = angleBetween(axis::forward, headForward());
        EXPECT_NEAR(turned, c.expectedTurn, 0.01f);
        EXPECT_LE(turned, solver->clampAngle + 0.01f);
        float remaining = angleBetween(headForward(), toTarget(head));
        float wanted = angleBetween(axis::forward, toTarget(head));
        if (c.towardsTarget) {
            EXPECT_NEAR(remaining, wanted - turned, 0.05f) << "turned straight to the target";
        }
        EXPECT_LE(glm::length(head->transform().position() - rest.positions[0]), 1e-6f);
    }
}

TEST_F(LookAtTest, WeightsShareTheTurnBetweenHeadAndEyes) {
    target->transform().setPosition({1, 1.6f, 1});  // 45 degrees to the right
    solver->headWeight = 0.5f;
    frame();
    EXPECT_NEAR(angleBetween(axis::forward, headForward()), 22.5f, 0.01f);
    for (Object* eye : eyes) {
        EXPECT_NEAR(angleBetween(head->transform().rotation(), eye->transform().rotation()), 0.0f,
                    0.01f)
            << "eye weight zero: the eyes only follow the head";
    }

    solver->eyesWeight = 1;
    frame();
    for (Object* eye : eyes) {
        EXPECT_LT(angleBetween(eye->transform().forward(), toTarget(eye)), 0.01f)
            << "the eyes make up the rest";
    }

    // Clamped eyes: the head turns 60, the eyes at most 60 more of the 120 left.
    target->transform().setPosition({-1, 1.6f, -1.732f});
    solver->headWeight = 1;
    frame();
    EXPECT_NEAR(angleBetween(axis::forward, headForward()), 60.0f, 0.05f);
    for (Object* eye : eyes) {
        EXPECT_LE(angleBetween(headForward(), eye->transform().forward()), 60.01f);
    }
}

TEST_F(LookAtTest, MissingTargetOrHeadIsTolerated) {
    target->transform().setPosition({1, 1.6f, 1});
    frame();
    target->destroy();
    frame();
    expectSamePose(rest, snapshot(bones), 1e-6f, bones);

    target = makeHandle("Other", {1, 1.6f, 1});
    solver->target = target;
    solver->head = nullptr;
    solver->eyesWeight = 1;
    frame();
    EXPECT_LT(angleBetween(head->transform().rotation(), rest.rotations[0]), 1e-3f);
    for (Object* eye : eyes) {
        EXPECT_LT(angleBetween(eye->transform().forward(), toTarget(eye)), 0.01f);
    }
}

}  // namespace
}  // namespace pel::testing
