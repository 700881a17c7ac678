#include "engine/ik/chain_shape.h"

#include <algorithm>
#include <cmath>

namespace pel::ik {
namespace {

// Below this sine the rest pose counts as straight (no bend axis of its own).
constexpr float kStraightSine = 0.01f;
// The most a joint is curled to, and the most a chain of n segments curls per joint (2 pi / n
// closes it into a ring).
constexpr float kMostJointTurn = 0.95f * kPi;
constexpr float kRingTurn = 2 * kPi;
// The bend at which the reach's curvature near straight is measured.
constexpr float kCurvatureProbe = 0.05f;

Quat turnRadians(float radians, Vec3 axis) {
    return glm::angleAxis(radians, axis);
}

Vec3 anyPerpendicular(Vec3 v) {
    Vec3 other = std::abs(v.x) < 0.9f ? axis::right : axis::up;
    return glm::normalize(glm::cross(v, other));
}

}  // namespace

void ChainShape::setRest(std::span<const Vec3> points, Vec3 straightAxis) {
    if (points.size() == mPoints.size() &&
        std::equal(points.begin(), points.end(), mPoints.begin()) &&
        straightAxis == mStraightAxis) {
        return;
    }
    mPoints.assign(points.begin(), points.end());
    mStraightAxis = straightAxis;
    mSegments.clear();
    mJoints.clear();
    mLength = 0;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        mSegments.push_back(points[i + 1] - points[i]);
        mLength += glm::length(mSegments.back());
    }
    mRestChord = points.empty() ? Vec3(0) : points.back() - points.front();
    Vec3 bendSum(0);
    mRestBend = 0;
    for (std::size_t i = 1; i < mSegments.size(); ++i) {
        Vec3 from = normalizeOrZero(mSegments[i - 1]);
        Vec3 to = normalizeOrZero(mSegments[i]);
        Vec3 cross = glm::cross(from, to);
        Joint joint;
        joint.angle = std::atan2(glm::length(cross), glm::dot(from, to));
        joint.axis = normalizeOrZero(cross);
        if (joint.axis == Vec3(0) && joint.angle > kPi / 2 && from != Vec3(0)) {
            joint.axis = anyPerpendicular(from);
        }
        mJoints.push_back(joint);
        mRestBend = std::max(mRestBend, joint.angle);
        bendSum += cross;
    }
    Vec3 first = mSegments.empty() ? axis::up : normalizeOrZero(mSegments.front());
    if (glm::length(bendSum) >= kStraightSine) {
        mCurlAxis = glm::normalize(bendSum);
    } else {
        mCurlAxis = normalizeOrZero(straightAxis - first * glm::dot(straightAxis, first));
        if (mCurlAxis == Vec3(0) && first != Vec3(0)) {
            mCurlAxis = anyPerpendicular(first);
        }
    }
    float curlRoom = 0;
    if (mJoints.size() > 0 && mCurlAxis != Vec3(0)) {
        curlRoom = std::max(0.0f, std::min(kMostJointTurn - mRestBend,
                                           kRingTurn / static_cast<float>(mSegments.size())));
    }
    mMaxBend = mRestBend + curlRoom;
    mNearest = reach(mMaxBend);
    float probe = std::min(kCurvatureProbe, mMaxBend);
    mCurvature = probe > 0 ? (mLength - reach(probe)) / (probe * probe) : 0;

    // The softened stretch: a line of slope mRate through the rest pose when exact reaching
    // would turn faster there, else through the place where exact reaching turns at the rate.
    // Joints turn by the bend; the root bone, and whatever hangs off the tip, by the turn of
    // their segments, taken from straight to a little past the rest pose.
    float fastest = 1;
    for (float bend : {0.0f, 0.5f * mRestBend, mRestBend, std::min(mMaxBend, mRestBend + 0.2f)}) {
        fastest = std::max(fastest, endTurnRate(bend));
    }
    mRate = kChainTurnRate / fastest;
    // A line of slope r from straight meets exact reaching 1 / (curvature r^2) short of full
    // reach.
    if (mCurvature > 0) {
        mRate = std::max(mRate, 1 / std::sqrt(kChainStretchShare * mLength * mCurvature));
    }
    float restSlope = 0;
    float restReach = reach(mRestBend, &restSlope);
    if (mMaxBend <= 0 || mRestBend <= 0 || -restSlope * mRate < 1) {
        mAnchorDistance = restReach;
        mAnchorBend = mRestBend;
        return;
    }
    float low = 0;
    float high = mRestBend;
    for (int i = 0; i < 16; ++i) {
        float middle = 0.5f * (low + high);
        float slope = 0;
        reach(middle, &slope);
        (-slope * mRate < 1 ? low : high) = middle;
    }
    mAnchorBend = 0.5f * (low + high);
    mAnchorDistance = reach(mAnchorBend);
}

ChainShape::Bending ChainShape::bending(float bend) const {
    Bending b;
    b.curling = bend > mRestBend;
    if (b.curling) {
        b.curl = turnRadians(bend - mRestBend, mCurlAxis);
    } else if (mRestBend > 0) {
        b.unbend = 1 - bend / mRestBend;
    }
    return b;
}

ChainShape::SegmentTurn ChainShape::next(const Bending& b, std::size_t segment,
                                         const SegmentTurn& previous) const {
    if (segment == 0) {
        return {};
    }
    // Turns about axes of the rest frame, carried by the segments before.
    if (b.curling) {
        return {previous.turn * b.curl, previous.spin + mCurlAxis};
    }
    const Joint& joint = mJoints[segment - 1];
    if (joint.angle <= 0) {
        return previous;
    }
    return {previous.turn * turnRadians(-b.unbend * joint.angle, joint.axis),
            previous.spin + previous.turn * joint.axis * (joint.angle / mRestBend)};
}

Vec3 ChainShape::chord(float bend, float* reachSlope) const {
    Bending b = bending(bend);
    SegmentTurn step;
    Vec3 tip(0);
    Vec3 velocity(0);
    for (std::size_t i = 0; i < mSegments.size(); ++i) {
        step = next(b, i, step);
        Vec3 segment = step.turn * mSegments[i];
        tip += segment;
        velocity += glm::cross(step.spin, segment);
    }
    if (reachSlope != nullptr) {
        float length = glm::length(tip);
        *reachSlope = length > 0 ? glm::dot(tip, velocity) / length : 0;
    }
    return tip;
}

float ChainShape::reach(float bend, float* slope) const {
    return glm::length(chord(bend, slope));
}

float ChainShape::endTurnRate(float bend) const {
    Bending b = bending(bend);
    SegmentTurn step;
    Vec3 tip(0);
    Vec3 velocity(0);
    for (std::size_t i = 0; i < mSegments.size(); ++i) {
        step = next(b, i, step);
        Vec3 segment = step.turn * mSegments[i];
        tip += segment;
        velocity += glm::cross(step.spin, segment);
    }
    float square = glm::dot(tip, tip);
    if (square <= 0) {
        return 0;
    }
    // Turning the chord back turns every segment against the chord's own spin: the root
    // segment by that spin, the last by its spin less the chord's.
    Vec3 chordSpin = glm::cross(tip, velocity) / square;
    return std::max(glm::length(chordSpin), glm::length(step.spin - chordSpin));
}

float ChainShape::exactBend(float distance) const {
    if (distance >= mLength) {
        return 0;
    }
    if (distance <= mNearest) {
        return mMaxBend;
    }
    // Newton's method kept inside a bracket: the reach falls from the length (bend 0) to the
    // nearest (the most bend). The first guess comes from the curvature near straight.
    float low = 0;
    float high = mMaxBend;
    float bend = mCurvature > 0 ? std::sqrt((mLength - distance) / mCurvature) : 0.5f * high;
    if (!(bend > low && bend < high)) {
        bend = 0.5f * (low + high);
    }
    for (int i = 0; i < 40; ++i) {
        float slope = 0;
        float miss = reach(bend, &slope) - distance;
        (miss > 0 ? low : high) = bend;
        float step = slope < 0 ? bend - miss / slope : low - 1;
        if (!(step > low && step < high)) {
            step = 0.5f * (low + high);
        }
        if (std::abs(step - bend) <= 1e-7f * std::max(bend, 1.0f)) {
            return step;
        }
        bend = step;
    }
    return bend;
}

float ChainShape::bendFor(float distance) const {
    if (mMaxBend <= 0) {
        return 0;
    }
    float line = mAnchorBend + mRate * (mAnchorDistance - distance);
    // Outside the anchor exact reaching straightens faster than the rate, so the line keeps the
    // joints bent; inside it the line holds them back only where exact reaching turns faster.
    float bend = distance >= mAnchorDistance ? line : std::min(line, exactBend(distance));
    return std::clamp(bend, 0.0f, mMaxBend);
}

void ChainShape::turns(float bend, std::vector<Quat>& out) const {
    Bending b = bending(bend);
    out.clear();
    SegmentTurn step;
    Vec3 tip(0);
    for (std::size_t i = 0; i < mSegments.size(); ++i) {
        step = next(b, i, step);
        out.push_back(step.turn);
        tip += step.turn * mSegments[i];
    }
    Quat back = fromToRotation(tip, mRestChord);
    for (Quat& turn : out) {
        turn = glm::normalize(back * turn);
    }
}

}  // namespace pel::ik
