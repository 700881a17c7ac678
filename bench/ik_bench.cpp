/*
 * Times the full-body solve against a plain loop over the same bones and reports the accuracy
 * figures of the sweep probe as counters. The loop benchmark is registered first and stores its
 * speed under "plain_loop"; the solve benchmarks, which run after it in registration order, look
 * that speed up and express their own cost in loops. The probe benchmarks are registered from a
 * lambda while globals are initialised, one for each name the probe lists. There the counters and
 * the label are the result, and the time shown is only how long the measurement took.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "bench/anchor.h"
#include "bench/ik_probe.h"
#include "engine/ik/look_at_solver.h"
#include "engine/ik/solver.h"
#include "tests/ik/humanoid_rig.h"

namespace {

using pel::Vec3;
using pel::ik::BipedEffector;

// Anchor: a plain loop over the same 60 bones that writes each one's local rotation and reads
// its world position, the least a solve of the whole figure must do.
void BM_PlainLoopOverTheBones(benchmark::State& state) {
    pel::World world;
    pel::testing::Humanoid rig = pel::testing::buildHumanoid(world);
    pel::bench::SpeedMeter meter;
    float angle = 0;
    for (auto _ : state) {
        // The angle changes on each pass, so each write gives the bones a new rotation and not the
        // one they already hold.
        angle += 0.01f;
        pel::Quat turn = pel::angleAxis(angle, pel::axis::up);
        for (pel::Object* bone : rig.bones) {
            bone->transform().setLocalRotation(turn);
            benchmark::DoNotOptimize(bone->transform().position());
        }
    }
    pel::bench::recordAnchor("plain_loop", meter.bytesPerSecond(state, 1));
}
// Keep this registration above the solve benchmarks: they run in the order they are registered,
// and the solves need the recorded anchor.
BENCHMARK(BM_PlainLoopOverTheBones)->Unit(benchmark::kMicrosecond);

// The full-body solver on the 60-bone humanoid with four chains (two hair strands, two index
// fingers), optionally a look-at on the head and eyes, every handle moving a little each solve
// as under a dragging finger.
void fullBodySolve(benchmark::State& state, bool lookAt) {
    pel::World world;
    pel::testing::Humanoid rig = pel::testing::buildHumanoid(world);
    pel::testing::addBiped(world, rig);
    std::vector<pel::Object*> handles(rig.targets.begin(), rig.targets.end());
    for (const auto& bones :
         {rig.hair[0], rig.hair[1], rig.arms[0].fingers[1], rig.arms[1].fingers[1]}) {
        handles.push_back(pel::testing::addChain(world, rig, bones)->target.get());
    }
    if (lookAt) {
        auto* look = rig.head->addComponent<pel::ik::LookAtSolver>();
        look->head = rig.head;
        look->eyes = {pel::Ref<pel::Object>(rig.eyes[0]), pel::Ref<pel::Object>(rig.eyes[1])};
        look->headWeight = 0.7f;
        look->target = pel::testing::addHandle(world, rig, "LookTarget", {0.3f, 1.7f, 1});
        handles.push_back(look->target.get());
    }
    // Reference positions for reach(), read once. Offsets are added to these and not to the
    // current positions, so the handles sway about one place and do not drift over many
    // iterations.
    std::vector<Vec3> rest;
    for (pel::Object* handle : handles) {
        rest.push_back(handle->transform().position());
    }
    // Reach forwards with both hands and lift a foot: every part of the solve does work.
    auto reach = [&](float phase) {
        // The index shifts the phase by one radian per handle, so the handles do not move in step.
        for (std::size_t i = 0; i < handles.size(); ++i) {
            float wave = std::sin(phase + static_cast<float>(i));
            handles[i]->transform().setPosition(rest[i] + Vec3(0.03f * wave, 0.02f * wave, 0.05f));
        }
        // These two writes must follow the loop above, which has already placed the same handles;
        // they replace its small sway with a real reach and a lifted foot.
        rig.targets[static_cast<int>(BipedEffector::LeftHand)]->transform().setPosition(
            {-0.3f, 1.15f + 0.05f * std::sin(phase), 0.3f});
        rig.targets[static_cast<int>(BipedEffector::LeftFoot)]->transform().setPosition(
            {-0.12f, 0.3f, 0.2f});
    };
    auto& service = world.service<pel::ik::IkService>();
    // One whole frame runs before the clock starts, so the first timed solve does not include the
    // first-frame work.
    world.runFrame(world.frameStep());
    float phase = 0;
    pel::bench::SpeedMeter meter;
    for (auto _ : state) {
        phase += 0.01f;
        reach(phase);
        // The service is called directly and no frame is run, so the time covers moving the
        // handles and solving, without the rest of the world's frame.
        service.solve();
        benchmark::DoNotOptimize(rig.arms[0].hand->transform().position());
    }
    state.counters["bones"] = static_cast<double>(rig.bones.size());
    state.counters["solvers"] = static_cast<double>(service.solverCount());
    // How many plain loops over the bones one solve costs.
    const auto loop = pel::bench::anchors().find("plain_loop");
    const double speed = meter.bytesPerSecond(state, 1);
    // The anchor is absent when a filter leaves its benchmark out. A label then says so, and the
    // check on speed keeps the division below from dividing by zero.
    if (loop == pel::bench::anchors().end() || speed <= 0) {
        state.SetLabel("anchor plain_loop not measured in this run");
    } else {
        // Both speeds count the same amount per iteration, so their ratio is a ratio of times:
        // 200000 for the loop against 10000 for the solve gives 20 loops per solve.
        state.counters["plain_loops"] = loop->second / speed;
    }
}

void BM_FullBodySolveWithFourChains(benchmark::State& state) {
    fullBodySolve(state, false);
}
BENCHMARK(BM_FullBodySolveWithFourChains)->Unit(benchmark::kMicrosecond);

void BM_FullBodySolveWithFourChainsAndLookAt(benchmark::State& state) {
    fullBodySolve(state, true);
}
BENCHMARK(BM_FullBodySolveWithFourChainsAndLookAt)->Unit(benchmark::kMicrosecond);

// The sweep probe: one run per solver, rig and chain, reporting its figures as counters.
namespace probe = pel::ik::probe;

// Each iteration repeats the whole sweep and overwrites the figure, so the counters show the last
// one. The label names the bone and the path of the worst step.
void reportTurns(benchmark::State& state, const std::string& solver) {
    probe::TurnFigure figure;
    for (auto _ : state) {
        figure = probe::sweepTurns(solver);
    }
    state.counters["deg_per_mm"] = figure.degreesPerMm;
    state.counters["steps"] = figure.steps;
    state.counters["steps_over_3deg"] = figure.stepsOverGoal;
    state.SetLabel(figure.worstBone + " on \"" + figure.worstPath + "\"");
}

// The shares arrive as fractions and leave as percentages: 30 misses among 3000 targets are 0.01,
// shown as 1.
void reportReach(benchmark::State& state, const std::string& chain) {
    probe::ReachFigure figure;
    for (auto _ : state) {
        figure = probe::chainReach(chain);
    }
    state.counters["length_mm"] = figure.lengthMm;
    state.counters["mean_mm"] = figure.meanMm;
    state.counters["p99_mm"] = figure.p99Mm;
    state.counters["max_mm"] = figure.maxMm;
    state.counters["over_0.5mm_pct"] = 100 * figure.shareOverHalfMm;
    state.counters["over_1mm_pct"] = 100 * figure.shareOverMm;
    state.counters["within_0.5mm_from_mm"] = figure.withinHalfMmFromMm;
}

// Shows the two parts of the bend measurement together: the angles over the sampled poses, and the
// turns while the goal crosses the limb's line.
void reportBends(benchmark::State& state, const std::string& limb) {
    probe::BendFigure figure;
    for (auto _ : state) {
        figure = probe::bendSides(limb);
    }
    state.counters["poses"] = figure.poses;
    state.counters["worst_deg"] = figure.worstDegrees;
    state.counters["mean_deg"] = figure.meanDegrees;
    state.counters["crossing_deg_per_mm"] = figure.crossingDegreesPerMm;
    state.counters["front_to_back_deg_per_mm"] = figure.frontToBackDegreesPerMm;
    state.counters["smooth_crossings_pct"] = 100 * figure.smoothCrossingShare;
    state.SetLabel("worst pose " + figure.worstPose);
}

// The constant exists for the side effect of its initialiser, which registers the probes before
// main runs. The name lists can be asked for that early because their tables are function-local
// statics, built on first call.
const bool kProbesRegistered = [] {
    for (const std::string& solver : probe::sweptSolvers()) {
        // The name is both the end of the benchmark's title and the key handed back to the probe.
        // One iteration is enough, since a single call already walks the full set of paths.
        benchmark::RegisterBenchmark(("BM_Sweep/" + solver).c_str(), reportTurns, solver)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    for (const std::string& chain : probe::reachChains()) {
        benchmark::RegisterBenchmark(("BM_Reach/" + chain).c_str(), reportReach, chain)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    for (const std::string& limb : probe::bendLimbs()) {
        benchmark::RegisterBenchmark(("BM_BendSide/" + limb).c_str(), reportBends, limb)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace
