#pragma once

#include <vector>

#include "engine/core/handle.h"
#include "engine/core/object.h"
#include "engine/ik/ik_math.h"
#include "engine/ik/solver.h"

namespace pel::ik {

class RotationLimit;

// A chain of bones (hair strand, skirt panel, accessory, finger, spine) whose last bone reaches
// for the target (solveChain: bent to the target's distance and swung towards it; near full
// reach the chain eases into straight, and a target beyond its length straightens it towards
// the target). A bone that carries a rotation limit stays within it. The component's enabled
// flag switches the chain on and off.
class ChainSolver : public Solver {
public:
    // Root first; the last bone is the tip that reaches for the target.
    std::vector<Ref<Object>> bones;
    Ref<Object> target;
    // FABRIK passes where the chain's shape alone cannot reach (rotation limits, a target
    // nearer the root than the chain curls); 0 leaves the chain at rest.
    int iterations = 10;
    float weight = 1;
    // Solving stops early once the tip is this close to the target (world units).
    float tolerance = 0.0001f;

    // Live ends of the chain, or null.
    Object* firstBone() const;
    Object* lastBone() const;

protected:
    void collectBones(std::vector<Object*>& out) const override;
    void solve() override;

private:
    std::vector<Transform*> mTurning;
    std::vector<RotationLimit*> mLimits;
    ChainScratch mScratch;
};

}  // namespace pel::ik
