#include <functional>
#include <string>

#include "engine/ik/biped_solver.h"
#include "engine/ik/chain_solver.h"
#include "engine/ik/limb_solver.h"
#include "engine/ik/look_at_solver.h"
#include "tests/ik/humanoid_rig.h"
#include "tests/ik/ik_fixture.h"

// Handles dragged in 1 mm steps along paths a user makes while posing: no bone may jump.
namespace pel::testing {
namespace {

using ik::BipedEffector;

// The largest turn of any bone's local rotation between two frames 1 mm of handle travel
// apart. A flip turns a joint by tens of degrees in one step; smooth posing stays well under.
constexpr float kMaxStepDegrees = 3.0f;
constexpr float kStep = 0.001f;

// A path: the handle's place at arc length `s` metres along it.
struct Path {
    const char* name;
    float length;
    std::function<Vec3(float)> at;
};

// A horizontal or vertical arc of `radius` around `centre`, from angle `from` to `to` degrees,
// in the plane spanned by `u` (angle 0) and `v` (angle 90).
Path arc(const char* name, Vec3 centre, float radius, Vec3 u, Vec3 v, float from, float to) {
    float length = radius * std::abs(to - from) * kDegToRad;
    return {name, length, [=](float s) {
                float degrees = from + (to - from) * s / length;
                float a = degrees * kDegToRad;
                return centre + (u * std::cos(a) + v * std::sin(a)) * radius;
            }};
}

Path line(const char* name, Vec3 from, Vec3 to) {
    float length = glm::length(to - from);
    return {name, length, [=](float s) { return from + (to - from) * (s / length); }};
}

class PosePathTest : public IkTest {
protected:
    void SetUp() override {
        IkTest::SetUp();
        rig = buildHumanoid(world);
    }

    // Walks `handle` along `path` in 1 mm steps and returns the largest per-step turn of any
    // bone of `bones`; `check` runs after every step.
    float walk(Object* handle, const Path& path, const std::vector<Object*>& bones,
               const std::function<void(Vec3)>& check = {}) {
        std::vector<Quat> before;
        float largest = 0;
        int steps = static_cast<int>(path.length / kStep);
        for (int i = 0; i <= steps; ++i) {
            Vec3 place = path.at(static_cast<float>(i) * kStep);
            handle->transform().setPosition(place);
            frame();
            for (std::size_t b = 0; b < bones.size(); ++b) {
                Quat now = bones[b]->transform().localRotation();
                if (i > 0) {
                    float turned = angleBetween(before[b], now);
                    if (turned > largest) {
                        largest = turned;
                        worst = bones[b]->name() + " turned " + std::to_string(turned) +
                                " degrees at " + std::to_string(place.x) + ", " +
                                std::to_string(place.y) + ", " + std::to_string(place.z);
                    }
                }
                if (i == 0) {
                    before.push_back(now);
                } else {
                    before[b] = now;
                }
            }
            if (check) {
                check(place);
            }
        }
        return largest;
    }

    Vec3 at(const Object* bone) const { return bone->transform().position(); }
    Object* target(BipedEffector which) { return rig.targets[static_cast<int>(which)]; }
    static Vec3 perpendicular(Vec3 v, Vec3 unit) { return v - unit * glm::dot(v, unit); }

    // A run of bones of `lengths`, each turned `degrees` about `axis` from the one before: a
    // chain curled at rest, like a finger or a skirt panel.
    std::vector<Object*> curledChain(const std::string& name, Vec3 start, Vec3 first,
                                     const std::vector<float>& lengths, float degrees, Vec3 axis) {
        std::vector<Vec3> offsets;
        Vec3 direction = glm::normalize(first);
        for (float length : lengths) {
            offsets.push_back(direction * length);
            direction = angleAxis(degrees, axis) * direction;
        }
        return makeChain(name, start, offsets);
    }

    Humanoid rig;
    std::string worst;
};

TEST_F(PosePathTest, BipedLimbsMoveSmoothlyThroughFullExtensionAndAcrossTheirGoalLines) {
    addBiped(world, rig);
    frame();
    Vec3 shoulder = at(rig.arms[0].upper);
    Vec3 hip = at(rig.legs[0].thigh);
    std::vector<Object*> arm = {rig.arms[0].upper, rig.arms[0].fore, rig.arms[0].hand};
    std::vector<Object*> leg = {rig.legs[0].thigh, rig.legs[0].calf, rig.legs[0].foot};
    struct Case {
        Path path;
        BipedEffector handle;
        const std::vector<Object*>& bones;
    };
    const Case cases[] = {
        // Out along a line through full extension (0.523 m for the arm, 0.852 m for the leg).
        {line("hand out through full reach", shoulder + Vec3(-0.2f, -0.1f, 0.15f),
              shoulder + Vec3(-0.6f, -0.3f, 0.45f)),
         BipedEffector::LeftHand, arm},
        {line("foot down through full reach", hip + Vec3(0, -0.5f, 0.1f),
              hip + Vec3(0, -1.0f, 0.2f)),
         BipedEffector::LeftFoot, leg},
        // A kick: the foot swings forwards and up past the line from the hip to the knee goal.
        {arc("kick past the knee goal", hip, 0.7f, -axis::up, axis::forward, 0, 140),
         BipedEffector::LeftFoot, leg},
        // A sideways kick and back across the body's front.
        {arc("side kick", hip, 0.75f, -axis::up, -axis::right, -20, 80), BipedEffector::LeftFoot,
         leg},
        // The hand sweeps from the front round the side to behind, across the line from the
        // shoulder to the elbow goal.
        {arc("hand sweep past the elbow goal", shoulder, 0.4f, axis::forward, -axis::right, 0, 170),
         BipedEffector::LeftHand, arm},
        // Hanging down, out to the side, straight up, at full reach and nearly so.
        {arc("arm raised sideways at full reach", shoulder, 0.52f, -axis::up, -axis::right, 0, 180),
         BipedEffector::LeftHand, arm},
        {arc("arm raised forwards", shoulder, 0.45f, -axis::up, axis::forward, 0, 180),
         BipedEffector::LeftHand, arm},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.name);
        Object* handle = target(c.handle);
        Vec3 home = handle->transform().position();
        EXPECT_LT(walk(handle, c.path, c.bones), kMaxStepDegrees) << worst;
        handle->transform().setPosition(home);
    }
}

TEST_F(PosePathTest, LimbWithoutBendGoalMovesSmoothlyAllRoundItsShoulder) {
    auto* limb = rig.root->addComponent<ik::LimbSolver>();
    limb->upperBone = rig.arms[0].upper;
    limb->middleBone = rig.arms[0].fore;
    limb->endBone = rig.arms[0].hand;
    Object* handle = addHandle(world, rig, "HandTarget", at(rig.arms[0].hand));
    limb->target = handle;
    frame();
    Vec3 shoulder = at(rig.arms[0].upper);
    std::vector<Object*> arm = {rig.arms[0].upper, rig.arms[0].fore, rig.arms[0].hand};
    // The only direction without a bend plane is straight opposite the rest pose's, into the
    // chest; these circles pass every other way round the shoulder.
    const Path paths[] = {
        arc("frontal circle", shoulder, 0.4f, -axis::up, -axis::right, -150, 150),
        arc("horizontal circle", shoulder, 0.4f, -axis::right, axis::forward, -150, 150),
        arc("circle in front", shoulder + Vec3(0, 0, 0.25f), 0.3f, axis::up, axis::right, 0, 360),
        line("through full reach", shoulder + Vec3(0.1f, -0.3f, 0.1f),
             shoulder + Vec3(0.2f, -0.9f, 0.3f)),
    };
    for (const Path& path : paths) {
        SCOPED_TRACE(path.name);
        EXPECT_LT(walk(handle, path, arm), kMaxStepDegrees) << worst;
    }
}

TEST_F(PosePathTest, CrouchingWithTheBodyHandleBendsTheKneesSmoothly) {
    addBiped(world, rig);
    frame();
    Vec3 hips = at(rig.hips);
    std::vector<Object*> legs = {rig.hips,         rig.legs[0].thigh, rig.legs[0].calf,
                                 rig.legs[0].foot, rig.legs[1].thigh, rig.legs[1].calf,
                                 rig.legs[1].foot};
    // Up onto the toes' reach and down into a deep crouch; the feet stay planted.
    Vec3 leftFoot = at(rig.legs[0].foot);
    float largest = walk(target(BipedEffector::Body),
                         line("crouch", hips + Vec3(0, 0.03f, 0), hips + Vec3(0, -0.45f, 0.1f)),
                         legs, [&](Vec3 place) {
                             ASSERT_LE(glm::length(at(rig.hips) - place), 1e-4f)
                                 << "the body handle carries the hips";
                             if (place.y < hips.y - 0.01f) {
                                 ASSERT_LE(glm::length(at(rig.legs[0].foot) - leftFoot), 1e-5f);
                             }
                         });
    EXPECT_LT(largest, kMaxStepDegrees) << worst;
}

TEST_F(PosePathTest, ChainFollowsATargetCirclingItsRootSmoothly) {
    std::vector<Object*> strand = rig.hair[0];
    ik::ChainSolver* chain = addChain(world, rig, strand);
    frame();
    Vec3 root = at(strand.front());
    // Circles round the root (the strand is 0.165 m long), level with it and below it.
    const Path paths[] = {
        arc("level circle", root, 0.1f, axis::right, axis::forward, 0, 360),
        arc("circle below", root - Vec3(0, 0.08f, 0), 0.12f, axis::right, axis::forward, 0, 360),
        arc("wide circle below", root - Vec3(0, 0.05f, 0), 0.15f, axis::right, axis::forward, 0,
            360),
    };
    for (const Path& path : paths) {
        SCOPED_TRACE(path.name);
        EXPECT_LT(walk(chain->target.get(), path, strand), kMaxStepDegrees) << worst;
    }
}

TEST_F(PosePathTest, ChainsMoveSmoothlyThroughFullExtension) {
    // A hair strand (0.165 m) and a gently curved 0.4 m strand of four bones; short chains
    // straighten fastest. (A target on the line of a straight strand has no bend side: the
    // paths keep off it.)
    std::vector<Object*> longStrand =
        makeChain("LongStrand", {0.4f, 1, 0},
                  {{0, -0.1f, 0}, {0, -0.1f, 0.01f}, {0, -0.1f, 0.02f}, {0, -0.099f, 0.03f}});
    for (const std::vector<Object*>& strand : {rig.hair[0], longStrand}) {
        ik::ChainSolver* chain = addChain(world, rig, strand);
        frame();
        Vec3 root = at(strand.front());
        Vec3 rest = at(strand.back());
        float length = 0;
        for (std::size_t i = 1; i < strand.size(); ++i) {
            length += distance(strand[i - 1], strand[i]);
        }
        SCOPED_TRACE(strand.front()->name());
        auto through = [&](const char* name, Vec3 direction) {
            Vec3 d = glm::normalize(direction);
            return line(name, root + d * (0.6f * length), root + d * (1.4f * length));
        };
        const Path paths[] = {
            through("down through full reach", {0.1f, -1, -0.1f}),
            through("forwards and down through full reach", {0.2f, -0.7f, 0.6f}),
            through("sideways through full reach", {-1, -0.1f, 0.2f}),
            // Along full reach itself, swinging out sideways from nearly hanging to level.
            arc("swing at full reach", root, length, -axis::up, -axis::right, 10, 90),
            // Grabbing the handle where it rests and pulling it sideways, in and out.
            line("from rest sideways", rest, rest + Vec3(0.03f, 0, 0)),
            line("from rest inwards", rest, rest + (root - rest) * 0.1f + Vec3(0.03f, 0, 0)),
            line("from rest outwards", rest, rest + (rest - root) * 0.2f),
        };
        for (const Path& path : paths) {
            SCOPED_TRACE(path.name);
            EXPECT_LT(walk(chain->target.get(), path, strand), kMaxStepDegrees) << worst;
        }
        // Well beyond reach it hangs straight towards the handle.
        Vec3 far = root + glm::normalize(Vec3(0.3f, -1, 0.2f)) * (1.5f * length);
        chain->target->transform().setPosition(far);
        frame();
        EXPECT_NEAR(glm::length(at(strand.back()) - root), length, 1e-5f);
        EXPECT_LT(angleBetween(at(strand.back()) - root, far - root), 1e-2f);
        chain->setEnabled(false);
    }
}

TEST_F(PosePathTest, HeadFollowsATargetAllRoundWithoutRollOrJump) {
    auto* look = rig.head->addComponent<ik::LookAtSolver>();
    look->head = rig.head;
    look->eyes = {Ref<Object>(rig.eyes[0]), Ref<Object>(rig.eyes[1])};
    look->eyesWeight = 0.5f;
    Object* handle = addHandle(world, rig, "LookTarget", at(rig.head) + Vec3(0, 0, 1));
    look->target = handle;
    frame();
    Vec3 head = at(rig.head);
    std::vector<Object*> bones = {rig.head, rig.eyes[0], rig.eyes[1]};
    auto upright = [&](Vec3) {
        // No roll: the head's right axis stays level, whatever the diagonal.
        ASSERT_NEAR(glm::dot(rig.head->transform().right(), axis::up), 0.0f, 1e-4f);
    };
    const Path paths[] = {
        // Level, then above and below the eyes: each passes straight behind the head.
        arc("level circle", head, 1.0f, axis::forward, axis::right, 0, 360),
        arc("high circle", head + Vec3(0, 0.6f, 0), 0.8f, axis::forward, axis::right, 0, 360),
        arc("low circle", head - Vec3(0, 0.7f, 0), 0.8f, axis::forward, axis::right, 0, 360),
        // A diagonal sweep in front, from low left to high right.
        line("diagonal", head + Vec3(-1, -0.8f, 0.6f), head + Vec3(1, 0.8f, 0.6f)),
    };
    for (const Path& path : paths) {
        SCOPED_TRACE(path.name);
        EXPECT_LT(walk(handle, path, bones, upright), kMaxStepDegrees) << worst;
    }
}

TEST_F(PosePathTest, ChainsSweptAcrossTheirRestLineDoNotFlip) {
    // A hair strand straight at rest, a finger curled at rest, a seven-bone skirt panel flaring
    // out: each handle swept across the chain's rest line at half its length, both ways and
    // 16 mm off the line, and round the line.
    struct Case {
        const char* name;
        std::vector<Object*> bones;
    };
    const Case cases[] = {
        {"hair strand", rig.hair[0]},
        {"finger", curledChain("Finger", {0.5f, 1, 0}, {0, -1, 0.3f}, {0.028f, 0.02f, 0.017f}, 14,
                               axis::right)},
        {"skirt panel", curledChain("Panel", {-0.5f, 1, 0.08f}, {0, -1, 0.25f},
                                    {0.06f, 0.06f, 0.06f, 0.06f, 0.06f, 0.06f}, -3, axis::right)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ik::ChainSolver* chain = addChain(world, rig, c.bones);
        frame();
        Vec3 root = at(c.bones.front());
        Vec3 tip = at(c.bones.back());
        float length = 0;
        for (std::size_t i = 1; i < c.bones.size(); ++i) {
            length += distance(c.bones[i - 1], c.bones[i]);
        }
        Vec3 u = glm::normalize(tip - root);
        Vec3 a = glm::normalize(glm::cross(u, axis::forward));
        Vec3 b = glm::cross(u, a);
        Vec3 half = root + u * (0.5f * length);
        float w = 0.35f * length;
        const Path paths[] = {
            line("across the rest line", half - a * w, half + a * w),
            line("across the rest line, the other way", half - b * w, half + b * w),
            line("16 mm off the rest line", half + b * 0.016f - a * w, half + b * 0.016f + a * w),
            arc("round the rest line", root + u * (0.4f * length), 0.3f * length, a, b, 0, 360),
        };
        for (const Path& path : paths) {
            SCOPED_TRACE(path.name);
            EXPECT_LT(walk(chain->target.get(), path, c.bones), kMaxStepDegrees) << worst;
        }
        chain->setEnabled(false);
    }
}

TEST_F(PosePathTest, BendGoalDraggedAcrossItsLimbTurnsTheBendRoundSmoothly) {
    // The elbow goal dragged from behind the arm to in front of it, and the knee goal from in
    // front of the leg to behind: the middle joint turns round with it, ending on the goal's
    // side.
    addBiped(world, rig);
    frame();
    struct Case {
        const char* name;
        ik::BipedLimb limb;
        BipedEffector end;
        Vec3 reach;  // from the limb's root
    };
    const Case cases[] = {
        {"arm reaching forwards", ik::BipedLimb::LeftArm, BipedEffector::LeftHand, {0, 0, 0.4f}},
        {"arm reaching down and forwards",
         ik::BipedLimb::LeftArm,
         BipedEffector::LeftHand,
         {-0.1f, -0.3f, 0.25f}},
        {"leg stepping forwards",
         ik::BipedLimb::LeftLeg,
         BipedEffector::LeftFoot,
         {0, -0.6f, 0.2f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ik::LimbBones bones = rig.biped->limb(c.limb);
        Vec3 root = at(bones.upper);
        target(c.end)->transform().setPosition(root + c.reach);
        frame();
        // Across the line where the middle joint bends, as a user drags the goal round it.
        Vec3 along = glm::normalize(c.reach);
        Vec3 mid = root + along * distance(bones.upper, bones.middle);
        Vec3 side = glm::normalize(perpendicular(at(bones.middle) - root, along));
        Object* goal = rig.bendGoals[static_cast<int>(c.limb)];
        EXPECT_LT(walk(goal, line("goal across", mid + side * 0.25f, mid - side * 0.25f),
                       {bones.upper, bones.middle, bones.end}),
                  kMaxStepDegrees)
            << worst;
        EXPECT_LT(angleBetween(perpendicular(at(bones.middle) - root, along), -side), 5.0f)
            << "bent to the goal's new side";
    }
}

TEST_F(PosePathTest, RaisingTheBodyAndLoweringTheShouldersMoveTheTorsoSmoothly) {
    addBiped(world, rig);
    frame();
    std::vector<Object*> torso = {rig.hips, rig.arms[0].upper, rig.arms[0].fore, rig.legs[0].thigh,
                                  rig.legs[0].calf};
    torso.insert(torso.end(), rig.spine.begin(), rig.spine.end());
    // The body handle raised until the planted legs pass full reach: the shoulder handles,
    // resting at the shoulders, go along.
    Vec3 hips = at(rig.hips);
    Vec3 shoulder = at(rig.arms[0].upper);
    EXPECT_LT(walk(target(BipedEffector::Body), line("body raised", hips, hips + Vec3(0, 0.06f, 0)),
                   torso,
                   [&](Vec3 place) {
                       ASSERT_LE(glm::length(at(rig.arms[0].upper) - shoulder - (place - hips)),
                                 1e-3f);
                   }),
              kMaxStepDegrees)
        << worst;
    // Both shoulder handles pushed down together: the spine curls rather than folding over.
    Object* chest = addHandle(world, rig, "ChestGuide", at(rig.spine.back()));
    target(BipedEffector::LeftShoulder)->setParent(chest);
    target(BipedEffector::RightShoulder)->setParent(chest);
    Vec3 top = at(chest);
    EXPECT_LT(walk(chest, line("shoulders lowered", top, top - Vec3(0, 0.06f, 0)), torso),
              kMaxStepDegrees)
        << worst;
    EXPECT_LE(glm::length(at(rig.arms[0].upper) - shoulder), 1e-3f)
        << "the body raised 6 cm, the shoulder handles lowered 6 cm";
}

TEST_F(PosePathTest, EyesFollowATargetPassingCloseBehindTheHead) {
    auto* look = rig.head->addComponent<ik::LookAtSolver>();
    look->head = rig.head;
    look->eyes = {Ref<Object>(rig.eyes[0]), Ref<Object>(rig.eyes[1])};
    look->clampAngle = 70;
    Vec3 head = at(rig.head);
    Object* handle = addHandle(world, rig, "LookTarget", head + Vec3(0, 0, 0.4f));
    look->target = handle;
    frame();
    std::vector<Object*> bones = {rig.head, rig.eyes[0], rig.eyes[1]};
    const Path paths[] = {
        line("behind the head", head + Vec3(-0.5f, 0.1f, -0.3f), head + Vec3(0.5f, 0.1f, -0.3f)),
        arc("close round the head", head, 0.4f, axis::forward, axis::right, 0, 360),
        arc("round above the head", head + Vec3(0, 0.4f, 0), 0.5f, axis::forward, axis::right, 0,
            360),
    };
    for (const Path& path : paths) {
        SCOPED_TRACE(path.name);
        EXPECT_LT(walk(handle, path, bones), kMaxStepDegrees) << worst;
    }
}

}  // namespace
}  // namespace pel::testing
