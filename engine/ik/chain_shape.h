#pragma once

#include <span>
#include <vector>

#include "engine/math/math.h"

namespace pel::ik {

// How fast a chain's joints may turn as its target moves out through full reach: radians per
// metre of target travel (2.6 degrees per millimetre).
inline constexpr float kChainTurnRate = 2.6f * kDegToRad / 0.001f;
// The stretch before full reach over which a chain eases into straight spans at most this share
// of its length: a chain whose joints would need a longer stretch to keep to kChainTurnRate
// (short chains nearly straight at rest, like fingers) turns faster instead, so that its tip
// does not lag far behind the target.
inline constexpr float kChainStretchShare = 0.11f;

// The shapes a chain takes to reach a target at a given distance from its root, one bend
// amount for the whole chain: 0 is straight, the rest pose bends by its largest joint turn,
// more curls it. Unbending scales every joint's rest turn down together; bending beyond the
// rest pose curls every joint by the same angle about the chain's bend axis. No joint turns by
// more than the bend changes, so a target moving smoothly moves every joint smoothly, and the
// shape depends on the distance alone (solveChain turns it towards the target). Points and
// turns are in the frame the rest pose is given in.
class ChainShape {
public:
    // The rest pose: the joints' places relative to the root (the root first, at zero; the tip
    // last), and an axis to curl about when the rest pose is straight. What follows from them
    // is worked out again only when they changed.
    void setRest(std::span<const Vec3> points, Vec3 straightAxis);

    // The bend that reaches a target `distance` from the root: exact, except over the stretch
    // before full reach where exact reaching would turn the joints faster than the rate (see
    // kChainStretchShare); there the bend changes at the rate, through the rest pose when that
    // lies in the stretch, and the chain is straight from a little past full reach on.
    float bendFor(float distance) const;
    // Per segment (root first), its turn from the rest pose at `bend`, the chord (root to tip)
    // turned back onto the rest chord.
    void turns(float bend, std::vector<Quat>& out) const;
    // Root to tip at rest.
    Vec3 restChord() const { return mRestChord; }
    // How near the root the tip comes when the chain is bent the most.
    float nearestReach() const { return mNearest; }

private:
    struct Joint {
        Vec3 axis{0};
        float angle = 0;
    };
    // A segment's turn from its rest direction, and how fast it turns per unit of bend.
    struct SegmentTurn {
        Quat turn = kIdentityRotation;
        Vec3 spin{0};
    };
    // What every segment's step shares at one bend.
    struct Bending {
        float unbend = 0;  // the share of each rest turn taken away
        Quat curl = kIdentityRotation;
        bool curling = false;
    };
    Bending bending(float bend) const;
    SegmentTurn next(const Bending& bending, std::size_t segment,
                     const SegmentTurn& previous) const;
    // Root to tip at `bend` before it is turned back; its length's change per unit of bend.
    Vec3 chord(float bend, float* reachSlope = nullptr) const;
    float reach(float bend, float* slope = nullptr) const;
    // How fast the root and the last segment turn per unit of bend at `bend`, the chord held in
    // one direction (as when the chain bends towards a target): the faster of the two.
    float endTurnRate(float bend) const;
    float exactBend(float distance) const;

    std::vector<Vec3> mPoints;
    Vec3 mStraightAxis{0};
    std::vector<Vec3> mSegments;
    std::vector<Joint> mJoints;  // one per segment after the first
    Vec3 mCurlAxis{0};
    Vec3 mRestChord{0};
    float mLength = 0;
    float mRestBend = 0;
    float mMaxBend = 0;
    float mNearest = 0;
    // Reach near straight: length - mCurvature * bend^2.
    float mCurvature = 0;
    // Near full reach the bend follows the line through (mAnchorDistance, mAnchorBend) that
    // falls by mRate per metre (the turn rate of the fastest bone, in bend).
    float mRate = kChainTurnRate;
    float mAnchorDistance = 0;
    float mAnchorBend = 0;
};

}  // namespace pel::ik
