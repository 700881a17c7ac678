#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/world.h"
#include "engine/physics/physics.h"

namespace pel::testing {

// Helpers that put one collider on a new object.
inline physics::BoxCollider* addBox(World& world, const std::string& name, Vec3 position,
                                    Vec3 size = Vec3(1), Object* parent = nullptr) {
    Object* o = world.createObject(name, parent);
    o->transform().setPosition(position);
    auto* box = o->addComponent<physics::BoxCollider>();
    box->setSize(size);
    return box;
}

inline physics::SphereCollider* addSphere(World& world, const std::string& name, Vec3 position,
                                          float radius, Object* parent = nullptr) {
    Object* o = world.createObject(name, parent);
    o->transform().setPosition(position);
    auto* sphere = o->addComponent<physics::SphereCollider>();
    sphere->setRadius(radius);
    return sphere;
}

inline physics::CapsuleCollider* addCapsule(World& world, const std::string& name, Vec3 position,
                                            float radius, float height, int direction = 1) {
    Object* o = world.createObject(name);
    o->transform().setPosition(position);
    auto* capsule = o->addComponent<physics::CapsuleCollider>();
    capsule->setRadius(radius);
    capsule->setHeight(height);
    capsule->setDirection(direction);
    return capsule;
}

// Names of the hit objects, nearest first.
inline std::vector<std::string> hitNames(const std::vector<physics::RaycastHit>& hits) {
    std::vector<std::string> result;
    for (const auto& h : hits) {
        result.push_back(h.object() != nullptr ? h.object()->name() : "(gone)");
    }
    return result;
}

inline void expectNear(Vec3 actual, Vec3 expected, float tolerance = 1e-4f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

class PhysicsTest : public ::testing::Test {
protected:
    physics::Physics& physics() { return world.service<physics::Physics>(); }
    World world;
};

}  // namespace pel::testing
