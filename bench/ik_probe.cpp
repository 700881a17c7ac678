/*
 * Measures how smoothly and how exactly the inverse kinematics solvers follow their handles.
 * Tables of named cases build a rig in a fresh world, put a solver on it and move its handle along
 * paths or to random points, running one frame after each move. Three measurements come out: the
 * largest turn of a bone in one step, the distance by which a chain's tip misses its target, and
 * the angle between a limb's bend and its bend goal. Callers first ask for the list of case names
 * and then pass one back to run it. The random points come from fixed seeds, so runs can be
 * compared.
 */
#include "bench/ik_probe.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <utility>

#include "engine/core/world.h"
#include "engine/ik/biped_solver.h"
#include "engine/ik/chain_solver.h"
#include "engine/ik/ik_components.h"
#include "engine/ik/limb_solver.h"
#include "engine/ik/look_at_solver.h"
#include "tests/ik/humanoid_rig.h"

namespace pel::ik::probe {
namespace {

using testing::Humanoid;

// Takes away the share of v that lies along unit, which must have length 1: (1, 1, 0) against (0,
// 1, 0) leaves (1, 0, 0). The result is not normalised and is zero when the two are parallel.
Vec3 perpendicularPart(Vec3 v, Vec3 unit) {
    return v - unit * glm::dot(v, unit);
}

// A unit vector perpendicular to the unit vector `v`, preferring the figure's side axis.
Vec3 across(Vec3 v) {
    Vec3 side = perpendicularPart(axis::right, v);
    // A length under 0.3 means v lies within about 17 degrees of the side axis. The forward axis
    // is then nearly square to v, so the normalisation below never works on a tiny vector.
    if (glm::length(side) < 0.3f) {
        side = perpendicularPart(axis::forward, v);
    }
    return glm::normalize(side);
}

Vec3 at(const Object* bone) {
    return bone->transform().position();
}

// One rig in its own world, swept along paths; the figure keeps the worst step.
class Sweep {
public:
    explicit Sweep(std::string solver) { figure.solver = std::move(solver); }

    // Walks `handle` along `path` in steps of kStep, measuring every bone of `bones`; the
    // handle goes back to where it was afterwards.
    void walk(Object* handle, const std::vector<Object*>& bones, const Path& path) {
        // Saved in world space, and read before the first step moves the handle.
        Vec3 home = handle->transform().position();
        std::vector<Quat> before(bones.size());
        // Rounds down, so a last piece shorter than kStep is not walked. The loop includes both
        // ends and visits steps + 1 positions, which gives steps measured turns.
        int steps = static_cast<int>(path.length / kStep);
        for (int i = 0; i <= steps; ++i) {
            handle->transform().setPosition(path.at(static_cast<float>(i) * kStep));
            frame();
            float largest = 0;
            const Object* turned = nullptr;
            for (std::size_t b = 0; b < bones.size(); ++b) {
                // Local rotations are compared, so a bone carried along by its parent does not
                // count as turning itself.
                Quat now = bones[b]->transform().localRotation();
                if (i > 0) {
                    float turn = angleBetween(before[b], now);
                    if (turn > largest) {
                        largest = turn;
                        turned = bones[b];
                    }
                }
                before[b] = now;
            }
            // The first position only fills `before`. The jump from the handle's home to the start
            // of the path is no step of the path and must not count.
            if (i == 0) {
                continue;
            }
            ++figure.steps;
            // The comparison adds 0 or 1, so a step counts once however many bones exceed the goal
            // in it.
            figure.stepsOverGoal += largest > kTurnGoal;
            if (largest > figure.degreesPerMm) {
                // The turn of one step is stored undivided, so the figure reads as degrees per
                // millimetre only while kStep is one millimetre.
                figure.degreesPerMm = largest;
                figure.worstPath = path.name;
                figure.worstBone = turned->name();
            }
        }
        // The extra frame lets the solver follow the handle home, so the next path does not begin
        // from the end pose of this one.
        handle->transform().setPosition(home);
        frame();
    }

    void frame() { world.runFrame(world.frameStep()); }

    World world;
    // Gathers over successive walks, so after several paths it holds the worst of them.
    // measureBends() clears it before each crossing to read a single walk.
    TurnFigure figure;
};

// ---- rigs ----

// A run of bones through `points`, each the child of the one before, hanging from `parent`.
std::vector<Object*> boneRun(World& world, const std::string& name, Object* parent,
                             const std::vector<Vec3>& points) {
    std::vector<Object*> bones;
    for (std::size_t i = 0; i < points.size(); ++i) {
        Object* bone = world.createObject(name + std::to_string(i + 1), parent);
        // The parent already stands in its final place here. Moving a parent after its child was
        // placed would carry the child away from its point.
        bone->transform().setPosition(points[i]);
        bones.push_back(bone);
        // The next bone hangs from this one, which turns the list of points into a single chain.
        parent = bone;
    }
    return bones;
}

Object* handleAt(World& world, const std::string& name, Vec3 position) {
    Object* handle = world.createObject(name);
    handle->transform().setPosition(position);
    return handle;
}

// The sample figures' arm (engine space: the figure's left at -x), hanging 27 degrees out from
// straight down, the forearm turned forwards a little: shoulder, upper arm, forearm, hand.
struct SampleArm {
    std::vector<Object*> bones;  // shoulder, upper arm, forearm, hand
    Vec3 along{0};               // down the forearm
    Vec3 width{0};               // across the knuckles, towards the thumb
    Vec3 palm{0};                // out of the palm
};

// The arm's numbers are written for the +x side; this flips them to the figure's left at -x.
Vec3 mirrored(Vec3 v) {
    return {-v.x, v.y, v.z};
}

Vec3 rotateToward(Vec3 dir, Vec3 toward, float degrees) {
    Vec3 turnAxis = glm::cross(dir, toward);
    // Parallel directions give no axis to turn about, so dir comes back unchanged instead of
    // passing through a division by nearly zero.
    return glm::length(turnAxis) < 1e-6f ? dir
                                         : glm::normalize(angleAxis(-degrees, turnAxis) * dir);
}

SampleArm sampleArm(World& world) {
    Object* chest = world.createObject("Chest");
    chest->transform().setPosition({0, 1.14f, 0});
    float spread = 27 * kDegToRad;
    Vec3 shoulder{0.03f, 1.21f, 0};
    Vec3 upper{0.135f, 1.215f, 0};
    // With 27 degrees the sine is 0.454 and the cosine 0.891, so the elbow lies 0.113 m further
    // out and 0.223 m lower than the upper arm's joint.
    Vec3 elbow = upper + Vec3(std::sin(spread), -std::cos(spread), 0) * 0.25f;
    Vec3 along = glm::normalize(Vec3(0.36f, -0.92f, 0.14f));
    Vec3 wrist = elbow + along * 0.215f;
    // Forward with its part along the forearm removed. The dot product of (0, 0, 1) and along is
    // just along.z, so the result is square to the forearm.
    Vec3 width = glm::normalize(Vec3(0, 0, 1) - along * along.z);
    SampleArm arm;
    arm.bones = boneRun(world, "LeftArm", chest,
                        {mirrored(shoulder), mirrored(upper), mirrored(elbow), mirrored(wrist)});
    arm.along = mirrored(along);
    arm.width = mirrored(width);
    // Computed from the mirrored vectors. A cross product changes sign under mirroring, so
    // mirroring the palm of the +x side would give the opposite direction.
    arm.palm = glm::cross(arm.along, arm.width);
    return arm;
}

// The sample figures' index finger: three bones curling towards the palm; the chain's tip is
// the third bone.
std::vector<Object*> sampleFinger(World& world) {
    SampleArm arm = sampleArm(world);
    Object* hand = arm.bones.back();
    Vec3 wrist = at(hand);
    // The knuckle sits 72 mm down from the wrist and 21.5 mm towards the thumb.
    Vec3 p = wrist + arm.along * 0.072f + arm.width * 0.0215f;
    Vec3 dir = rotateToward(glm::normalize(arm.along + arm.width * (0.0215f * 2.5f)), arm.palm, 8);
    std::vector<Vec3> points{p};
    // Two lengths and the knuckle make three points. The direction turns by 14 degrees between the
    // segments, so the finger rests slightly bent and is 48 mm long.
    for (float length : {0.028f, 0.02f}) {
        p += dir * length;
        points.push_back(p);
        dir = rotateToward(dir, arm.palm, 14);
    }
    return boneRun(world, "Index", hand, points);
}

// The sample figures' long hair: a strand of three bones down the back of the head, 0.32 m to
// its tip.
std::vector<Object*> sampleHair(World& world) {
    Object* head = world.createObject("Head");
    head->transform().setPosition({0, 1.3f, 0});
    return boneRun(world, "HairBack", head,
                   {{0, 1.42f, -0.1f}, {0, 1.27f, -0.12f}, {0, 1.1f, -0.115f}});
}

// A skirt panel of seven bones flaring out and down from the hip.
std::vector<Object*> skirtPanel(World& world) {
    Object* hips = world.createObject("Hips");
    hips->transform().setPosition({0, 0.96f, 0});
    std::vector<Vec3> points;
    for (int i = 0; i < 7; ++i) {
        float t = static_cast<float>(i) / 6;
        // t runs from 0 to 1, taking the panel from height 0.96 to 0.6 and from 0.085 to 0.22 in
        // front. The squared term curves it, so its rest pose is not a straight line.
        points.push_back({0, 0.96f - 0.36f * t, 0.085f + 0.1f * t + 0.035f * t * t});
    }
    return boneRun(world, "SkirtFront", hips, points);
}

ChainSolver* chainOn(World& world, const std::vector<Object*>& bones, int iterations) {
    // The solver sits on the root bone, and the list runs from root to tip, so front() and back()
    // stay the two ends throughout the measurements. The list must not be empty.
    auto* chain = bones.front()->addComponent<ChainSolver>();
    for (Object* bone : bones) {
        chain->bones.emplace_back(bone);
    }
    chain->iterations = iterations;
    // The handle starts exactly on the tip, so the first frame asks for no movement and the rest
    // pose can be read after it.
    chain->target = handleAt(world, bones.back()->name() + "Guide", at(bones.back()));
    return chain;
}

LimbSolver* limbOn(World& world, Object* upper, Object* middle, Object* end, Vec3 bendOffset) {
    auto* limb = upper->addComponent<LimbSolver>();
    limb->upperBone = upper;
    limb->middleBone = middle;
    limb->endBone = end;
    limb->target = handleAt(world, end->name() + "Guide", at(end));
    // The goal is placed relative to the middle joint at rest. The callers here put it 0.3 m
    // behind an elbow or 0.3 m in front of a knee.
    limb->bendGoal = handleAt(world, middle->name() + "BendGoal", at(middle) + bendOffset);
    return limb;
}

// Length along the bones, which is the farthest the tip can get from the root. For the long hair
// that is 0.151 + 0.170 = 0.321 m.
float chainLength(const std::vector<Object*>& bones) {
    float length = 0;
    for (std::size_t i = 1; i < bones.size(); ++i) {
        length += glm::length(at(bones[i]) - at(bones[i - 1]));
    }
    return length;
}

// ---- paths ----

// Arm paths round the shoulder `s` for an arm of full reach `reach`.
std::vector<Path> armPaths(Vec3 s, float reach) {
    // At 0.8 of the reach the elbow stays bent on the arcs. The last path is the one that runs
    // from 0.6 to 1.15 of the reach and so passes through the straight arm.
    float r = 0.8f * reach;
    return {
        arc("hand forwards round the side", s, r, -axis::right, axis::forward, 0, 150),
        arc("hand raised sideways", s, r, -axis::up, -axis::right, 0, 170),
        arc("hand raised forwards", s, r, -axis::up, axis::forward, 0, 170),
        line("hand across the chest", s + Vec3(0, -0.1f, 0.3f), s + Vec3(0.35f, -0.05f, 0.25f)),
        arc("hand behind the back", s, r, -axis::up, -axis::forward, 0, 100),
        line("hand out through full reach",
             s + glm::normalize(Vec3(-0.5f, -0.3f, 0.4f)) * 0.6f * reach,
             s + glm::normalize(Vec3(-0.5f, -0.3f, 0.4f)) * 1.15f * reach),
    };
}

std::vector<Path> legPaths(Vec3 hip, float reach) {
    // Distances scale with the leg. The side kick starts at -20 degrees, on the inner side of
    // straight down, so it also covers the foot crossing under the body.
    return {
        arc("kick forwards past the knee goal", hip, 0.82f * reach, -axis::up, axis::forward, 0,
            140),
        arc("side kick", hip, 0.88f * reach, -axis::up, -axis::right, -20, 80),
        arc("foot back", hip, 0.82f * reach, -axis::up, -axis::forward, 0, 60),
        line("foot down through full reach", hip + Vec3(0, -0.6f, 0.1f) * reach,
             hip + Vec3(0, -1.15f, 0.2f) * reach),
    };
}

std::vector<Path> chainPaths(Vec3 root, Vec3 restTip, float length) {
    // u, a and b form a square frame about the rest line from root to tip, which must therefore
    // not coincide.
    Vec3 u = glm::normalize(restTip - root);
    Vec3 a = across(u);
    Vec3 b = glm::cross(u, a);
    Vec3 half = root + u * (0.5f * length);
    // At half length a sideways offset of 0.35 lengths is 0.61 lengths from the root, so the
    // crossing lines stay within reach. The circle further down keeps a constant 0.5 lengths, from
    // 0.4 along and 0.3 across.
    float w = 0.35f * length;
    return {
        line("across the rest line at half length", half - a * w, half + a * w),
        line("across the rest line at half length, other way", half - b * w, half + b * w),
        line("across the rest line 16 mm off", half + b * 0.016f - a * w,
             half + b * 0.016f + a * w),
        line("in along the rest line", root + u * (1.1f * length), root + u * (0.3f * length)),
        arc("circle round the rest line", root + u * (0.4f * length), 0.3f * length, a, b, 0, 360),
        arc("swing out at 0.9 of its length", root, 0.9f * length, u, a, -120, 120),
        arc("swing over at 0.9 of its length", root, 0.9f * length, u, b, -120, 120),
        line("from rest sideways", restTip, restTip + a * (0.3f * length)),
        line("from rest inwards", restTip, restTip + (root - restTip) * 0.4f + b * (0.1f * length)),
    };
}

std::vector<Object*> limbBones(const Humanoid::Arm& arm) {
    return {arm.upper, arm.fore, arm.hand};
}
std::vector<Object*> limbBones(const Humanoid::Leg& leg) {
    return {leg.thigh, leg.calf, leg.foot};
}

// The bones the full-body sweeps compare: hips, spine and three per limb. Fingers, hair and head
// are left out.
std::vector<Object*> bipedBones(const Humanoid& rig) {
    std::vector<Object*> bones = {rig.hips};
    bones.insert(bones.end(), rig.spine.begin(), rig.spine.end());
    for (const Humanoid::Arm& arm : rig.arms) {
        for (Object* bone : limbBones(arm)) {
            bones.push_back(bone);
        }
    }
    for (const Humanoid::Leg& leg : rig.legs) {
        for (Object* bone : limbBones(leg)) {
            bones.push_back(bone);
        }
    }
    return bones;
}

// Sum of the first two segments, for a leg as well as an arm, so the list must hold three bones
// from the root joint on. The sample arm gives 0.25 + 0.215 = 0.465 m.
float armReach(const std::vector<Object*>& bones) {
    return glm::length(at(bones[1]) - at(bones[0])) + glm::length(at(bones[2]) - at(bones[1]));
}

// ---- sweeps ----

using Builder = std::function<void(Sweep&)>;

void sweepChain(Sweep& sweep, const std::vector<Object*>& bones, int iterations) {
    ChainSolver* chain = chainOn(sweep.world, bones, iterations);
    // Settles the solver once before the length and the rest positions are read. The path list is
    // then built a single time, so later walks do not shift the paths.
    sweep.frame();
    float length = chainLength(bones);
    for (const Path& path : chainPaths(at(bones.front()), at(bones.back()), length)) {
        sweep.walk(chain->target.get(), bones, path);
    }
}

// The names are the keys of sweepTurns() and must be unique, because its loop does not stop at the
// first match and would run both cases in one world. Being a local static, the table can be used
// while other files' globals are still being initialised.
const std::vector<std::pair<std::string, Builder>>& sweepCases() {
    static const std::vector<std::pair<std::string, Builder>> cases = {
        {"limb, T-pose arm",
         [](Sweep& sweep) {
             Humanoid rig = testing::buildHumanoid(sweep.world);
             std::vector<Object*> arm = limbBones(rig.arms[0]);
             LimbSolver* limb = limbOn(sweep.world, arm[0], arm[1], arm[2], {0, 0, -0.3f});
             sweep.frame();
             for (const Path& path : armPaths(at(arm[0]), armReach(arm))) {
                 sweep.walk(limb->target.get(), arm, path);
             }
         }},
        {"limb, A-pose arm",
         [](Sweep& sweep) {
             SampleArm sample = sampleArm(sweep.world);
             // Skips the shoulder, since a limb solver works on three bones: upper arm, forearm
             // and hand.
             std::vector<Object*> arm(sample.bones.begin() + 1, sample.bones.end());
             LimbSolver* limb = limbOn(sweep.world, arm[0], arm[1], arm[2], {0, 0, -0.3f});
             sweep.frame();
             for (const Path& path : armPaths(at(arm[0]), armReach(arm))) {
                 sweep.walk(limb->target.get(), arm, path);
             }
         }},
        {"limb, leg",
         [](Sweep& sweep) {
             Humanoid rig = testing::buildHumanoid(sweep.world);
             std::vector<Object*> leg = limbBones(rig.legs[0]);
             LimbSolver* limb = limbOn(sweep.world, leg[0], leg[1], leg[2], {0, 0, 0.3f});
             sweep.frame();
             for (const Path& path : legPaths(at(leg[0]), armReach(leg))) {
                 sweep.walk(limb->target.get(), leg, path);
             }
         }},
        {"full body",
         [](Sweep& sweep) {
             Humanoid rig = testing::buildHumanoid(sweep.world);
             testing::addBiped(sweep.world, rig);
             sweep.frame();
             // The whole body is measured even while only a hand moves, because the solver may
             // pass a reach on to the hips and the spine.
             std::vector<Object*> bones = bipedBones(rig);
             auto target = [&](BipedEffector which) {
                 return rig.targets[static_cast<int>(which)];
             };
             std::vector<Object*> arm = limbBones(rig.arms[0]);
             for (const Path& path : armPaths(at(arm[0]), armReach(arm))) {
                 sweep.walk(target(BipedEffector::LeftHand), bones, path);
             }
             std::vector<Object*> leg = limbBones(rig.legs[0]);
             for (const Path& path : legPaths(at(leg[0]), armReach(leg))) {
                 sweep.walk(target(BipedEffector::LeftFoot), bones, path);
             }
             Vec3 hips = at(rig.hips);
             // Starting at rest, 6 cm upwards pulls the legs towards straight while the foot
             // handles stay where they are.
             sweep.walk(target(BipedEffector::Body), bones,
                        line("body raised through full reach of the legs", hips,
                             hips + Vec3(0, 0.06f, 0)));
             sweep.walk(target(BipedEffector::Body), bones,
                        line("crouch", hips + Vec3(0, 0.02f, 0), hips + Vec3(0, -0.45f, 0.1f)));
             Vec3 shoulder = at(rig.arms[0].upper);
             sweep.walk(target(BipedEffector::LeftShoulder), bones,
                        arc("shoulder rolled", shoulder, 0.04f, axis::up, axis::forward, 0, 360));
             // Both shoulder handles moved together, as by one hand on the chest.
             Object* chest = handleAt(sweep.world, "ChestGuide", at(rig.spine.back()));
             for (BipedEffector side :
                  {BipedEffector::LeftShoulder, BipedEffector::RightShoulder}) {
                 // Nothing undoes this parenting, so walks that need a shoulder handle on its own
                 // belong before it.
                 target(side)->setParent(chest);
             }
             Vec3 top = at(chest);
             sweep.walk(chest, bones, line("shoulders lowered", top, top - Vec3(0, 0.06f, 0)));
             // The radius is the chest guide's distance from the hips, so the guide swings about
             // the hips by 25 degrees to either side of upright.
             sweep.walk(chest, bones,
                        arc("shoulders leaned round", at(rig.hips), glm::length(top - at(rig.hips)),
                            axis::up, axis::forward, -25, 25));
         }},
        {"chain, hair strand",
         [](Sweep& sweep) {
             Humanoid rig = testing::buildHumanoid(sweep.world);
             sweepChain(sweep, rig.hair[0], 10);
         }},
        {"chain, long hair", [](Sweep& sweep) { sweepChain(sweep, sampleHair(sweep.world), 8); }},
        {"chain, index finger",
         [](Sweep& sweep) { sweepChain(sweep, sampleFinger(sweep.world), 6); }},
        {"chain, skirt panel", [](Sweep& sweep) { sweepChain(sweep, skirtPanel(sweep.world), 6); }},
        {"look-at",
         [](Sweep& sweep) {
             Humanoid rig = testing::buildHumanoid(sweep.world);
             auto* look = rig.head->addComponent<LookAtSolver>();
             look->head = rig.head;
             look->eyes = {Ref<Object>(rig.eyes[0]), Ref<Object>(rig.eyes[1])};
             // The circles below go right round the head, so the target passes the directions
             // where this limit takes hold, and also the point behind the head where the shorter
             // way round changes side.
             look->clampAngle = 70;
             Vec3 head = at(rig.head);
             look->target = handleAt(sweep.world, "LookTarget", head + Vec3(0, 0, 0.4f));
             sweep.frame();
             std::vector<Object*> bones = {rig.head, rig.eyes[0], rig.eyes[1]};
             const Path paths[] = {
                 arc("level circle at 1 m", head, 1, axis::forward, axis::right, 0, 360),
                 arc("level circle at 0.4 m", head, 0.4f, axis::forward, axis::right, 0, 360),
                 arc("high circle", head + Vec3(0, 0.4f, 0), 0.5f, axis::forward, axis::right, 0,
                     360),
                 arc("low circle", head - Vec3(0, 0.5f, 0), 0.5f, axis::forward, axis::right, 0,
                     360),
                 line("behind the head", head + Vec3(-0.5f, 0.1f, -0.3f),
                      head + Vec3(0.5f, 0.1f, -0.3f)),
                 line("diagonal in front", head + Vec3(-0.6f, -0.5f, 0.4f),
                      head + Vec3(0.6f, 0.5f, 0.4f)),
             };
             for (const Path& path : paths) {
                 sweep.walk(look->target.get(), bones, path);
             }
         }},
    };
    return cases;
}

// Random unit directions.
class Directions {
public:
    // The same seed gives the same sequence with the same standard library, so a changed figure
    // points to the solver and not to the sample.
    explicit Directions(unsigned seed) : mRandom(seed) {}
    Vec3 next() {
        std::uniform_real_distribution<float> unit(-1, 1);
        Vec3 d;
        // Draws from a cube and keeps what falls inside the unit ball, since the corners of the
        // cube would otherwise favour diagonal directions. Vectors shorter than 0.1 are dropped
        // because normalising them is inexact, or impossible at zero.
        do {
            d = Vec3(unit(mRandom), unit(mRandom), unit(mRandom));
        } while (glm::length(d) > 1 || glm::length(d) < 0.1f);
        return glm::normalize(d);
    }
    float uniform(float from, float to) {
        return std::uniform_real_distribution<float>(from, to)(mRandom);
    }

private:
    std::mt19937 mRandom;
};

// The angle round the line from `root` along `lineDirection` between `joint` and `goal`.
float sideAngle(Vec3 root, Vec3 lineDirection, Vec3 joint, Vec3 goal) {
    // Both points are flattened onto the plane square to the line. An angle of 0 means the joint
    // bends straight towards the goal, 180 that it bends away from it. lineDirection must be a
    // unit vector.
    return angleBetween(perpendicularPart(joint - root, lineDirection),
                        perpendicularPart(goal - root, lineDirection));
}

// Poses of one limb: where its target, bend goal and bones are.
struct LimbRig {
    // The pointers refer to objects in the sweep's world and must not be used after that Sweep is
    // gone.
    Object* target;
    Object* goal;
    std::vector<Object*> bones;        // upper, middle, end
    std::vector<Object*> solvedBones;  // what the crossing sweeps measure
};

// First samples poses for the angle between bend and goal, then sweeps the goal through the limb's
// line. The rig must have been through one frame, and its target and goal must still be at rest,
// as both places are remembered from here.
void measureBends(BendFigure& figure, Sweep& sweep, const LimbRig& limb, unsigned seed) {
    Vec3 root = at(limb.bones[0]);
    float reach = armReach(limb.bones);
    float sum = 0;
    auto pose = [&](Vec3 target, Vec3 goal, const std::string& name) {
        limb.target->transform().setPosition(target);
        limb.goal->transform().setPosition(goal);
        sweep.frame();
        Vec3 along = normalizeOrZero(target - root);
        // The cross product of two unit vectors has the sine of the angle between them as its
        // length, so a small value means the goal lies close to the line through the target, on
        // either side of the root.
        float sine = glm::length(glm::cross(along, normalizeOrZero(goal - root)));
        // Poses without a meaningful bend side are solved but not counted: an almost straight limb
        // has its middle joint on the line, and a goal near the line points to no side.
        if (glm::length(target - root) > 0.97f * reach || along == Vec3(0) ||
            sine < std::sin(kOffLineDegrees * kDegToRad)) {
            return;
        }
        float angle = sideAngle(root, along, at(limb.bones[1]), goal);
        ++figure.poses;
        sum += angle;
        if (angle > figure.worstDegrees) {
            figure.worstDegrees = angle;
            figure.worstPose = name;
        }
    };
    Vec3 restGoal = limb.goal->transform().position();
    Vec3 restTarget = limb.target->transform().position();
    // Reaches a person makes, the goal left where it rests.
    const std::pair<const char*, Vec3> named[] = {
        {"forwards", {0, 0, 1}},           {"up", {0, 1, 0}},
        {"across the body", {1, 0, 0.4f}}, {"down", {0, -1, 0}},
        {"out to the side", {-1, 0, 0}},   {"down and forwards", {0, -1, 1}},
    };
    for (const auto& [name, direction] : named) {
        // At 0.8 of the reach these stay under the 0.97 limit, so a named pose is left out only
        // when the resting goal lies too near its line.
        pose(root + glm::normalize(direction) * (0.8f * reach), restGoal, name);
    }
    Directions random(seed);
    for (int i = 0; i < 1500; ++i) {
        Vec3 target = root + random.next() * (random.uniform(0.35f, 0.95f) * reach);
        // The goal lies 0.15 to 0.4 m from the midpoint between root and target, in any direction,
        // so it also lands on sides no person would bend to.
        Vec3 goal = (root + target) * 0.5f + random.next() * random.uniform(0.15f, 0.4f);
        pose(target, goal, "random");
    }
    // If no pose passed the checks the mean is 0 and nothing is divided.
    figure.meanDegrees = figure.poses > 0 ? sum / static_cast<float>(figure.poses) : 0;

    // The goal swept straight through the limb's line where the middle joint bends, every 15
    // degrees round it, the limb reaching three ways; the first sweep runs along the side the
    // middle joint bends to.
    int smooth = 0;
    int crossings = 0;
    for (Vec3 direction : {Vec3(0, 0, 1), Vec3(0, -1, 0.3f), Vec3(0.5f, -0.6f, 0.6f)}) {
        Vec3 target = root + glm::normalize(direction) * (0.75f * reach);
        limb.target->transform().setPosition(target);
        limb.goal->transform().setPosition(restGoal);
        // Solves with the goal at rest to learn which way the middle joint bends for this target;
        // the directions below are built from that pose.
        sweep.frame();
        Vec3 along = glm::normalize(target - root);
        // The point on the line as far from the root as the middle joint, so the goal passes close
        // to the joint and not near an end of the limb.
        Vec3 mid = root + along * glm::length(at(limb.bones[1]) - root);
        Vec3 a = normalizeOrZero(perpendicularPart(at(limb.bones[1]) - root, along));
        // A joint lying exactly on the line shows no side, and then a fixed perpendicular serves
        // as the first direction.
        a = a != Vec3(0) ? a : across(along);
        Vec3 b = glm::cross(along, a);
        for (int k = 0; k < 12; ++k) {
            // Twelve directions cover 0 to 165 degrees. At 180 the sweep would be the first one
            // run backwards.
            float angle = static_cast<float>(k) * 15 * kDegToRad;
            Vec3 over = a * std::cos(angle) + b * std::sin(angle);
            // Without this reset degreesPerMm would keep the worst of the earlier crossings, and
            // one rough crossing would make the later ones count as rough too.
            sweep.figure = {};
            sweep.walk(limb.goal, limb.solvedBones,
                       line("goal through the line", mid + over * 0.25f, mid - over * 0.25f));
            float turn = sweep.figure.degreesPerMm;
            ++crossings;
            // Counts a crossing as smooth when no single step turned a bone beyond the goal.
            smooth += turn <= kTurnGoal;
            figure.crossingDegreesPerMm = std::max(figure.crossingDegreesPerMm, turn);
            if (k == 0) {
                figure.frontToBackDegreesPerMm = std::max(figure.frontToBackDegreesPerMm, turn);
            }
        }
    }
    // Three reaches of twelve crossings make 36, so the divisor is never zero; 27 smooth ones give
    // 0.75.
    figure.smoothCrossingShare = static_cast<float>(smooth) / static_cast<float>(crossings);
    // The objects go back to rest, but no frame follows, so the bones keep the pose of the last
    // solve.
    limb.target->transform().setPosition(restTarget);
    limb.goal->transform().setPosition(restGoal);
}

}  // namespace

Path line(std::string name, Vec3 from, Vec3 to) {
    float length = glm::length(to - from);
    // s is the distance walked from the start: on a 2 m line, 0.5 gives the point a quarter of the
    // way. The values are captured by copy because the function outlives this call. A line of no
    // length stays at its start.
    return {std::move(name), length,
            [=](float s) { return length > 0 ? from + (to - from) * (s / length) : from; }};
}

Path arc(std::string name, Vec3 centre, float radius, Vec3 u, Vec3 v, float fromDegrees,
         float toDegrees) {
    // Arc length is radius times angle in radians, so 0.5 m over 180 degrees is 1.57 m. The
    // function below divides by it, so the radius and the span of degrees must not be zero. u and
    // v should be unit vectors square to each other.
    float length = radius * std::abs(toDegrees - fromDegrees) * kDegToRad;
    return {std::move(name), length, [=](float s) {
                float a = (fromDegrees + (toDegrees - fromDegrees) * s / length) * kDegToRad;
                return centre + (u * std::cos(a) + v * std::sin(a)) * radius;
            }};
}

// Keeps the order of the table, which thereby becomes the order in which the benchmarks are
// registered.
std::vector<std::string> sweptSolvers() {
    std::vector<std::string> names;
    for (const auto& entry : sweepCases()) {
        names.push_back(entry.first);
    }
    return names;
}

TurnFigure sweepTurns(const std::string& solver) {
    registerIkComponents();
    Sweep sweep(solver);
    for (const auto& [name, build] : sweepCases()) {
        // A name not in the table builds nothing, and the figure comes back with no steps counted.
        if (name == solver) {
            build(sweep);
        }
    }
    return sweep.figure;
}

namespace {

struct ReachCase {
    const char* name;
    std::function<std::vector<Object*>(World&)> bones;
    // These counts repeat the ones given to sweepChain() for the same chains. Change both
    // together, or turns and misses will describe different solver settings.
    int iterations;
};

const std::vector<ReachCase>& reachCases() {
    static const std::vector<ReachCase> cases = {
        {"hair strand",
         [](World& world) {
             // The rig is only a local set of pointers; the bones stay in the world after it goes,
             // and the returned list remains usable.
             Humanoid rig = testing::buildHumanoid(world);
             return rig.hair[0];
         },
         10},
        {"long hair", sampleHair, 8},
        {"index finger", sampleFinger, 6},
        {"skirt panel", skirtPanel, 6},
    };
    return cases;
}

}  // namespace

std::vector<std::string> reachChains() {
    std::vector<std::string> names;
    for (const ReachCase& c : reachCases()) {
        names.emplace_back(c.name);
    }
    return names;
}

ReachFigure chainReach(const std::string& name) {
    registerIkComponents();
    ReachFigure figure;
    figure.chain = name;
    for (const ReachCase& c : reachCases()) {
        // name is a std::string, so this compares the text and not the pointers.
        if (c.name != name) {
            continue;
        }
        World world;
        std::vector<Object*> bones = c.bones(world);
        ChainSolver* chain = chainOn(world, bones, c.iterations);
        // One frame with the handle still on the tip, before root and lengths are read.
        world.runFrame(world.frameStep());
        Vec3 root = at(bones.front());
        float length = chainLength(bones);
        float longest = 0;
        for (std::size_t i = 1; i < bones.size(); ++i) {
            longest = std::max(longest, glm::length(at(bones[i]) - at(bones[i - 1])));
        }
        // A chain whose longest bone outweighs the rest cannot fold up to its root. The finger's
        // 28 and 20 mm leave at least 8 mm, so with 2 mm of margin its targets start at 10 mm,
        // above the 4.8 mm of the one-tenth rule.
        float nearest = std::max(0.1f * length, 2 * longest - length + 0.002f);
        figure.lengthMm = length * 1000;
        std::vector<float> misses;
        Directions random(17);
        for (int i = 0; i < 3000; ++i) {
            // Uniform in the volume between the nearest and the full length.
            float cube = random.uniform(nearest * nearest * nearest, length * length * length);
            // The space at a given distance grows with its square, so an evenly drawn distance
            // would crowd the targets near the root; drawing the cube and taking its root evens
            // that out.
            float distance = std::cbrt(cube);
            Vec3 target = root + random.next() * distance;
            chain->target->transform().setPosition(target);
            world.runFrame(world.frameStep());
            float miss = glm::length(at(bones.back()) - target) * 1000;
            misses.push_back(miss);
            if (miss > 0.5f) {
                // Keeps the largest shortfall from full length among the missed targets. Misses at
                // 2 and 7 mm short of full length give 7: every sampled target further in than
                // that was met within half a millimetre.
                figure.withinHalfMmFromMm =
                    std::max(figure.withinHalfMmFromMm, (length - distance) * 1000);
            }
        }
        figure.targets = static_cast<int>(misses.size());
        float sum = 0;
        for (float miss : misses) {
            sum += miss;
            // The shares first count the misses and become fractions only after the loop. A miss
            // above 1 mm counts in both.
            figure.shareOverHalfMm += miss > 0.5f;
            figure.shareOverMm += miss > 1;
        }
        figure.meanMm = sum / static_cast<float>(misses.size());
        figure.shareOverHalfMm /= static_cast<float>(misses.size());
        figure.shareOverMm /= static_cast<float>(misses.size());
        std::sort(misses.begin(), misses.end());
        // Needs the sorted list. With 3000 misses the index is 2970, which leaves 29 values above
        // it; multiplying before dividing keeps the integer arithmetic exact.
        figure.p99Mm = misses[misses.size() * 99 / 100];
        figure.maxMm = misses.back();
    }
    return figure;
}

namespace {

using LimbMaker = std::function<LimbRig(Sweep&)>;

// A lone limb solver turns just its own three bones, so the bones that are posed and the ones that
// are compared are the same list.
LimbRig limbSolverRig(Sweep& sweep, const std::vector<Object*>& bones, Vec3 bendOffset) {
    LimbSolver* limb = limbOn(sweep.world, bones[0], bones[1], bones[2], bendOffset);
    return {limb->target.get(), limb->bendGoal.get(), bones, bones};
}

// Poses one limb but compares the bones of the whole body, so a crossing that jolts the hips or
// the spine is noticed too.
LimbRig bipedRig(Sweep& sweep, bool arm) {
    Humanoid rig = testing::buildHumanoid(sweep.world);
    testing::addBiped(sweep.world, rig);
    BipedEffector end = arm ? BipedEffector::LeftHand : BipedEffector::LeftFoot;
    BipedLimb which = arm ? BipedLimb::LeftArm : BipedLimb::LeftLeg;
    // The two index types are not interchangeable: hand and foot targets go by effector, bend
    // goals by limb.
    return {rig.targets[static_cast<int>(end)], rig.bendGoals[static_cast<int>(which)],
            arm ? limbBones(rig.arms[0]) : limbBones(rig.legs[0]), bipedBones(rig)};
}

const std::vector<std::pair<std::string, LimbMaker>>& limbCases() {
    static const std::vector<std::pair<std::string, LimbMaker>> cases = {
        {"limb, T-pose arm",
         [](Sweep& sweep) {
             // The humanoid is a temporary, but limbBones() copies the bone pointers out before it
             // goes, and the bones themselves belong to the world.
             return limbSolverRig(sweep, limbBones(testing::buildHumanoid(sweep.world).arms[0]),
                                  {0, 0, -0.3f});
         }},
        {"limb, A-pose arm",
         [](Sweep& sweep) {
             SampleArm arm = sampleArm(sweep.world);
             return limbSolverRig(sweep, {arm.bones.begin() + 1, arm.bones.end()}, {0, 0, -0.3f});
         }},
        {"limb, leg",
         [](Sweep& sweep) {
             return limbSolverRig(sweep, limbBones(testing::buildHumanoid(sweep.world).legs[0]),
                                  {0, 0, 0.3f});
         }},
        {"full body, arm", [](Sweep& sweep) { return bipedRig(sweep, true); }},
        {"full body, leg", [](Sweep& sweep) { return bipedRig(sweep, false); }},
    };
    return cases;
}

}  // namespace

// Gives the names bendSides() accepts, in the order of its table.
std::vector<std::string> bendLimbs() {
    std::vector<std::string> names;
    for (const auto& entry : limbCases()) {
        names.push_back(entry.first);
    }
    return names;
}

BendFigure bendSides(const std::string& limb) {
    registerIkComponents();
    BendFigure figure;
    figure.limb = limb;
    for (const auto& [name, make] : limbCases()) {
        if (name == limb) {
            // A fresh world per case, so no handle or pose carries over from another measurement.
            Sweep sweep(name);
            LimbRig rig = make(sweep);
            sweep.frame();
            // The seed is fixed, so each case is put through the same draws, scaled to the reach
            // of its own limb.
            measureBends(figure, sweep, rig, 23);
        }
    }
    return figure;
}

}  // namespace pel::ik::probe
