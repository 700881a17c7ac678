#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/math/math.h"

// Handles swept along the paths a person takes while posing, 1 mm a frame, on rigs shaped like
// the sample figures and the test humanoid: how far the joints turn per millimetre, how close
// chains come to their handles and which side elbows and knees bend to.
namespace pel::ik::probe {

// Handle travel between two frames of a sweep, metres.
inline constexpr float kStep = 0.001f;
// The most a joint may turn per millimetre of handle travel, degrees.
inline constexpr float kTurnGoal = 3;
// A bend goal counts as off its limb's line from this angle at the limb's root on, degrees.
inline constexpr float kOffLineDegrees = 15;

// A handle's place at arc length `s` metres along a path of `length` metres.
struct Path {
    std::string name;
    float length = 0;
    std::function<Vec3(float)> at;
};
Path line(std::string name, Vec3 from, Vec3 to);
// An arc of `radius` round `centre` from `fromDegrees` to `toDegrees`, in the plane spanned by
// `u` (0 degrees) and `v` (90 degrees).
Path arc(std::string name, Vec3 centre, float radius, Vec3 u, Vec3 v, float fromDegrees,
         float toDegrees);

// The largest turn of any solved bone's local rotation between two frames of a sweep.
struct TurnFigure {
    std::string solver;
    float degreesPerMm = 0;
    std::string worstPath;
    std::string worstBone;
    int steps = 0;
    int stepsOverGoal = 0;
};
// The solvers swept, and one solver's sweeps.
std::vector<std::string> sweptSolvers();
TurnFigure sweepTurns(const std::string& solver);

// How close a chain's tip comes to handles placed at random within its length.
struct ReachFigure {
    std::string chain;
    float lengthMm = 0;
    int targets = 0;
    float meanMm = 0;
    float p99Mm = 0;
    float maxMm = 0;
    float shareOverHalfMm = 0;
    float shareOverMm = 0;
    // Every handle at least this far short of the chain's length is reached within 0.5 mm.
    float withinHalfMmFromMm = 0;
};
std::vector<std::string> reachChains();
ReachFigure chainReach(const std::string& chain);

// Which side a limb bends to: the angle round the limb's line between its middle joint and its
// bend goal, over poses with the goal off the line, and the joint turns per millimetre while
// the goal is swept straight through the line at the middle joint, every direction round it in
// 15-degree steps:
// the largest, the largest for sweeps from the side the joint bends to straight across to the
// other, and the share of sweeps that keep to kTurnGoal.
struct BendFigure {
    std::string limb;
    int poses = 0;
    float worstDegrees = 0;
    float meanDegrees = 0;
    std::string worstPose;
    float crossingDegreesPerMm = 0;
    float frontToBackDegreesPerMm = 0;
    float smoothCrossingShare = 0;
};
std::vector<std::string> bendLimbs();
BendFigure bendSides(const std::string& limb);

}  // namespace pel::ik::probe
