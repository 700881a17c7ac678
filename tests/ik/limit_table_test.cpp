#include <functional>
#include <random>

#include "engine/ik/biped_solver.h"
#include "engine/ik/ik_math.h"
#include "engine/ik/limb_solver.h"
#include "engine/ik/look_at_solver.h"
#include "engine/ik/rotation_limit.h"
#include "tests/ik/humanoid_rig.h"
#include "tests/ik/ik_fixture.h"

// Every solver keeps every limited bone within its limit, for limbs and the spine.
namespace pel::testing {
namespace {

using ik::BipedEffector;

// Slack for float error, in degrees.
constexpr float kSlack = 0.05f;

struct Hinge {
    Vec3 axis;
    float min;
    float max;
};
struct Cone {
    Vec3 axis;
    float swing;
    float twist;
};

// Checks one limited bone; returns whether the limit is reached (so it did some work).
bool expectWithin(const ik::RotationLimit& limit) {
    Quat relative = glm::conjugate(limit.referenceRotation()) * limit.transform().localRotation();
    Vec3 unit = glm::normalize(limit.axis);
    ik::SwingTwist parts = ik::decomposeSwingTwist(relative, unit);
    float swing = angleBetween(kIdentityRotation, parts.swing);
    float twist = ik::twistDegrees(parts.twist, unit);
    if (const auto* hinge = dynamic_cast<const ik::HingeLimit*>(&limit)) {
        EXPECT_LT(swing, kSlack) << "a hinge turns about its axis only";
        EXPECT_GE(twist, hinge->minAngle - kSlack);
        EXPECT_LE(twist, hinge->maxAngle + kSlack);
        return twist < hinge->minAngle + 0.5f || twist > hinge->maxAngle - 0.5f;
    }
    const auto& cone = dynamic_cast<const ik::SwingTwistLimit&>(limit);
    EXPECT_LE(swing, cone.swingLimit + kSlack);
    EXPECT_LE(std::abs(twist), cone.twistLimit + kSlack);
    return swing > cone.swingLimit - 0.5f || std::abs(twist) > cone.twistLimit - 0.5f;
}

// Public: the table's cases set up their rig through it.
class LimitTableTest : public IkTest {
public:
    ik::RotationLimit* hinge(Object* bone, const Hinge& h) {
        auto* limit = bone->addComponent<ik::HingeLimit>();
        limit->axis = h.axis;
        limit->minAngle = h.min;
        limit->maxAngle = h.max;
        return limit;
    }
    ik::RotationLimit* cone(Object* bone, const Cone& c) {
        auto* limit = bone->addComponent<ik::SwingTwistLimit>();
        limit->axis = c.axis;
        limit->swingLimit = c.swing;
        limit->twistLimit = c.twist;
        return limit;
    }

    Humanoid rig;
    Object* limbTarget = nullptr;
    Object* lookTarget = nullptr;
};

// Flexion is positive: the left elbow about +Y, the knees about +X. The upper arm's long axis
// is -X, the thigh's -Y.
const Hinge kElbow{axis::up, 0, 140};
const Hinge kKnee{axis::right, 0, 150};
const Cone kShoulder{-axis::right, 60, 30};
const Cone kHip{-axis::up, 70, 20};
const Cone kSpine{axis::up, 15, 10};
const Cone kWrist{-axis::right, 40, 20};
const Cone kNeck{axis::forward, 35, 15};
const Cone kPelvis{axis::up, 10, 10};

enum class Solver { Limb, Biped, LookAt };

TEST_F(LimitTableTest, LimitsHoldOnEveryLimitedBoneOfEverySolver) {
    struct Case {
        const char* name;
        Solver solver;
        // Adds the limits of the case to the rig; returns them.
        std::function<std::vector<ik::RotationLimit*>(LimitTableTest&)> limit;
        // The handle moved at random and the point it is moved around, within `radius`.
        std::function<Object*(LimitTableTest&)> handle;
        std::function<Object*(LimitTableTest&)> centre;
        float radius;
    };
    auto arm = [](LimitTableTest& t) { return t.rig.arms[0].upper; };
    auto leg = [](LimitTableTest& t) { return t.rig.legs[0].thigh; };
    auto limbHandle = [](LimitTableTest& t) -> Object* {
        return t.limbTarget != nullptr ? t.limbTarget : t.rig.targets[1];
    };
    auto footHandle = [](LimitTableTest& t) -> Object* { return t.rig.targets[5]; };
    const Case cases[] = {
        {"limb solver, elbow hinge", Solver::Limb,
         [](LimitTableTest& t) { return std::vector{t.hinge(t.rig.arms[0].fore, kElbow)}; },
         limbHandle, arm, 0.6f},
        {"limb solver, shoulder cone", Solver::Limb,
         [](LimitTableTest& t) { return std::vector{t.cone(t.rig.arms[0].upper, kShoulder)}; },
         limbHandle, arm, 0.6f},
        {"limb solver, shoulder cone and elbow hinge", Solver::Limb,
         [](LimitTableTest& t) {
             return std::vector{t.cone(t.rig.arms[0].upper, kShoulder),
                                t.hinge(t.rig.arms[0].fore, kElbow)};
         },
         limbHandle, arm, 0.6f},
        {"biped arm, shoulder cone and elbow hinge", Solver::Biped,
         [](LimitTableTest& t) {
             return std::vector{t.cone(t.rig.arms[0].upper, kShoulder),
                                t.hinge(t.rig.arms[0].fore, kElbow)};
         },
         limbHandle, arm, 0.6f},
        {"biped leg, knee hinge", Solver::Biped,
         [](LimitTableTest& t) { return std::vector{t.hinge(t.rig.legs[0].calf, kKnee)}; },
         footHandle, leg, 0.9f},
        {"biped leg, hip cone and knee hinge", Solver::Biped,
         [](LimitTableTest& t) {
             return std::vector{t.cone(t.rig.legs[0].thigh, kHip),
                                t.hinge(t.rig.legs[0].calf, kKnee)};
         },
         footHandle, leg, 0.9f},
        {"biped hand turned with its target, wrist cone", Solver::Biped,
         [](LimitTableTest& t) {
             t.rig.biped->effector(BipedEffector::LeftHand).rotationWeight = 1;
             return std::vector{t.cone(t.rig.arms[0].hand, kWrist)};
         },
         limbHandle, arm, 0.6f},
        {"biped pelvis tilted by the thighs, cone", Solver::Biped,
         [](LimitTableTest& t) { return std::vector{t.cone(t.rig.hips, kPelvis)}; },
         [](LimitTableTest& t) -> Object* { return t.rig.targets[7]; }, leg, 0.15f},
        {"look-at, neck cone on the head", Solver::LookAt,
         [](LimitTableTest& t) { return std::vector{t.cone(t.rig.head, kNeck)}; },
         [](LimitTableTest& t) -> Object* { return t.lookTarget; },
         [](LimitTableTest& t) { return t.rig.head; }, 2.0f},
        {"biped spine, cones", Solver::Biped,
         [](LimitTableTest& t) {
             std::vector<ik::RotationLimit*> limits;
             for (Object* bone : t.rig.spine) {
                 limits.push_back(t.cone(bone, kSpine));
             }
             return limits;
         },
         [](LimitTableTest& t) -> Object* { return t.rig.targets[3]; }, arm, 0.3f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World caseWorld;
        LimitTableTest& t = *this;
        t.rig = buildHumanoid(caseWorld);
        t.limbTarget = nullptr;
        t.lookTarget = nullptr;
        if (c.solver == Solver::Biped) {
            addBiped(caseWorld, t.rig);
        } else if (c.solver == Solver::Limb) {
            auto* limb = t.rig.root->addComponent<ik::LimbSolver>();
            limb->upperBone = t.rig.arms[0].upper;
            limb->middleBone = t.rig.arms[0].fore;
            limb->endBone = t.rig.arms[0].hand;
            t.limbTarget = addHandle(caseWorld, t.rig, "Target", {});
            limb->target = t.limbTarget;
        } else {
            auto* look = t.rig.head->addComponent<ik::LookAtSolver>();
            look->head = t.rig.head;
            t.lookTarget = addHandle(caseWorld, t.rig, "LookTarget", {});
            look->target = t.lookTarget;
        }
        std::vector<ik::RotationLimit*> limits = c.limit(t);
        Object* handle = c.handle(t);
        Vec3 centre = c.centre(t)->transform().position();
        Vec3 otherShoulder = t.rig.arms[1].upper->transform().position();
        std::mt19937 random(3);
        std::uniform_real_distribution<float> unit(-1, 1);
        int reached = 0;
        for (int i = 0; i < 300; ++i) {
            Vec3 offset(unit(random), unit(random), unit(random));
            handle->transform().setPosition(centre + offset * c.radius);
            handle->transform().setEulerAngles(offset * 180.0f);
            if (c.solver == Solver::Biped && handle == t.rig.targets[3]) {
                // Both shoulders move together, so the spine bends as far as it may.
                t.rig.targets[4]->transform().setPosition(otherShoulder + offset * c.radius);
            }
            caseWorld.runFrame(caseWorld.frameStep());
            for (ik::RotationLimit* limit : limits) {
                SCOPED_TRACE(limit->object().name());
                reached += expectWithin(*limit);
            }
            if (::testing::Test::HasFailure()) {
                return;
            }
        }
        EXPECT_GT(reached, 10) << "the limits did some work";
    }
}

}  // namespace
}  // namespace pel::testing
