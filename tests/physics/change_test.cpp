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

}  // namespace
}  // namespace pel::testing
