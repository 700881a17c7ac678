#include <random>
#include <set>
#include <utility>

#include "tests/physics/physics_fixture.h"
#include "tests/support/log_capture.h"

// The service measures a collider again only when its transform or a setter reports a change.
namespace pel::testing {
namespace {

// Names hit by a ray from x along +z.
std::vector<std::string> namesAlongZ(physics::Physics& physics, float x) {
    return hitNames(physics.raycastAll({{x, 0, 0}, axis::forward}));
}

TEST_F(PhysicsTest, EachColliderOfAnObjectFollowsItWhileAnotherIsSwitchedOff) {
    Object* o = world.createObject("Pair");
    o->transform().setPosition({0, 0, 5});
    auto* box = o->addComponent<physics::BoxCollider>();
    auto* sphere = o->addComponent<physics::SphereCollider>();
    sphere->setCenter({0, 0, -2});
    Object* other = world.createObject("Other");
    other->transform().setPosition({3, 0, 5});
    other->addComponent<physics::BoxCollider>();
    EXPECT_EQ(namesAlongZ(physics(), 0), (std::vector<std::string>{"Pair", "Pair"}));

    // One of the two leaves: the object still tells the service about the other.
    sphere->setEnabled(false);
    o->transform().setPosition({1, 0, 5});
    EXPECT_EQ(namesAlongZ(physics(), 0), std::vector<std::string>{});
    auto hits = physics().raycastAll({{1, 0, 0}, axis::forward});
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].collider.get(), box);

    // Back again, both move with the object; a parent moved under it carries it along.
    sphere->setEnabled(true);
    Object* holder = world.createObject("Holder");
    o->setParent(holder);
    holder->transform().setPosition({-1, 0, 0});
    EXPECT_EQ(namesAlongZ(physics(), 0), (std::vector<std::string>{"Pair", "Pair"}));
    EXPECT_EQ(namesAlongZ(physics(), 1), std::vector<std::string>{});

    // The same when one of them is destroyed; with both gone, the other object stands alone.
    box->destroy();
    o->transform().setPosition({3, 0, 5});
    EXPECT_EQ(namesAlongZ(physics(), 3), (std::vector<std::string>{"Pair", "Other"}));
    sphere->setEnabled(false);
    o->transform().setPosition({0, 0, 5});
    EXPECT_EQ(namesAlongZ(physics(), 3), std::vector<std::string>{"Other"});
}

TEST(PhysicsChanges, QueriesFollowMovesEvenWhenNoWatcherSlotIsLeft) {
    World world;
    class Deaf : public TransformWatcher {
    public:
        void transformChanged(Transform&) override {}
    };
    std::vector<Deaf> others(TransformWatchers::kMaxWatchers);
    for (Deaf& other : others) {
        ASSERT_GE(world.transformWatchers().add(other), 0);
    }
    LogCapture log;
    auto& physics = world.service<physics::Physics>();
    EXPECT_TRUE(log.contains("transform watchers of the world are taken"));
    auto* sphere = addSphere(world, "Ball", {0, 0, 4}, 0.5f);
    auto* trigger = addSphere(world, "Volume", {5, 0, 4}, 0.5f);
    trigger->setTrigger(true);
    EXPECT_EQ(namesAlongZ(physics, 0), std::vector<std::string>{"Ball"});
    sphere->transform().setPosition({2, 0, 4});
    EXPECT_EQ(namesAlongZ(physics, 0), std::vector<std::string>{});
    EXPECT_EQ(namesAlongZ(physics, 2), std::vector<std::string>{"Ball"});
    sphere->transform().setPosition({5, 0, 4.5f});
    world.runFrame(world.time().fixedDeltaTime);
    EXPECT_EQ(physics.overlappingPairCount(), 1u);
}

// Keeps the pairs its collider is in, named by both sequences, as the events tell them.
class PairLog : public physics::TriggerListener {
public:
    std::set<std::pair<std::uint64_t, std::uint64_t>>* pairs = nullptr;
    void onTriggerEnter(physics::Collider& other) override {
        if (own() < other.sequence()) {
            EXPECT_TRUE(pairs->insert({own(), other.sequence()}).second);
        }
    }
    void onTriggerExit(physics::Collider& other) override {
        if (own() < other.sequence()) {
            EXPECT_EQ(pairs->erase({own(), other.sequence()}), 1u);
        }
    }

private:
    std::uint64_t own() const { return object().getComponent<physics::Collider>()->sequence(); }
};

// A crowd in which everything drifts a little at each step, so that boxes creep within the
// room the tree gives them ahead of their motion: the pairs heard must be the exact overlaps at
// every step.
TEST_F(PhysicsTest, DriftingCrowdPairsAsAPassOverEveryPair) {
    std::mt19937 random(17);
    auto spread = [&](float half) {
        return std::uniform_real_distribution<float>(-half, half)(random);
    };
    std::vector<physics::Collider*> crowd;
    std::vector<Vec3> velocity;
    std::set<std::pair<std::uint64_t, std::uint64_t>> heard;
    for (int i = 0; i < 60; ++i) {
        Vec3 at(spread(2), spread(2), spread(2));
        physics::Collider* c = i % 2 == 0 ? static_cast<physics::Collider*>(addSphere(
                                                world, "Ball", at, 0.2f + std::abs(spread(0.2f))))
                                          : addBox(world, "Crate", at, Vec3(0.3f + spread(0.1f)));
        c->setTrigger(i % 3 == 0);
        c->object().addComponent<PairLog>()->pairs = &heard;
        crowd.push_back(c);
        // Some stand still, the rest drift at up to 6 cm a step.
        velocity.push_back(i % 5 == 0 ? Vec3(0)
                                      : Vec3(spread(0.06f), spread(0.06f), spread(0.06f)));
    }
    std::size_t overlaps = 0;
    for (int step = 0; step < 150; ++step) {
        SCOPED_TRACE(::testing::Message() << "step " << step);
        for (std::size_t i = 0; i < crowd.size(); ++i) {
            Transform& t = crowd[i]->transform();
            Vec3 p = t.position() + velocity[i];
            for (int k = 0; k < 3; ++k) {
                if (std::abs(p[k]) > 2) {
                    velocity[i][k] = -velocity[i][k];
                }
            }
            t.setPosition(p);
        }
        world.runFrame(world.time().fixedDeltaTime);
        std::set<std::pair<std::uint64_t, std::uint64_t>> expected;
        for (std::size_t i = 0; i < crowd.size(); ++i) {
            for (std::size_t j = i + 1; j < crowd.size(); ++j) {
                const physics::Collider* a = crowd[i];
                const physics::Collider* b = crowd[j];
                if ((a->isTrigger() || b->isTrigger()) &&
                    physics::overlap(a->solid(), b->solid())) {
                    expected.insert(std::minmax(a->sequence(), b->sequence()));
                }
            }
        }
        ASSERT_EQ(heard, expected);
        overlaps += expected.size();
    }
    EXPECT_GT(overlaps, 300u) << "too few overlaps to compare";
}

}  // namespace
}  // namespace pel::testing
