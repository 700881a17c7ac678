#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/ik/look_at_solver.h"
#include "engine/ik/solver.h"
#include "tests/ik/humanoid_rig.h"

namespace {

using pel::Vec3;
using pel::ik::BipedEffector;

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
    std::vector<Vec3> rest;
    for (pel::Object* handle : handles) {
        rest.push_back(handle->transform().position());
    }
    // Reach forwards with both hands and lift a foot: every part of the solve does work.
    auto reach = [&](float phase) {
        for (std::size_t i = 0; i < handles.size(); ++i) {
            float wave = std::sin(phase + static_cast<float>(i));
            handles[i]->transform().setPosition(rest[i] + Vec3(0.03f * wave, 0.02f * wave, 0.05f));
        }
        rig.targets[static_cast<int>(BipedEffector::LeftHand)]->transform().setPosition(
            {-0.3f, 1.15f + 0.05f * std::sin(phase), 0.3f});
        rig.targets[static_cast<int>(BipedEffector::LeftFoot)]->transform().setPosition(
            {-0.12f, 0.3f, 0.2f});
    };
    auto& service = world.service<pel::ik::IkService>();
    world.runFrame(world.frameStep());
    float phase = 0;
    for (auto _ : state) {
        phase += 0.01f;
        reach(phase);
        service.solve();
        benchmark::DoNotOptimize(rig.arms[0].hand->transform().position());
    }
    state.counters["bones"] = static_cast<double>(rig.bones.size());
    state.counters["solvers"] = static_cast<double>(service.solverCount());
}

void BM_FullBodySolveWithFourChains(benchmark::State& state) {
    fullBodySolve(state, false);
}
BENCHMARK(BM_FullBodySolveWithFourChains)->Unit(benchmark::kMicrosecond);

void BM_FullBodySolveWithFourChainsAndLookAt(benchmark::State& state) {
    fullBodySolve(state, true);
}
BENCHMARK(BM_FullBodySolveWithFourChainsAndLookAt)->Unit(benchmark::kMicrosecond);

// Anchor: copying the 60-bone pose (a position and a rotation per bone), the least a frame
// that sets a pose can do.
void BM_PoseBufferCopy(benchmark::State& state) {
    struct BonePose {
        Vec3 position;
        pel::Quat rotation;
    };
    std::vector<BonePose> from(60), to(60);
    for (auto _ : state) {
        benchmark::DoNotOptimize(from.data());
        std::memcpy(to.data(), from.data(), from.size() * sizeof(BonePose));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PoseBufferCopy)->Unit(benchmark::kMicrosecond);

}  // namespace
