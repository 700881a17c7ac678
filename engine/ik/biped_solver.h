#pragma once

#include <optional>
#include <vector>

#include "engine/core/handle.h"
#include "engine/core/object.h"
#include "engine/ik/ik_math.h"
#include "engine/ik/solver.h"

namespace pel::ik {

class RotationLimit;

// Effectors of the full-body solver, in this order.
enum class BipedEffector {
    Body,
    LeftHand,
    RightHand,
    LeftShoulder,
    RightShoulder,
    LeftFoot,
    RightFoot,
    LeftThigh,
    RightThigh,
};
inline constexpr int kBipedEffectorCount = 9;

// Bend constraints of the full-body solver, in this order.
enum class BipedLimb {
    LeftArm,
    RightArm,
    LeftLeg,
    RightLeg,
};
inline constexpr int kBipedLimbCount = 4;

// A point of the body pulled towards a target. The bone is the pelvis for the body effector,
// the upper arm for a shoulder, the thigh for a thigh, the hand or foot bone for the others.
struct Effector {
    Ref<Object> target;
    Ref<Object> bone;
    float positionWeight = 1;
    // Hands and feet only: blends the bone's rotation towards the target's.
    float rotationWeight = 0;
};

// Where a limb's middle joint (elbow or knee, the bone) bends towards.
struct BendConstraint {
    Ref<Object> bendGoal;
    Ref<Object> bone;
    float weight = 1;
};

// Where an effector's bone is and where its target pulls it to.
struct EffectorPull {
    Vec3 from;
    Vec3 to;
};

// The three bones of a limb, live or null.
struct LimbBones {
    Object* upper = nullptr;
    Object* middle = nullptr;
    Object* end = nullptr;
};

// Full-body biped solver. In one solve: the body effector moves the pelvis; the thigh effectors
// shift and turn the pelvis so that the leg roots follow them; the spine (the bones between the
// pelvis and the common parent of both upper arms) bends so that the arm roots follow the
// shoulder effectors; then each limb reaches for its hand or foot target, bending towards its
// bend goal (whose side of the limb's line it bends to, see solveTwoBone). An effector without a
// target (or with zero weight, or at a non-finite place) pulls nothing. Rotation limits on the
// pelvis, the spine and the limb bones hold.
//
// Body, thighs and shoulders: a thigh or shoulder handle pulls by its offset from its bone's rest
// place, on top of the body handle's move. Thigh and shoulder handles resting at their bones
// therefore go along with the body handle wherever they sit in the scene; moving one of them
// shifts or tilts the pelvis, or bends the spine, from where the body handle put it.
class BipedSolver : public Solver {
public:
    BipedSolver();

    // kBipedEffectorCount entries in BipedEffector order.
    std::vector<Effector> effectors;
    // kBipedLimbCount entries in BipedLimb order.
    std::vector<BendConstraint> bendConstraints;
    // Passes of the spine bend.
    int iterations = 8;

    // A missing entry reads as an effector without target and bone.
    const Effector& effector(BipedEffector which) const;
    Effector& effector(BipedEffector which);
    const BendConstraint& bendConstraint(BipedLimb which) const;
    BendConstraint& bendConstraint(BipedLimb which);
    LimbBones limb(BipedLimb which) const;
    Object* pelvis() const;
    // Pelvis side first; empty when the upper arms do not share a parent above the pelvis.
    std::vector<Object*> spine() const;

    void onCreate() override;

protected:
    void collectBones(std::vector<Object*>& out) const override;
    void solve() override;

private:
    // Where the effector's bone is and where its usable target wants it.
    std::optional<EffectorPull> pull(BipedEffector which);
    void moveBody(Transform& pelvisBone);
    void bendSpine();

    // How far the body handle moved the pelvis in this solve.
    Vec3 mBodyShift{0};
    std::vector<Object*> mSpine;
    std::vector<Quat> mSpineStart;
    std::vector<Transform*> mSpineTransforms;
    std::vector<RotationLimit*> mSpineLimits;
    ChainScratch mSpineShape;
};

}  // namespace pel::ik
