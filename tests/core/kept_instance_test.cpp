#include "engine/core/kept_instance.h"

#include <gtest/gtest.h>

#include "engine/core/world.h"

namespace pel::testing {
namespace {

// A per-world service with a kept object, as the app's services have.
class Counter {
public:
    explicit Counter(World&) {}
    Routine countFrames() {
        for (;;) {
            ++frames;
            co_await WaitFrame{};
        }
    }
    KeptInstance<Counter> instance;
    int frames = 0;
};

TEST(KeptInstance, IsMadeOnceSurvivesSceneLoadsAndItsRoutinesStopWithIt) {
    World world;
    Counter& counter = world.service<Counter>();
    EXPECT_FALSE(counter.instance.made());
    EXPECT_FALSE(counter.instance.start(counter.countFrames()).running())
        << "nothing runs before the object is made";
    EXPECT_EQ(counter.frames, 0);

    EXPECT_TRUE(counter.instance.make(world, "Counter"));
    EXPECT_FALSE(counter.instance.make(world, "Counter")) << "a second make does nothing";
    Object* kept = world.findObject("Counter");
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(kept->keptAcrossScenes());
    EXPECT_EQ(kept->getComponent<KeptComponent<Counter>>(), counter.instance.get());
    ASSERT_EQ(world.roots().size(), 1u);

    RoutineHandle running = counter.instance.start(counter.countFrames());
    world.runFrames(3);
    EXPECT_TRUE(running.running());
    const int counted = counter.frames;
    EXPECT_GE(counted, 3);

    world.destroy(*kept);
    world.runFrames(3);
    EXPECT_FALSE(running.running());
    EXPECT_EQ(counter.frames, counted) << "the routine stopped with its object";
    EXPECT_TRUE(counter.instance.made());
    EXPECT_EQ(counter.instance.get(), nullptr);
    EXPECT_FALSE(counter.instance.start(counter.countFrames()).running());
}

class Target : public Component {};

TEST(RefDeathTest, DereferencingAReferenceWhoseTargetIsGoneStopsDebugBuilds) {
#ifdef NDEBUG
    GTEST_SKIP() << "only debug builds check dereferences";
#else
    World world;
    Ref<Target> ref(world.createObject("T")->addComponent<Target>());
    ASSERT_NE(ref, nullptr);
    world.destroy(ref->object());
    EXPECT_DEATH((void)ref->world(), "target is gone");
    Ref<Target> empty;
    EXPECT_DEATH((void)*empty, "target is gone");
#endif
}

}  // namespace
}  // namespace pel::testing
