#include "engine/ik/ik_math.h"

#include <algorithm>
#include <cmath>

#include "engine/ik/rotation_limit.h"

namespace pel::ik {
namespace {

// Below this sine two directions count as parallel.
constexpr float kParallel = 1e-5f;
// The softened reach starts at least this share of the limb's length before full extension
// (so even a straight rest pose does not pop) and at most this share.
constexpr float kSoftReachMin = 0.002f;
constexpr float kSoftReachMax = 0.02f;
// A bend goal whose direction from the root lies within this sine of the limb's line bends the
// limb partly to a side of its own (see bendTowards); beyond 15 degrees off the line that part
// leaves the bend plane within 4 degrees of the goal, and it fades out by this sine.
constexpr float kGoalLineBlend = 0.4f;
// Below this sine a limb's hinge counts as lying along the line out from its parent.
constexpr float kTurnOverSine = 0.2f;
// The most a FABRIK pass steps ahead of itself, in passes.
constexpr float kFabrikMaxAhead = 8;

// A unit vector perpendicular to the unit vector `v`.
Vec3 anyPerpendicular(Vec3 v) {
    Vec3 other = std::abs(v.x) < 0.9f ? axis::right : axis::up;
    return glm::normalize(glm::cross(v, other));
}

// Unit normal of the plane spanned by a and b, or zero when they are (nearly) parallel.
Vec3 planeNormal(Vec3 a, Vec3 b) {
    float scale = glm::length(a) * glm::length(b);
    if (scale < kZeroLength * kZeroLength) {
        return Vec3(0);
    }
    Vec3 n = glm::cross(a, b) / scale;
    return glm::length(n) < kParallel ? Vec3(0) : glm::normalize(n);
}

// The part of `v` perpendicular to the unit vector `unit`.
Vec3 perpendicularPart(Vec3 v, Vec3 unit) {
    return v - unit * glm::dot(v, unit);
}

// The rotation taking the frame (direction, normal) onto (toDirection, toNormal); normals are
// perpendicular to their directions.
Quat frameRotation(Vec3 direction, Vec3 normal, Vec3 toDirection, Vec3 toNormal) {
    return lookRotation(toDirection, toNormal) * glm::conjugate(lookRotation(direction, normal));
}

void turnBone(Transform& bone, Quat turn, RotationLimit* limit) {
    bone.setRotation(glm::normalize(turn * bone.rotation()));
    if (limit != nullptr) {
        limit->apply();
    }
}

// The side a limb turns its bend over through as its bend goal crosses the limb's line: across
// the limb's hinge, outwards from its parent (mirrored limbs turn over mirrored ways), or towards
// the parent's down when the limb rests along that outward line.
Vec3 turnOverSide(const Transform& upper, Vec3 restDirection, Vec3 restBend, Vec3 direction,
                  Vec3 restSide) {
    Vec3 hinge = glm::cross(restDirection, restBend);
    const Transform* parent = upper.parent();
    float sign = 1;
    if (parent != nullptr) {
        Vec3 outward = normalizeOrZero(upper.position() - parent->position());
        float along = glm::dot(hinge, outward);
        if (std::abs(along) < kTurnOverSine) {
            along = -glm::dot(hinge, parent->rotation() * axis::up);
        }
        sign = along < 0 ? -1.0f : 1.0f;
    }
    return glm::normalize(glm::cross(direction, restSide)) * sign;
}

// The bend side for a bend goal at `offset` from the limb's root: the goal's side of the line
// along `direction`. Near the line it hands over to the turn-over side, so a goal passing across
// the line from the rest side to the other turns the bend round through the turn-over side
// instead of flipping it. (Some place must be left without a continuous choice: here it lies
// off the line opposite the turn-over side, at 0.32 kGoalLineBlend.)
Vec3 bendTowards(Vec3 offset, Vec3 direction, Vec3 turnOver) {
    float offsetLength = glm::length(offset);
    if (offsetLength < kZeroLength) {
        return Vec3(0);
    }
    Vec3 side = perpendicularPart(offset, direction) / offsetLength;
    float handOver = 1 - clamp01(glm::length(side) / kGoalLineBlend);
    return normalizeOrZero(side + turnOver * (kGoalLineBlend * handOver * handOver * handOver));
}

// Distance from the root the tip is placed at for a target `distance` away: exact up to the
// band before full extension `full`, then approaching full extension smoothly.
float softReach(float distance, float full, float band) {
    float start = full - band;
    if (distance <= start || band <= 0) {
        return std::min(distance, full);
    }
    return full - band * std::exp(-(distance - start) / band);
}

}  // namespace

float softReachBand(float upperLength, float lowerLength, float restReach) {
    float full = upperLength + lowerLength;
    return std::clamp(full - restReach, kSoftReachMin * full, kSoftReachMax * full);
}

void solveTwoBone(Transform& upper, Transform& middle, Transform& end, const TwoBoneGoal& goal) {
    float positionWeight = clamp01(goal.positionWeight);
    Vec3 root = upper.position();
    Vec3 joint = middle.position();
    Vec3 tip = end.position();
    float upperLength = glm::length(joint - root);
    float lowerLength = glm::length(tip - joint);
    Vec3 toTarget = lerp(tip, goal.position, positionWeight) - root;
    float distance = glm::length(toTarget);
    Vec3 restLine = tip - root;
    float restReach = glm::length(restLine);
    if (positionWeight > 0 && upperLength >= kZeroLength && lowerLength >= kZeroLength &&
        distance >= kZeroLength) {
        Vec3 direction = toTarget / distance;
        Vec3 restDirection =
            restReach >= kZeroLength ? restLine / restReach : (joint - root) / upperLength;
        Vec3 restNormal = planeNormal(joint - root, restLine);
        if (restNormal == Vec3(0)) {
            // A straight limb has no bend plane: take one fixed in the upper bone's frame, so
            // it turns with the figure.
            Quat frame = upper.rotation();
            restNormal = frame * anyPerpendicular(glm::conjugate(frame) * restDirection);
        }
        Vec3 restBend = glm::cross(restDirection, restNormal);

        // The limb frame: the rest frame swung onto the line towards the target. Without a
        // goal the limb bends to its rest side, carried by that frame.
        Quat frame = fromToRotation(restDirection, direction);
        Vec3 restSide = normalizeOrZero(perpendicularPart(frame * restBend, direction));
        if (restSide == Vec3(0)) {
            restSide = anyPerpendicular(direction);
        }
        Vec3 bend = restSide;
        float bendWeight = clamp01(goal.bendGoalWeight);
        if (goal.bendGoal && bendWeight > 0) {
            Vec3 toward =
                bendTowards(*goal.bendGoal - root, direction,
                            turnOverSide(upper, restDirection, restBend, direction, restSide));
            if (toward != Vec3(0)) {
                Vec3 blended = normalizeOrZero(lerp(restSide, toward, bendWeight));
                bend = blended != Vec3(0) ? blended : toward;
            }
        }
        Vec3 bendNormal = glm::cross(bend, direction);

        float full = upperLength + lowerLength;
        float reach =
            std::max(softReach(distance, full, softReachBand(upperLength, lowerLength, restReach)),
                     std::abs(upperLength - lowerLength));
        float cosRoot =
            std::clamp((upperLength * upperLength + reach * reach - lowerLength * lowerLength) /
                           (2 * upperLength * reach),
                       -1.0f, 1.0f);
        float sinRoot = std::sqrt(std::max(0.0f, 1 - cosRoot * cosRoot));
        Vec3 jointGoal = root + (direction * cosRoot + bend * sinRoot) * upperLength;

        // Turning the whole frame (not just the bone direction) carries the bend plane along,
        // so the middle joint then bends about its own hinge.
        turnBone(upper, frameRotation(joint - root, restNormal, jointGoal - root, bendNormal),
                 goal.upperLimit);
        Vec3 newJoint = middle.position();
        Vec3 tipGoal = root + direction * reach;
        turnBone(middle, fromToRotation(end.position() - newJoint, tipGoal - newJoint),
                 goal.middleLimit);
    }
    float rotationWeight = clamp01(goal.rotationWeight);
    if (rotationWeight > 0) {
        end.setRotation(slerp(end.rotation(), goal.rotation, rotationWeight));
        if (goal.endLimit != nullptr) {
            goal.endLimit->apply();
        }
    }
}

TwoBoneGoal twoBoneGoal(const Transform& target, float positionWeight, float rotationWeight,
                        const Transform* bendGoal, float bendGoalWeight) {
    TwoBoneGoal goal;
    goal.position = target.position();
    goal.positionWeight = positionWeight;
    goal.rotation = target.rotation();
    goal.rotationWeight = rotationWeight;
    if (bendGoal != nullptr) {
        goal.bendGoal = bendGoal->position();
    }
    goal.bendGoalWeight = bendGoalWeight;
    return goal;
}

float solveCcd(std::span<Transform* const> bones, std::span<RotationLimit* const> limits,
               const Transform& tip, Vec3 tipLocal, Vec3 target, int iterations, float tolerance) {
    float distance = glm::length(tip.transformPoint(tipLocal) - target);
    for (int pass = 0; pass < iterations && distance > tolerance; ++pass) {
        for (std::size_t i = bones.size(); i-- > 0;) {
            Transform& bone = *bones[i];
            Vec3 pivot = bone.position();
            turnBone(bone, fromToRotation(tip.transformPoint(tipLocal) - pivot, target - pivot),
                     i < limits.size() ? limits[i] : nullptr);
        }
        distance = glm::length(tip.transformPoint(tipLocal) - target);
    }
    return distance;
}

namespace {

// Turns each bone, root first, so that the next joint comes to `points` (one per bone and the
// tip), applying limits; `points` then holds where the joints ended up.
void poseChain(std::span<Transform* const> bones, std::span<RotationLimit* const> limits,
               const Transform& tip, std::vector<Vec3>& points) {
    for (std::size_t i = 0; i < bones.size(); ++i) {
        Transform& bone = *bones[i];
        const Transform& next = i + 1 < bones.size() ? *bones[i + 1] : tip;
        Vec3 pivot = bone.position();
        turnBone(bone, fromToRotation(next.position() - pivot, points[i + 1] - pivot),
                 i < limits.size() ? limits[i] : nullptr);
        points[i + 1] = next.position();
    }
}

// `from` moved to `length` away from `anchor`, keeping its direction (or `fallback` when it
// sits on the anchor).
Vec3 atLength(Vec3 anchor, Vec3 from, float length, Vec3 fallback) {
    Vec3 direction = normalizeOrZero(from - anchor);
    return anchor + (direction != Vec3(0) ? direction : fallback) * length;
}

// FABRIK passes from the chain's current pose; with limits the bones are posed (and limited)
// after every pass, so the next pass starts from an allowed pose.
float closeInByFabrik(std::span<Transform* const> bones, std::span<RotationLimit* const> limits,
                      const Transform& tip, Vec3 target, int iterations, float tolerance,
                      ChainScratch& scratch) {
    std::vector<Vec3>& points = scratch.points;
    std::vector<Vec3>& previous = scratch.previous;
    std::vector<float>& lengths = scratch.lengths;
    points.clear();
    lengths.clear();
    for (Transform* bone : bones) {
        points.push_back(bone->position());
    }
    points.push_back(tip.position());
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        lengths.push_back(glm::length(points[i + 1] - points[i]));
    }
    const std::size_t last = points.size() - 1;
    bool limited = std::any_of(limits.begin(), limits.end(),
                               [](const RotationLimit* limit) { return limit != nullptr; });
    Vec3 root = points[0];
    Vec3 fallback = normalizeOrZero(points[last] - root);
    float distance = glm::length(points[last] - target);
    float previousDistance = distance;
    for (int pass = 0; pass < iterations && distance > tolerance; ++pass) {
        previous = points;
        points[last] = target;
        for (std::size_t i = last; i-- > 0;) {
            points[i] = atLength(points[i + 1], points[i], lengths[i], -fallback);
        }
        points[0] = root;
        for (std::size_t i = 0; i < last; ++i) {
            points[i + 1] = atLength(points[i], points[i + 1], lengths[i], fallback);
        }
        distance = glm::length(points[last] - target);
        // Where the passes close in slowly, by a steady ratio: step ahead by the distance the
        // remaining passes would cover.
        float ratio = distance / previousDistance;
        if (pass > 0 && ratio > 0.5f && ratio < 1) {
            float ahead = std::min(ratio / (1 - ratio), kFabrikMaxAhead);
            for (std::size_t i = 1; i <= last; ++i) {
                previous[i] = points[i] + (points[i] - previous[i]) * ahead;
            }
            for (std::size_t i = 0; i < last; ++i) {
                previous[i + 1] = atLength(previous[i], previous[i + 1], lengths[i], fallback);
            }
            float aheadDistance = glm::length(previous[last] - target);
            if (aheadDistance < distance) {
                points.swap(previous);
                distance = aheadDistance;
            }
        }
        if (limited) {
            poseChain(bones, limits, tip, points);
            distance = glm::length(points[last] - target);
        }
        previousDistance = distance;
    }
    if (!limited) {
        poseChain(bones, limits, tip, points);
        distance = glm::length(points[last] - target);
    }
    return distance;
}

}  // namespace

namespace {

struct ChainFrame {
    Vec3 root{0};
    Quat frame = kIdentityRotation;
};

// The chain's rest pose (its joints and `end` in the root bone's frame, so the shape's working
// survives the figure turning, and the bones' world rotations) into `scratch`, and its shape; a
// straight chain curls about its parent's side axis.
ChainFrame readChain(std::span<Transform* const> bones, Vec3 end, ChainScratch& scratch) {
    Transform& rootBone = *bones.front();
    ChainFrame chain{rootBone.position(), rootBone.rotation()};
    Quat toFrame = glm::conjugate(chain.frame);
    scratch.previous.clear();
    scratch.rest.clear();
    for (Transform* bone : bones) {
        scratch.previous.push_back(toFrame * (bone->position() - chain.root));
        scratch.rest.push_back(bone->rotation());
    }
    scratch.previous.push_back(toFrame * (end - chain.root));
    const Transform* parent = rootBone.parent();
    Vec3 side = toFrame * (parent != nullptr ? parent->rotation() * axis::right : axis::right);
    scratch.shape.setRest(scratch.previous, side);
    return chain;
}

// Turns every bone by its shape turn and then by `aim` (both in the root bone's frame), each
// bone's limit applied as it is turned.
void turnChain(std::span<Transform* const> bones, std::span<RotationLimit* const> limits,
               const ChainFrame& chain, Quat aim, const ChainScratch& scratch) {
    Quat toFrame = glm::conjugate(chain.frame);
    for (std::size_t i = 0; i < bones.size(); ++i) {
        bones[i]->setRotation(
            glm::normalize(chain.frame * aim * scratch.turns[i] * toFrame * scratch.rest[i]));
        if (i < limits.size() && limits[i] != nullptr) {
            limits[i]->apply();
        }
    }
}

}  // namespace

float solveChain(std::span<Transform* const> bones, std::span<RotationLimit* const> limits,
                 const Transform& tip, Vec3 target, int iterations, float tolerance,
                 ChainScratch& scratch) {
    float distance = glm::length(tip.position() - target);
    if (bones.empty() || iterations <= 0 || distance <= tolerance) {
        return distance;
    }
    ChainFrame chain = readChain(bones, tip.position(), scratch);
    Vec3 toTarget = glm::conjugate(chain.frame) * (target - chain.root);
    float reach = glm::length(toTarget);
    scratch.shape.turns(scratch.shape.bendFor(reach), scratch.turns);
    // The rest chord swung onto the line to the target by the shortest arc.
    Quat aim = reach >= kZeroLength ? fromToRotation(scratch.shape.restChord(), toTarget)
                                    : kIdentityRotation;
    bool limited = std::any_of(limits.begin(), limits.end(),
                               [](const RotationLimit* limit) { return limit != nullptr; });
    if (!limited) {
        turnChain(bones, {}, chain, aim, scratch);
        distance = glm::length(tip.position() - target);
        if (reach >= scratch.shape.nearestReach()) {
            return distance;
        }
    } else {
        std::vector<Vec3>& points = scratch.points;
        const std::vector<Vec3>& local = scratch.previous;
        points.assign(1, chain.root);
        Vec3 along(0);
        for (std::size_t i = 0; i + 1 < local.size(); ++i) {
            along += scratch.turns[i] * (local[i + 1] - local[i]);
            points.push_back(chain.root + chain.frame * (aim * along));
        }
        poseChain(bones, limits, tip, points);
    }
    // Limits, or a target nearer the root than the chain curls: close in from here.
    return closeInByFabrik(bones, limits, tip, target, iterations, tolerance, scratch);
}

void bendChain(std::span<Transform* const> bones, std::span<RotationLimit* const> limits,
               const Transform& tip, Vec3 tipLocal, float distance, ChainScratch& scratch) {
    if (bones.empty()) {
        return;
    }
    ChainFrame chain = readChain(bones, tip.transformPoint(tipLocal), scratch);
    scratch.shape.turns(scratch.shape.bendFor(distance), scratch.turns);
    turnChain(bones, limits, chain, kIdentityRotation, scratch);
}

namespace {

// The look axes in the bone's frame: `axis` and the part of `up` across it; false when `axis`
// is zero.
bool lookAxes(Vec3 axis, Vec3 up, Vec3& forwardLocal, Vec3& upLocal) {
    forwardLocal = normalizeOrZero(axis);
    if (forwardLocal == Vec3(0)) {
        return false;
    }
    upLocal = normalizeOrZero(perpendicularPart(up, forwardLocal));
    if (upLocal == Vec3(0)) {
        upLocal = anyPerpendicular(forwardLocal);
    }
    return true;
}

}  // namespace

Vec3 lookDirection(Quat frame, Vec3 axis, Vec3 up, Vec3 from, Vec3 target) {
    Vec3 forwardLocal, upLocal;
    Vec3 toTarget = normalizeOrZero(target - from);
    if (!lookAxes(axis, up, forwardLocal, upLocal) || toTarget == Vec3(0)) {
        return Vec3(0);
    }
    Vec3 forward = frame * forwardLocal;
    Vec3 upright = frame * upLocal;
    Vec3 side = glm::cross(upright, forward);
    // The target as a turn about the up axis and a tilt towards it; the turn fades out behind,
    // where its side is undecided.
    float yaw = std::atan2(glm::dot(toTarget, side), glm::dot(toTarget, forward));
    yaw *= clamp01((kPi - std::abs(yaw)) / (kBehindFadeDegrees * kDegToRad));
    float pitch = std::asin(std::clamp(glm::dot(toTarget, upright), -1.0f, 1.0f));
    return (forward * std::cos(yaw) + side * std::sin(yaw)) * std::cos(pitch) +
           upright * std::sin(pitch);
}

void turnTowards(Transform& bone, Vec3 axis, Vec3 up, Vec3 direction, float weight,
                 float maxDegrees) {
    Vec3 forwardLocal, upLocal;
    if (!lookAxes(axis, up, forwardLocal, upLocal) || direction == Vec3(0)) {
        return;
    }
    Quat rotation = bone.rotation();
    Vec3 forward = rotation * forwardLocal;
    Vec3 upright = rotation * upLocal;
    float turn =
        std::min(angleBetween(forward, direction), std::max(maxDegrees, 0.0f)) * clamp01(weight);
    Vec3 turnAxis = normalizeOrZero(glm::cross(forward, direction));
    if (turn <= 0 || turnAxis == Vec3(0)) {
        return;
    }
    Vec3 newForward = angleAxis(turn, turnAxis) * forward;
    bone.setRotation(glm::normalize(lookRotation(newForward, upright) *
                                    glm::conjugate(lookRotation(forward, upright)) * rotation));
}

SwingTwist decomposeSwingTwist(Quat rotation, Vec3 axis) {
    Vec3 v(rotation.x, rotation.y, rotation.z);
    Vec3 along = axis * glm::dot(v, axis);
    Quat twist(rotation.w, along.x, along.y, along.z);
    float length = glm::length(twist);
    if (length < 1e-6f) {
        // A half turn about a perpendicular axis: no twist at all.
        return {rotation, kIdentityRotation};
    }
    twist = twist / length;
    return {glm::normalize(rotation * glm::conjugate(twist)), twist};
}

float twistDegrees(Quat twist, Vec3 axis) {
    float sinHalf = glm::dot(Vec3(twist.x, twist.y, twist.z), axis);
    float degrees = 2 * std::atan2(sinHalf, twist.w) * kRadToDeg;
    // atan2 gives a half angle in (-180, 180]; the full angle wraps into the same range.
    if (degrees > 180) {
        degrees -= 360;
    } else if (degrees <= -180) {
        degrees += 360;
    }
    return degrees;
}

bool isFinite(Vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool isFinite(Quat q) {
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

}  // namespace pel::ik
