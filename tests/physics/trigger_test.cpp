/*
 * Checks when trigger enter and exit events are raised, in which order, and which shapes count as
 * overlapping. Most tests place a small sphere in a trigger box, let listeners on the objects
 * append lines to one shared list, and compare that list after running fixed steps or changing a
 * collider. Enters are expected from a fixed step, while disabling, deactivating or destroying has
 * to raise exits within the call itself. A table of shape pairs close to the touching point then
 * checks the overlap decision through the pair count.
 */
#include <functional>

#include "tests/physics/physics_fixture.h"

namespace pel::testing {
namespace {

// Writes "<own object>:enter:<other object>" (or exit) for every event it hears.
class EventListener : public physics::TriggerListener {
public:
    // Has to point at a list before the first event, since both handlers write through it
    // unchecked. Several listeners share one list, which is how the order between objects becomes
    // visible.
    std::vector<std::string>* events = nullptr;
    std::function<void(physics::Collider&)> onEnter;

    void onTriggerEnter(physics::Collider& other) override {
        events->push_back(object().name() + ":enter:" + other.object().name());
        // The line is written before the callback runs, so events caused by the callback come
        // after it in the list.
        if (onEnter) {
            onEnter(other);
        }
    }
    void onTriggerExit(physics::Collider& other) override {
        events->push_back(object().name() + ":exit:" + other.object().name());
    }
};

// Moves its object along x by `step` in every fixed step.
class Mover : public Component {
public:
    float step = 0.1f;
    void onFixedUpdate() override { transform().translate({step, 0, 0}, true); }
};

class TriggerTest : public PhysicsTest {
protected:
    void SetUp() override {
        // The box spans -1 to 1 on each axis. It is created before any other collider of a test,
        // and the expected lists name its events first.
        volume = addBox(world, "Volume", {0, 0, 0}, Vec3(2));
        volume->setTrigger(true);
        listen(volume->object());
    }

    EventListener* listen(Object& o) {
        auto* listener = o.addComponent<EventListener>();
        listener->events = &events;
        return listener;
    }

    // A small sphere that crosses the volume along x, one step per fixed step.
    physics::SphereCollider* addRunner(float startX) {
        auto* runner = addSphere(world, "Runner", {startX, 0, 0}, 0.25f);
        runner->object().addComponent<Mover>();
        listen(runner->object());
        return runner;
    }

    // Runs fixed steps (one frame of exactly one fixed step each).
    void steps(int count) {
        // A frame of exactly fixedDeltaTime keeps frames and fixed steps in step, so a count of
        // steps can be turned into a distance for Mover.
        for (int i = 0; i < count; ++i) {
            world.runFrame(world.time().fixedDeltaTime);
        }
    }

    physics::BoxCollider* volume = nullptr;
    std::vector<std::string> events;
};

TEST_F(TriggerTest, PassingThroughEntersAndExitsOnceEach) {
    auto* runner = addRunner(-3);
    std::vector<float> enterAt;
    runner->object().getComponent<EventListener>()->onEnter = [&](physics::Collider&) {
        enterAt.push_back(runner->transform().position().x);
    };
    // At 0.1 a step the sphere goes from x = -3 to 4. It leaves the box once x passes 1.25, at
    // about step 43, so the remaining steps would show any repeated event.
    steps(70);
    EXPECT_EQ(events, (std::vector<std::string>{"Volume:enter:Runner", "Runner:enter:Volume",
                                                "Volume:exit:Runner", "Runner:exit:Volume"}));
    // The first step at which the sphere touches the box face at x = -1.
    ASSERT_EQ(enterAt.size(), 1u);
    // After 17 steps the centre is at -1.3, still 0.05 short of touching; after 18 it is at -1.2,
    // inside this window. An enter one step late would read -1.1 and fail. The small tolerance
    // allows for rounding in the repeated additions.
    EXPECT_GE(enterAt[0], -1.25f - 1e-4f);
    EXPECT_LT(enterAt[0], -1.15f);
    EXPECT_EQ(physics().overlappingPairCount(), 0u);
}

TEST_F(TriggerTest, DisablingTheOtherColliderRaisesExitAtOnce) {
    auto* runner = addSphere(world, "Runner", {0, 0, 0}, 0.25f);
    listen(runner->object());
    steps(1);
    ASSERT_EQ(events.size(), 2u);
    // No step runs between this call and the check, so both exits have to be raised inside
    // setEnabled, and the disabled collider's own listener still hears its exit.
    runner->setEnabled(false);
    EXPECT_EQ(events, (std::vector<std::string>{"Volume:enter:Runner", "Runner:enter:Volume",
                                                "Volume:exit:Runner", "Runner:exit:Volume"}));
    // The exit was already delivered, so later steps must not report the same pair again.
    steps(3);
    EXPECT_EQ(events.size(), 4u);
    // Enabled again while inside: a new enter at the next fixed step.
    runner->setEnabled(true);
    steps(1);
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(events[4], "Volume:enter:Runner");
}

TEST_F(TriggerTest, DisablingTheTriggerRaisesExit) {
    auto* runner = addSphere(world, "Runner", {0.5f, 0, 0}, 0.25f);
    listen(runner->object());
    steps(1);
    // The same rule seen from the trigger's side: the volume's listener comes first although its
    // own collider is the one switched off.
    volume->setEnabled(false);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[2], "Volume:exit:Runner");
    EXPECT_EQ(events[3], "Runner:exit:Volume");
}

TEST_F(TriggerTest, DeactivatingAParentRaisesExit) {
    Object* parent = world.createObject("Parent");
    auto* runner = addSphere(world, "Runner", {0.5f, 0, 0}, 0.25f, parent);
    listen(runner->object());
    steps(1);
    // Only the parent is changed, so the collider has to learn of it through the hierarchy, and
    // again before any further step.
    parent->setActive(false);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[2], "Volume:exit:Runner");
    // The listener of the deactivated object hears it too.
    EXPECT_EQ(events[3], "Runner:exit:Volume");
}

TEST_F(TriggerTest, DestroyingTheOtherObjectRaisesExitForTheSurvivor) {
    auto* runner = addSphere(world, "Runner", {0.5f, 0, 0}, 0.25f);
    listen(runner->object());
    steps(1);
    // The volume's listener reads the name of the other object while handling this exit, so the
    // exit has to come while the runner can still be read.
    runner->object().destroy();
    // The destroyed object's own listener is never called again.
    EXPECT_EQ(events, (std::vector<std::string>{"Volume:enter:Runner", "Runner:enter:Volume",
                                                "Volume:exit:Runner"}));
    steps(2);
    EXPECT_EQ(events.size(), 3u);
    EXPECT_EQ(physics().overlappingPairCount(), 0u);
}

TEST_F(TriggerTest, DestroyingTheTriggerRaisesExitForTheOther) {
    auto* runner = addSphere(world, "Runner", {0.5f, 0, 0}, 0.25f);
    listen(runner->object());
    steps(1);
    volume->object().destroy();
    // Only the runner is left to hear the exit. Two enters and this one exit make three events,
    // and the step that follows must add none.
    EXPECT_EQ(events.back(), "Runner:exit:Volume");
    EXPECT_EQ(events.size(), 3u);
    steps(1);
    EXPECT_EQ(events.size(), 3u);
}

TEST_F(TriggerTest, SolidPairsAndCollidersOfOneObjectMakeNoEvents) {
    volume->setTrigger(false);
    auto* runner = addSphere(world, "Runner", {0.5f, 0, 0}, 0.25f);
    listen(runner->object());
    // A trigger on the volume's own object overlaps its box but is not a pair.
    auto* own = volume->object().addComponent<physics::SphereCollider>();
    own->setRadius(0.1f);
    own->setTrigger(true);
    // The extra sphere spans x from -0.9 to -0.7, inside its own object's box but clear of the
    // runner, which starts at 0.25. Any event before the runner becomes a trigger would therefore
    // come from a pair that must not exist.
    own->setCenter({-0.8f, 0, 0});
    steps(2);
    EXPECT_TRUE(events.empty());
    // Once the runner is a trigger it pairs with the solid box.
    runner->setTrigger(true);
    steps(1);
    EXPECT_EQ(events, (std::vector<std::string>{"Volume:enter:Runner", "Runner:enter:Volume"}));
}

TEST_F(TriggerTest, ColliderSwitchedOffBeforeItsEnterIsHeardRaisesNeither) {
    auto* runner = addSphere(world, "Runner", {0.5f, 0, 0}, 0.25f);
    auto* second = addSphere(world, "Second", {-0.5f, 0, 0}, 0.25f);
    volume->object().getComponent<EventListener>()->onEnter = [&](physics::Collider& other) {
        if (&other == runner) {
            // Both spheres begin to overlap in the same step, so the enter for Second is still to
            // come when this runs. Delivery has to look at the collider again before each event
            // instead of working through a list fixed beforehand.
            second->setEnabled(false);
        }
    };
    steps(1);
    // Second was switched off before its enter was heard: neither event is raised.
    EXPECT_EQ(events, (std::vector<std::string>{"Volume:enter:Runner"}));
    steps(1);
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(TriggerTest, ZeroScaledColliderLeavesTheVolume) {
    auto* runner = addSphere(world, "Runner", {0.5f, 0, 0}, 0.25f);
    steps(1);
    // The runner stays enabled and its centre stays inside the box, so the scale alone has to end
    // the pair. It has no listener, which is why only the volume's lines are expected.
    runner->transform().setLocalScale(Vec3(0));
    steps(1);
    EXPECT_EQ(events, (std::vector<std::string>{"Volume:enter:Runner", "Volume:exit:Runner"}));
}

// Whether two shapes overlap, as the trigger pass decides it.
struct OverlapCase {
    const char* name;
    std::function<physics::Collider*(World&)> first;
    std::function<physics::Collider*(World&)> second;
    bool overlapping;
};

physics::Collider* turnedBox(World& w, Vec3 position, Vec3 euler, Vec3 size) {
    auto* box = addBox(w, "B", position, size);
    box->transform().setEulerAngles(euler);
    return box;
}

TEST(TriggerOverlapTable, PairsOverlapExactly) {
    // Half the square root of two. A box of size 2 turned by 45 degrees about y has its edge at x
    // = 2 * d, about 1.414.
    const float d = 1.0f / std::sqrt(2.0f);
    std::vector<OverlapCase> cases = {
        {"spheres touching",
         [](World& w) {
             // The radii add up to exactly the distance of 1, so mere touching counts as an
             // overlap.
             return addSphere(w, "A", {0, 0, 0}, 0.5f);
         },
         [](World& w) {
             return addSphere(w, "B", {1, 0, 0}, 0.5f);
         },
         true},
        {"spheres apart",
         [](World& w) {
             return addSphere(w, "A", {0, 0, 0}, 0.5f);
         },
         [](World& w) {
             return addSphere(w, "B", {1.01f, 0, 0}, 0.5f);
         },
         false},
        {"crossed capsules",
         [](World& w) {
             return addCapsule(w, "A", {0, 0, 0}, 0.2f, 4, 0);
         },
         [](World& w) {
             // The axes cross at a distance of 0.39, less than the two radii together, 0.4. The
             // next case uses 0.41 and must stay apart.
             return addCapsule(w, "B", {0, 0, 0.39f}, 0.2f, 4, 1);
         },
         true},
        {"crossed capsules apart",
         [](World& w) {
             return addCapsule(w, "A", {0, 0, 0}, 0.2f, 4, 0);
         },
         [](World& w) {
             return addCapsule(w, "B", {0, 0, 0.41f}, 0.2f, 4, 1);
         },
         false},
        {"sphere near a box corner, outside",
         [](World& w) {
             return addBox(w, "A", {0, 0, 0}, Vec3(2));
         },
         [](World& w) {
             // The centre is 0.3 past the corner on each axis, about 0.52 away and beyond the
             // radius of 0.5, although the bounds of the two shapes do meet. At 1.25 in the next
             // case the distance is about 0.43.
             return addSphere(w, "B", {1.3f, 1.3f, 1.3f}, 0.5f);
         },
         false},
        {"sphere near a box corner, inside reach",
         [](World& w) {
             return addBox(w, "A", {0, 0, 0}, Vec3(2));
         },
         [](World& w) {
             return addSphere(w, "B", {1.25f, 1.25f, 1.25f}, 0.5f);
         },
         true},
        {"capsule past a turned box's edge, outside",
         [](World& w) {
             return turnedBox(w, {0, 0, 0}, {0, 45, 0}, Vec3(2));
         },
         [d](World& w) {
             // The capsule's radius is 0.1, so an offset of 0.11 from the edge leaves a gap of
             // 0.01, and 0.09 in the next case overlaps by as much.
             return addCapsule(w, "C", {2 * d + 0.11f, 0, 0}, 0.1f, 3, 1);
         },
         false},
        {"capsule past a turned box's edge, touching",
         [](World& w) {
             return turnedBox(w, {0, 0, 0}, {0, 45, 0}, Vec3(2));
         },
         [d](World& w) {
             return addCapsule(w, "C", {2 * d + 0.09f, 0, 0}, 0.1f, 3, 1);
         },
         true},
        {"boxes whose bounds meet but not their sides",
         [](World& w) {
             return turnedBox(w, {0, 0, 0}, {0, 45, 0}, Vec3(2));
         },
         // The diamond |x| + |z| <= sqrt 2 against a unit cube whose nearest corner sums 1.5.
         [](World& w) {
             return turnedBox(w, {1.25f, 0, 1.25f}, {0, 0, 0}, Vec3(1));
         },
         false},
        {"turned boxes edge into face",
         [](World& w) {
             return turnedBox(w, {0, 0, 0}, {0, 45, 0}, Vec3(2));
         },
         [d](World& w) {
             // The cube's near face is at 2 * d - 0.05, so the edge reaches 0.05 into it. No
             // corner of either box has to lie inside the other.
             return turnedBox(w, {2 * d + 0.45f, 0, 0}, {0, 0, 0}, Vec3(1));
         },
         true},
        {"non-uniformly scaled box reaches further",
         [](World& w) {
             auto* box = addBox(w, "A", {0, 0, 0});
             box->transform().setLocalScale({4, 1, 1});
             return box;
         },
         [](World& w) {
             // The sphere's near side is at x = 1.95, so the box has to reach that far, which its
             // x scale of 4 is there to provide.
             return addSphere(w, "B", {2.2f, 0, 0}, 0.25f);
         },
         true},
        {"mesh bounds",
         [](World& w) {
             Object* o = w.createObject("M");
             auto* mesh = o->addComponent<physics::MeshCollider>();
             (void)mesh->setPolygon({{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}});
             return mesh;
         },
         [](World& w) {
             // The polygon is flat at y = 0. This sphere reaches down to -0.05 and crosses it,
             // while the one in the next case stops at 0.05 above.
             return addSphere(w, "B", {0, 0.2f, 0}, 0.25f);
         },
         true},
        {"mesh bounds apart",
         [](World& w) {
             Object* o = w.createObject("M");
             auto* mesh = o->addComponent<physics::MeshCollider>();
             (void)mesh->setPolygon({{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}});
             return mesh;
         },
         [](World& w) {
             return addSphere(w, "B", {0, 0.3f, 0}, 0.25f);
         },
         false},
    };
    for (const OverlapCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each pair runs once with either side as the trigger, since the answer must not depend on
        // which one it is. The world is new each time, so nothing of the previous pair is counted.
        for (bool firstIsTrigger : {true, false}) {
            World world;
            physics::Collider* a = c.first(world);
            physics::Collider* b = c.second(world);
            (firstIsTrigger ? a : b)->setTrigger(true);
            world.runFrame(world.time().fixedDeltaTime);
            EXPECT_EQ(world.service<physics::Physics>().overlappingPairCount(),
                      c.overlapping ? 1u : 0u);
        }
    }
}

}  // namespace
}  // namespace pel::testing
