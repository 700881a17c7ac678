#include "engine/ik/biped_solver.h"

#include <algorithm>
#include <optional>

#include "engine/core/log.h"
#include "engine/ik/ik_math.h"
#include "engine/ik/rotation_limit.h"

namespace pel::ik {
namespace {

const Effector kNoEffector{};
const BendConstraint kNoBendConstraint{};

struct LimbParts {
    BipedEffector root;
    BipedEffector end;
};
constexpr LimbParts kLimbParts[kBipedLimbCount] = {
    {BipedEffector::LeftShoulder, BipedEffector::LeftHand},
    {BipedEffector::RightShoulder, BipedEffector::RightHand},
    {BipedEffector::LeftThigh, BipedEffector::LeftFoot},
    {BipedEffector::RightThigh, BipedEffector::RightFoot},
};

using Pull = EffectorPull;

std::optional<Pull> pullOf(const Effector& effector, const Object* target) {
    Object* bone = effector.bone.get();
    float weight = clamp01(effector.positionWeight);
    if (bone == nullptr || target == nullptr || weight <= 0) {
        return std::nullopt;
    }
    Vec3 from = bone->transform().position();
    return Pull{from, lerp(from, target->transform().position(), weight)};
}

// Moves `body` rigidly so that the pulled points follow: one pull shifts it; two shift it by
// their mean and turn it so that the line between them follows.
void fitRigid(Transform& body, const std::optional<Pull>& a, const std::optional<Pull>& b) {
    if (a && b) {
        Quat turn = fromToRotation(b->from - a->from, b->to - a->to);
        Vec3 mid = (a->from + b->from) * 0.5f;
        Vec3 offset = body.position() - mid;
        body.setRotation(glm::normalize(turn * body.rotation()));
        body.setPosition((a->to + b->to) * 0.5f + turn * offset);
    } else if (a || b) {
        const Pull& only = a ? *a : *b;
        body.setPosition(body.position() + (only.to - only.from));
    }
}

template <class T>
T* entry(std::vector<T>& list, int index, int count) {
    if (static_cast<int>(list.size()) < count) {
        list.resize(count);
    }
    return &list[index];
}

}  // namespace

BipedSolver::BipedSolver() {
    effectors.resize(kBipedEffectorCount);
    bendConstraints.resize(kBipedLimbCount);
}

const Effector& BipedSolver::effector(BipedEffector which) const {
    auto index = static_cast<std::size_t>(which);
    return index < effectors.size() ? effectors[index] : kNoEffector;
}

Effector& BipedSolver::effector(BipedEffector which) {
    return *entry(effectors, static_cast<int>(which), kBipedEffectorCount);
}

const BendConstraint& BipedSolver::bendConstraint(BipedLimb which) const {
    auto index = static_cast<std::size_t>(which);
    return index < bendConstraints.size() ? bendConstraints[index] : kNoBendConstraint;
}

BendConstraint& BipedSolver::bendConstraint(BipedLimb which) {
    return *entry(bendConstraints, static_cast<int>(which), kBipedLimbCount);
}

LimbBones BipedSolver::limb(BipedLimb which) const {
    const LimbParts& parts = kLimbParts[static_cast<int>(which)];
    return {effector(parts.root).bone.get(), bendConstraint(which).bone.get(),
            effector(parts.end).bone.get()};
}

Object* BipedSolver::pelvis() const {
    return effector(BipedEffector::Body).bone.get();
}

std::vector<Object*> BipedSolver::spine() const {
    Object* hips = pelvis();
    Object* left = effector(BipedEffector::LeftShoulder).bone.get();
    Object* right = effector(BipedEffector::RightShoulder).bone.get();
    if (hips == nullptr || left == nullptr || right == nullptr) {
        return {};
    }
    Object* chest = left->parent();
    while (chest != nullptr && !right->isChildOf(*chest)) {
        chest = chest->parent();
    }
    std::vector<Object*> bones;
    for (Object* bone = chest; bone != hips; bone = bone->parent()) {
        if (bone == nullptr) {
            // The arms do not hang below the pelvis.
            return {};
        }
        bones.push_back(bone);
    }
    std::reverse(bones.begin(), bones.end());
    return bones;
}

void BipedSolver::onCreate() {
    if (effectors.size() != kBipedEffectorCount || bendConstraints.size() != kBipedLimbCount) {
        log::warning(
            "BipedSolver on \"{}\": expected {} effectors and {} bend constraints, got {} "
            "and {}; the missing ones pull nothing",
            object().name(), kBipedEffectorCount, kBipedLimbCount, effectors.size(),
            bendConstraints.size());
    }
    Solver::onCreate();
}

void BipedSolver::collectBones(std::vector<Object*>& out) const {
    if (Object* hips = pelvis()) {
        out.push_back(hips);
    }
    for (Object* bone : spine()) {
        out.push_back(bone);
    }
    for (int i = 0; i < kBipedLimbCount; ++i) {
        LimbBones bones = limb(static_cast<BipedLimb>(i));
        for (Object* bone : {bones.upper, bones.middle, bones.end}) {
            if (bone != nullptr) {
                out.push_back(bone);
            }
        }
    }
}

std::optional<Pull> BipedSolver::pull(BipedEffector which) {
    const Effector& e = effector(which);
    return pullOf(e, usableHandle(e.target));
}

void BipedSolver::moveBody(Transform& pelvisBone) {
    // Taken at rest: a thigh handle pulls by its offset from its thigh's rest place.
    std::optional<Pull> left = pull(BipedEffector::LeftThigh);
    std::optional<Pull> right = pull(BipedEffector::RightThigh);
    mBodyShift = Vec3(0);
    if (std::optional<Pull> body = pull(BipedEffector::Body)) {
        mBodyShift = body->to - body->from;
        pelvisBone.setPosition(pelvisBone.position() + mBodyShift);
        for (std::optional<Pull>* thigh : {&left, &right}) {
            if (*thigh) {
                (*thigh)->from += mBodyShift;
                (*thigh)->to += mBodyShift;
            }
        }
    }
    fitRigid(pelvisBone, left, right);
    if (auto* limit = pelvisBone.object().getComponent<RotationLimit>()) {
        limit->apply();
    }
}

void BipedSolver::bendSpine() {
    std::optional<Pull> left = pull(BipedEffector::LeftShoulder);
    std::optional<Pull> right = pull(BipedEffector::RightShoulder);
    if (mSpine.empty() || (!left && !right)) {
        return;
    }
    // Taken after the pelvis moved: a shoulder handle pulls by its offset from its shoulder's
    // rest place, on top of the body handle's move.
    for (std::optional<Pull>* shoulder : {&left, &right}) {
        if (*shoulder) {
            (*shoulder)->to += mBodyShift;
        }
    }
    // The spine carries the point between the pulled shoulders to the point between their
    // targets; with both pulled, the shoulder line also turns after its targets.
    bool both = left && right;
    Vec3 from = both ? (left->from + right->from) * 0.5f : (left ? left : right)->from;
    Vec3 to = both ? (left->to + right->to) * 0.5f : (left ? left : right)->to;
    Transform& chest = mSpine.back()->transform();
    Vec3 tipLocal = chest.inverseTransformPoint(from);
    // The turn that lines up the shoulder line `line` with its targets' line.
    auto lineTurn = [&](Vec3 line) {
        return both ? fromToRotation(line, right->to - left->to) : kIdentityRotation;
    };
    auto shoulderLine = [this] {
        return effector(BipedEffector::RightShoulder).bone->transform().position() -
               effector(BipedEffector::LeftShoulder).bone->transform().position();
    };

    mSpineTransforms.clear();
    mSpineLimits.clear();
    for (Object* bone : mSpine) {
        mSpineTransforms.push_back(&bone->transform());
        mSpineLimits.push_back(bone->getComponent<RotationLimit>());
    }
    const Transform& base = *mSpineTransforms.front();
    mSpineStart.clear();
    for (Object* bone : mSpine) {
        mSpineStart.push_back(bone->transform().localRotation());
    }
    // Each pass corrects the total turn of the spine by the turn about its base that would carry
    // the shoulders rigidly to their targets, and bends the spine evenly by that total from the
    // starting pose: every bone takes the same share, so the spine curves instead of folding at
    // the chest.
    float share = 1.0f / static_cast<float>(mSpine.size());
    Quat total = kIdentityRotation;
    for (int pass = 0; pass < iterations; ++pass) {
        Vec3 pivot = base.position();
        Quat turn = fromToRotation(chest.transformPoint(tipLocal) - pivot, to - pivot);
        if (both) {
            turn = lineTurn(turn * shoulderLine()) * turn;
        }
        total = glm::normalize(turn * total);
        Quat step = slerp(kIdentityRotation, total, share);
        for (std::size_t i = 0; i < mSpine.size(); ++i) {
            mSpineTransforms[i]->setLocalRotation(mSpineStart[i]);
        }
        for (std::size_t i = 0; i < mSpine.size(); ++i) {
            mSpineTransforms[i]->setRotation(
                glm::normalize(step * mSpineTransforms[i]->rotation()));
            if (mSpineLimits[i] != nullptr) {
                mSpineLimits[i]->apply();
            }
        }
    }
    // An even curve gets the direction right but not the length: the spine bends in one plane
    // to the distance of the shoulders' targets (nearer shoulders curl it instead of folding it
    // over; as it nears straight it eases in as chains do), and cyclic passes close in on the
    // point that far along the line to the targets.
    Vec3 pivot = base.position();
    bendChain(mSpineTransforms, mSpineLimits, chest, tipLocal, glm::length(to - pivot),
              mSpineShape);
    Vec3 reached =
        pivot + normalizeOrZero(to - pivot) * glm::length(chest.transformPoint(tipLocal) - pivot);
    for (int pass = 0; pass < iterations; ++pass) {
        if (both) {
            chest.setRotation(glm::normalize(lineTurn(shoulderLine()) * chest.rotation()));
            if (mSpineLimits.back() != nullptr) {
                mSpineLimits.back()->apply();
            }
        }
        solveCcd(mSpineTransforms, mSpineLimits, chest, tipLocal, reached, 1, 0);
    }
}

void BipedSolver::solve() {
    mBodyShift = Vec3(0);
    if (Object* hips = pelvis()) {
        moveBody(hips->transform());
    }
    mSpine = spine();
    bendSpine();
    for (int i = 0; i < kBipedLimbCount; ++i) {
        auto which = static_cast<BipedLimb>(i);
        LimbBones bones = limb(which);
        const Effector& end = effector(kLimbParts[i].end);
        Object* target = usableHandle(end.target);
        if (bones.upper == nullptr || bones.middle == nullptr || bones.end == nullptr ||
            target == nullptr) {
            continue;
        }
        const BendConstraint& bend = bendConstraint(which);
        Object* goal = usableHandle(bend.bendGoal);
        TwoBoneGoal limbGoal =
            twoBoneGoal(target->transform(), end.positionWeight, end.rotationWeight,
                        goal != nullptr ? &goal->transform() : nullptr, bend.weight);
        limbGoal.upperLimit = bones.upper->getComponent<RotationLimit>();
        limbGoal.middleLimit = bones.middle->getComponent<RotationLimit>();
        limbGoal.endLimit = bones.end->getComponent<RotationLimit>();
        solveTwoBone(bones.upper->transform(), bones.middle->transform(), bones.end->transform(),
                     limbGoal);
    }
}

}  // namespace pel::ik
