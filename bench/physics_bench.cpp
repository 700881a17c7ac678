#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/core/world.h"
#include "engine/physics/physics.h"

namespace {

using pel::Vec3;
namespace physics = pel::physics;

// One collider of a kind picked in turn: box, sphere, capsule, quad mesh.
physics::Collider* addCollider(pel::World& world, int index, Vec3 position, std::mt19937& random) {
    pel::Object* o = world.createObject("Collider");
    o->transform().setPosition(position);
    std::uniform_real_distribution<float> angle(0, 360);
    o->transform().setEulerAngles({angle(random), angle(random), angle(random)});
    switch (index % 4) {
        case 0: {
            auto* box = o->addComponent<physics::BoxCollider>();
            box->setSize({0.6f, 0.4f, 0.8f});
            o->transform().setLocalScale({1.5f, 1, 0.7f});
            return box;
        }
        case 1: {
            auto* sphere = o->addComponent<physics::SphereCollider>();
            sphere->setRadius(0.35f);
            return sphere;
        }
        case 2: {
            auto* capsule = o->addComponent<physics::CapsuleCollider>();
            capsule->setRadius(0.2f);
            capsule->setHeight(1.0f);
            return capsule;
        }
        default: {
            auto* mesh = o->addComponent<physics::MeshCollider>();
            (void)mesh->setPolygon(
                {{-0.4f, 0, -0.4f}, {0.4f, 0, -0.4f}, {0.4f, 0, 0.4f}, {-0.4f, 0, 0.4f}});
            return mesh;
        }
    }
}

// 500 colliders in a room-sized volume in front of the camera; one in ten sits on the centre
// ray, so a cast returns about fifty hits, sorted.
void BM_CentreRayAllHits500Colliders(benchmark::State& state) {
    pel::World world;
    std::mt19937 random(3);
    std::uniform_real_distribution<float> across(-8, 8);
    std::uniform_real_distribution<float> ahead(1, 40);
    for (int i = 0; i < 500; ++i) {
        Vec3 position{across(random), across(random), ahead(random)};
        if (i % 10 == 0) {
            position.x = position.y = 0;
        }
        addCollider(world, i, position, random);
    }
    auto& physics = world.service<physics::Physics>();
    pel::CameraView camera;
    pel::Ray ray = pel::viewportPointToRay(camera, {0.5f, 0.5f});
    std::size_t hits = 0;
    for (auto _ : state) {
        auto all = physics.raycastAll(ray);
        hits = all.size();
        benchmark::DoNotOptimize(all.data());
    }
    state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK(BM_CentreRayAllHits500Colliders);

// 200 colliders moving every fixed step in a 12 m cube, `triggers` of them triggers.
struct MovingCube {
    explicit MovingCube(int triggers) {
        std::mt19937 random(5);
        std::uniform_real_distribution<float> place(-6, 6);
        for (int i = 0; i < 200; ++i) {
            physics::Collider* c =
                addCollider(world, i, {place(random), place(random), place(random)}, random);
            c->setTrigger(i < triggers);
            colliders.push_back(c);
        }
        std::uniform_real_distribution<float> speed(-0.05f, 0.05f);
        for (std::size_t i = 0; i < colliders.size(); ++i) {
            velocity.push_back({speed(random), speed(random), speed(random)});
        }
    }
    void move() {
        for (std::size_t i = 0; i < colliders.size(); ++i) {
            pel::Transform& t = colliders[i]->transform();
            Vec3 p = t.position() + velocity[i];
            // Bounce off the walls of the cube.
            for (int k = 0; k < 3; ++k) {
                if (p[k] < -6 || p[k] > 6) {
                    velocity[i][k] = -velocity[i][k];
                }
            }
            t.setPosition(p);
        }
    }
    pel::World world;
    std::vector<physics::Collider*> colliders;
    std::vector<Vec3> velocity;
};

void BM_TriggerStep200MovingColliders(benchmark::State& state) {
    MovingCube cube(static_cast<int>(state.range(0)));
    auto& physics = cube.world.service<physics::Physics>();
    for (auto _ : state) {
        cube.move();
        physics.processTriggers();
    }
    state.counters["pairs"] = static_cast<double>(physics.overlappingPairCount());
}
BENCHMARK(BM_TriggerStep200MovingColliders)->Arg(20)->Arg(200)->Unit(benchmark::kMicrosecond);

// The anchor for the step above, in the same run: the same moves, then the exact overlap test of
// every pair with a trigger in it, which is what a step that visits every pair costs.
void BM_TriggerStep200EveryPairTested(benchmark::State& state) {
    MovingCube cube(static_cast<int>(state.range(0)));
    std::vector<physics::Solid> solids;
    std::size_t pairs = 0;
    for (auto _ : state) {
        cube.move();
        solids.clear();
        for (physics::Collider* c : cube.colliders) {
            solids.push_back(c->solid());
        }
        pairs = 0;
        for (std::size_t i = 0; i < solids.size(); ++i) {
            for (std::size_t j = i + 1; j < solids.size(); ++j) {
                if ((cube.colliders[i]->isTrigger() || cube.colliders[j]->isTrigger()) &&
                    physics::overlap(solids[i], solids[j])) {
                    ++pairs;
                }
            }
        }
        benchmark::DoNotOptimize(pairs);
    }
    state.counters["pairs"] = static_cast<double>(pairs);
}
BENCHMARK(BM_TriggerStep200EveryPairTested)->Arg(20)->Arg(200)->Unit(benchmark::kMicrosecond);

// Collider counts from 125 to 8,000, doubling.
void colliderCounts(benchmark::internal::Benchmark* b) {
    for (int n = 125; n <= 8000; n *= 2) {
        b->Arg(n);
    }
}

// state.range(0) colliders in the room of the 500 case, fifty of them on the centre ray and the
// rest scattered, so the hits stay few while the scene grows.
struct Room {
    explicit Room(int count) {
        std::mt19937 random(3);
        std::uniform_real_distribution<float> across(-8, 8);
        std::uniform_real_distribution<float> ahead(1, 40);
        int stride = count / 50;
        for (int i = 0; i < count; ++i) {
            Vec3 position{across(random), across(random), ahead(random)};
            if (i % stride == 0) {
                position.x = position.y = 0;
            }
            colliders.push_back(addCollider(world, i, position, random));
        }
        ray = pel::viewportPointToRay(pel::CameraView{}, {0.5f, 0.5f});
    }
    pel::World world;
    std::vector<physics::Collider*> colliders;
    pel::Ray ray;
};

// Time per collider, the figure that stays flat for a query that visits every one.
void reportPerCollider(benchmark::State& state) {
    state.counters["per_collider"] = benchmark::Counter(
        static_cast<double>(state.range(0)),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_CentreRayAllHits(benchmark::State& state) {
    Room room(static_cast<int>(state.range(0)));
    auto& physics = room.world.service<physics::Physics>();
    std::vector<physics::RaycastHit> all;
    for (auto _ : state) {
        physics.raycastAll(room.ray, physics::kUnlimited, pel::layers::kEverything, all);
        benchmark::DoNotOptimize(all.data());
    }
    state.counters["hits"] = static_cast<double>(all.size());
    reportPerCollider(state);
}
BENCHMARK(BM_CentreRayAllHits)->Apply(colliderCounts)->Unit(benchmark::kMicrosecond);

// The anchor for the query above, in the same run: every collider's own exact test, then the
// sort, which is what a query that visits every collider costs.
void BM_CentreRayEveryColliderTested(benchmark::State& state) {
    Room room(static_cast<int>(state.range(0)));
    std::vector<float> distances;
    for (auto _ : state) {
        distances.clear();
        for (physics::Collider* c : room.colliders) {
            if (auto hit = c->raycast(room.ray, physics::kUnlimited)) {
                distances.push_back(hit->distance);
            }
        }
        std::sort(distances.begin(), distances.end());
        benchmark::DoNotOptimize(distances.data());
    }
    state.counters["hits"] = static_cast<double>(distances.size());
    reportPerCollider(state);
}
BENCHMARK(BM_CentreRayEveryColliderTested)->Apply(colliderCounts)->Unit(benchmark::kMicrosecond);

// state.range(0) colliders at the density of the 200 case (a cube that grows with the count);
// sixteen of them are triggers that move every fixed step, the rest stand still.
void BM_TriggerStep16MovingTriggers(benchmark::State& state) {
    constexpr int kMoving = 16;
    int count = static_cast<int>(state.range(0));
    float half = 6 * std::cbrt(static_cast<float>(count) / 200);
    pel::World world;
    std::mt19937 random(5);
    std::uniform_real_distribution<float> place(-half, half);
    std::vector<physics::Collider*> moving;
    for (int i = 0; i < count; ++i) {
        physics::Collider* c =
            addCollider(world, i, {place(random), place(random), place(random)}, random);
        if (i < kMoving) {
            c->setTrigger(true);
            moving.push_back(c);
        }
    }
    std::uniform_real_distribution<float> speed(-0.05f, 0.05f);
    std::vector<Vec3> velocity(kMoving);
    for (Vec3& v : velocity) {
        v = {speed(random), speed(random), speed(random)};
    }
    auto& physics = world.service<physics::Physics>();
    for (auto _ : state) {
        for (int i = 0; i < kMoving; ++i) {
            pel::Transform& t = moving[i]->transform();
            Vec3 p = t.position() + velocity[i];
            for (int k = 0; k < 3; ++k) {
                if (p[k] < -half || p[k] > half) {
                    velocity[i][k] = -velocity[i][k];
                }
            }
            t.setPosition(p);
        }
        physics.processTriggers();
    }
    state.counters["pairs"] = static_cast<double>(physics.overlappingPairCount());
    reportPerCollider(state);
}
BENCHMARK(BM_TriggerStep16MovingTriggers)->Apply(colliderCounts)->Unit(benchmark::kMicrosecond);

}  // namespace
