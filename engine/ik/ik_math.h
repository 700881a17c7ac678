#pragma once

#include <optional>
#include <span>
#include <vector>

#include "engine/core/transform.h"
#include "engine/ik/chain_shape.h"
#include "engine/math/math.h"

// The solving steps the solver components are made of, on plain transforms.
namespace pel::ik {

class RotationLimit;

struct TwoBoneGoal {
    Vec3 position{0};
    float positionWeight = 0;
    Quat rotation = kIdentityRotation;
    float rotationWeight = 0;
    // The middle joint bends towards this point: the bend plane holds it wherever it lies off
    // the limb's line (see solveTwoBone).
    std::optional<Vec3> bendGoal;
    float bendGoalWeight = 1;
    // Limits of the three bones (null for none), applied as each bone is turned.
    RotationLimit* upperLimit = nullptr;
    RotationLimit* middleLimit = nullptr;
    RotationLimit* endLimit = nullptr;
};

// Analytic two-bone solve from the limb's rest pose: turns `upper` and `middle` so that `end`
// reaches the (weighted) goal position, keeping both bone lengths, then blends the end bone's
// world rotation towards the goal rotation.
//
// The bend side is the bend goal's side of the line from the root to the target, so the bend
// plane holds the goal (within 4 degrees) in every pose with the goal more than 15 degrees off
// that line. Nearer the line it hands over to the turn-over side (across the limb's hinge,
// outwards from its parent), so a goal passing across the line turns the bend round through
// that side rather than flipping it over; the place where some choice must stay discontinuous
// is left off the line opposite the turn-over side. Without a goal the limb bends to its rest
// side carried by the limb frame: the rest pose (fixed in the parent's frame, since it hangs
// off the parent) swung by the shortest arc from its root-to-tip line onto the line towards
// the target, whose one singular direction is straight opposite the rest line (into the torso
// for arms and legs).
//
// Reach is softened over the last stretch before full extension (the joint would otherwise
// race as the limb straightens): targets closer than that are reached exactly, farther ones
// leave the limb nearly, and beyond reach fully, straight and pointing at them.
void solveTwoBone(Transform& upper, Transform& middle, Transform& end, const TwoBoneGoal& goal);
// The goal of reaching for `target` (position and rotation), bending towards `bendGoal` if any.
TwoBoneGoal twoBoneGoal(const Transform& target, float positionWeight, float rotationWeight,
                        const Transform* bendGoal, float bendGoalWeight);
// How far short of full extension (upperLength + lowerLength) the softened reach begins, for a
// limb whose rest pose spans `restReach` from root to tip: the gap the rest pose leaves, within
// bounds, so the rest pose is reproduced exactly.
float softReachBand(float upperLength, float lowerLength, float restReach);

// Cyclic coordinate descent: turns `bones` (root first), tip side first, so that the point
// `tipLocal` fixed in the frame of `tip` comes to `target`. `limits` is empty or holds, per bone,
// its rotation limit or null; a limit is applied after each turn of its bone. Stops after
// `iterations` passes or once the point is within `tolerance`. Returns the remaining distance.
float solveCcd(std::span<Transform* const> bones, std::span<RotationLimit* const> limits,
               const Transform& tip, Vec3 tipLocal, Vec3 target, int iterations, float tolerance);

// Working memory of solveChain, kept by its caller: the chain's shape (worked out again only
// when its rest pose changes) and buffers, so that solving does not allocate.
struct ChainScratch {
    ChainShape shape;
    std::vector<Vec3> points;
    std::vector<Vec3> previous;
    std::vector<float> lengths;
    std::vector<Quat> rest;
    std::vector<Quat> turns;
};

// Turns `bones` (root first) so that `tip`'s origin comes to `target`: the chain takes the
// shape for the target's distance (ChainShape: exact, eased near full reach, straight beyond)
// and that shape's root-to-tip line is swung onto the line to the target by the shortest arc
// from the rest pose's. A target moving smoothly therefore moves the chain smoothly, across the
// rest line too, except straight opposite it, where the swing has no continuous choice. With
// rotation limits (`limits` as for solveCcd), or for a target nearer the root than the chain
// curls, FABRIK passes close in from that shape, the bones posed within their limits after
// every pass; at most `iterations` passes, stopping within `tolerance`. Nothing turns when
// `iterations` is 0 or the tip is within `tolerance` already. Returns the remaining distance.
float solveChain(std::span<Transform* const> bones, std::span<RotationLimit* const> limits,
                 const Transform& tip, Vec3 target, int iterations, float tolerance,
                 ChainScratch& scratch);

// Bends `bones` (root first) into their shape for a target `distance` from the root (see
// ChainShape), the point `tipLocal` of `tip` keeping its direction from the root; each bone's
// limit (`limits` as for solveCcd) is applied as it is turned.
void bendChain(std::span<Transform* const> bones, std::span<RotationLimit* const> limits,
               const Transform& tip, Vec3 tipLocal, float distance, ChainScratch& scratch);

// Where a bone in the pose `frame` at `from`, looking along its local `axis` with its local
// `up` kept upright, is to look for `target`: straight at it, except behind, where the side
// turn fades out over the last kBehindFadeDegrees, so that a target passing behind brings the
// look back to the front rather than swinging it across; the only singular place left is
// straight along the up axis. A unit vector, or zero when the target sits at `from`.
Vec3 lookDirection(Quat frame, Vec3 axis, Vec3 up, Vec3 from, Vec3 target);
// Turns `bone` so that its local `axis` points along `direction`, by `weight` of the angle and
// at most `maxDegrees`, along the great circle. The local `up` axis stays as upright as it was
// (no roll).
void turnTowards(Transform& bone, Vec3 axis, Vec3 up, Vec3 direction, float weight,
                 float maxDegrees);
inline constexpr float kBehindFadeDegrees = 30;

// rotation == swing * twist, with twist about `axis` (unit) and swing about an axis
// perpendicular to it.
struct SwingTwist {
    Quat swing = kIdentityRotation;
    Quat twist = kIdentityRotation;
};
SwingTwist decomposeSwingTwist(Quat rotation, Vec3 axis);
// Signed angle in degrees (-180, 180] of a rotation about `axis` (unit).
float twistDegrees(Quat twist, Vec3 axis);

bool isFinite(Vec3 v);
bool isFinite(Quat q);

}  // namespace pel::ik
