/*
 * Drives a World frame by frame and checks the order in which hooks run. Recorder components,
 * frame hooks and a routine write entries such as "Late.update@2" into the fixture's log, and the
 * tests look these up by position or count them. Work done between two frames is logged under the
 * number of the frame that has just run. Later tests cover destruction, fixed steps, services and
 * hooks that change the hook list while it runs.
 */
#include <algorithm>

#include "tests/core/core_fixture.h"

namespace pel::testing {
namespace {

// Gives the position of the first match, or -1, which sorts before every real position.
std::ptrdiff_t indexOf(const EventLog& log, const std::string& event) {
    auto it = std::find(log.events.begin(), log.events.end(), event);
    return it == log.events.end() ? -1 : it - log.events.begin();
}

TEST_F(WorldTest, LowerExecutionOrderStepsFirstEveryFrameAndRoutinesResumeAfterSteps) {
    // Created first, but ordered after the early type.
    Object* a = world.createObject("A");
    auto* late = a->addComponent<Recorder>();
    late->label = "Late";
    auto* early = world.createObject("B")->addComponent<EarlyRecorder>();
    early->label = "Early";
    // Render is hooked before Animation although it has to run later, so the order of adding hooks
    // cannot explain a passing result.
    world.addHook(FrameHook::Render,
                  [&] { events.add("Frame", "render", world.time().frameCount); });
    world.addHook(FrameHook::Animation,
                  [&] { events.add("Frame", "animation", world.time().frameCount); });

    struct Waiter : Component {};
    auto* waiter = a->addComponent<Waiter>();
    // The lambda captures nothing and takes the World as a parameter: a coroutine keeps its
    // parameters in its own frame, but reaches captures through the lambda object, which would
    // have to outlive it.
    auto routine = [](World& w) -> Routine {
        for (;;) {
            co_await WaitFrame{};
            gEvents->add("Routine", "frame", w.time().frameCount);
            co_await WaitEndOfFrame{};
            gEvents->add("Routine", "endOfFrame", w.time().frameCount);
        }
    };
    waiter->startRoutine(routine(world));

    world.runFrames(3);
    for (int frame = 2; frame <= 3; ++frame) {
        std::string f = "@" + std::to_string(frame);
        SCOPED_TRACE(f);
        auto early_ = indexOf(events, "Early.update" + f);
        auto late_ = indexOf(events, "Late.update" + f);
        auto resumed = indexOf(events, "Routine.frame" + f);
        auto animation = indexOf(events, "Frame.animation" + f);
        auto lateStep = indexOf(events, "Late.late" + f);
        auto render = indexOf(events, "Frame.render" + f);
        auto endOfFrame = indexOf(events, "Routine.endOfFrame" + f);
        // Only the first position needs this check. Once it is 0 or more, each comparison below
        // forces the next position above it, so a missing entry (-1) fails.
        ASSERT_GE(early_, 0);
        EXPECT_LT(early_, late_);
        EXPECT_LT(late_, resumed);
        EXPECT_LT(resumed, animation);
        EXPECT_LT(animation, lateStep);
        EXPECT_LT(lateStep, render);
        EXPECT_LT(render, endOfFrame);
    }
}

TEST_F(WorldTest, CreationWaitsForFirstActivationAndStartComesBeforeFirstStep) {
    Object* parent = world.createObject("Parent");
    parent->setActive(false);
    Object* child = world.createObject("Child", parent);
    auto* r = child->addComponent<Recorder>();
    world.runFrames(2);
    EXPECT_TRUE(events.events.empty()) << "no hook may run while the parent is inactive";

    parent->setActive(true);
    EXPECT_EQ(events.events, (std::vector<std::string>{"R.create@2", "R.enable@2"}));
    world.runFrame(world.frameStep());
    EXPECT_EQ(events.count("R.start@3"), 1);
    EXPECT_LT(indexOf(events, "R.start@3"), indexOf(events, "R.update@3"));

    // Disabling and enabling again repeats enable/disable, never create or start.
    r->setEnabled(false);
    r->setEnabled(true);
    parent->setActive(false);
    parent->setActive(true);
    world.runFrames(2);
    EXPECT_EQ(events.count("R.create@2"), 1);
    // Frame 3 was still the last one run during the four switches above. One off/on pair came from
    // the component and one from its parent, hence two entries of each kind.
    EXPECT_EQ(events.count("R.enable@3"), 2);
    EXPECT_EQ(events.count("R.disable@3"), 2);
    auto starts = std::count_if(events.events.begin(), events.events.end(),
                                [](const std::string& e) { return e.rfind("R.start@", 0) == 0; });
    EXPECT_EQ(starts, 1);
}

class Spawner : public Component {
public:
    Object* target = nullptr;
    bool spawned = false;
    void onUpdate() override {
        if (!spawned) {
            spawned = true;
            auto* added = target->addComponent<Recorder>();
            added->label = "Added";
        }
    }
};

TEST_F(WorldTest, ComponentAddedDuringAFrameStepsFromTheNextFrame) {
    Object* o = world.createObject("Host");
    auto* spawner = o->addComponent<Spawner>();
    spawner->target = o;
    world.runFrames(3);
    // Added in frame 1's steps: created at once (before its label is set), started and
    // stepped from frame 2.
    EXPECT_EQ(events.count("R.create@1"), 1);
    EXPECT_EQ(events.count("Added.update@1"), 0);
    EXPECT_EQ(events.count("Added.start@2"), 1);
    EXPECT_EQ(events.count("Added.update@2"), 1);
}

// Destroys its own object in the middle of a step and then goes on using its members, so the
// memory must outlive destroy().
class SelfDestroyer : public Component {
public:
    int steps = 0;
    void onUpdate() override {
        ++steps;
        object().destroy();
        // Still safe to touch this component for the rest of its step.
        steps += isDestroyed() ? 10 : 0;
    }
};

TEST_F(WorldTest, DestroyFromInsideOwnStepReadsAbsentAtOnceAndFreesAtFrameEnd) {
    Object* doomed = world.createObject("Doomed");
    auto* killer = doomed->addComponent<SelfDestroyer>();
    auto* recorder = world.createObject("Child", doomed)->addComponent<Recorder>();
    auto* survivor = world.createObject("Survivor")->addComponent<Recorder>();
    survivor->label = "Survivor";
    // A Ref reads null as soon as its object is destroyed, while the weak_ptr expires only when
    // the last shared owner lets go. Watching both separates "destroyed" from "freed".
    Ref<Object> doomedRef(doomed);
    Ref<SelfDestroyer> killerRef(killer);
    std::weak_ptr<Object> memory = doomed->shared_from_this();

    bool absentDuringFrame = false;
    // Render hooks follow the steps of the same frame, so this reads the Ref between destroy() and
    // the end of the frame, which the checks after runFrame can no longer do.
    world.addHook(FrameHook::Render, [&] { absentDuringFrame = doomedRef == nullptr; });
    world.runFrame(world.frameStep());

    EXPECT_TRUE(absentDuringFrame);
    EXPECT_EQ(doomedRef, nullptr);
    EXPECT_FALSE(killerRef);
    EXPECT_TRUE(memory.expired()) << "freed at the end of the frame";
    EXPECT_EQ(events.count("R.destroy@1"), 1) << "children's destroy hooks run";
    EXPECT_EQ(world.findObject("Doomed"), nullptr);
    (void)recorder;
    world.runFrames(2);
    EXPECT_EQ(events.count("Survivor.update@3"), 1);
}

// Order -1 puts its step ahead of the Recorders'. The pointer is cleared after use because the
// victim may be freed by the next frame.
struct Killer : Component {
    Component* victim = nullptr;
    static constexpr int kExecutionOrder = -1;
    void onUpdate() override {
        if (victim != nullptr) {
            victim->destroy();
            victim = nullptr;
        }
    }
};

TEST_F(WorldTest, DestroyedComponentIsSkippedAtOnce) {
    Object* o = world.createObject("O");
    auto* first = o->addComponent<Recorder>();
    first->label = "First";
    auto* second = o->addComponent<Recorder>();
    second->label = "Second";
    world.runFrame(world.frameStep());
    o->addComponent<Killer>()->victim = second;
    world.runFrames(2);
    // The killer starts in frame 2 and, ordered first, destroys its victim before its step.
    EXPECT_EQ(events.count("Second.update@1"), 1);
    EXPECT_EQ(events.count("Second.update@2"), 0);
    EXPECT_EQ(events.count("Second.destroy@2"), 1);
    EXPECT_EQ(events.count("First.update@3"), 1);
    EXPECT_EQ(o->getComponent<Recorder>(), first);
    EXPECT_EQ(o->getComponents<Recorder>().size(), 1u);
}

TEST_F(WorldTest, FixedStepsFollowScaledTime) {
    struct Fixed : Component {
        int steps = 0;
        void onFixedUpdate() override { ++steps; }
    };
    auto* fixed = world.createObject("F")->addComponent<Fixed>();
    world.runFrame(world.frameStep());  // start
    fixed->steps = 0;
    world.runSeconds(1.0f);
    // 50 steps in one second mean a fixed step of 0.02 s. At half scale the same second advances
    // scaled time by 0.5 s, and 0.5 / 0.02 = 25.
    EXPECT_EQ(fixed->steps, 50);
    world.setTimeScale(0.5f);
    fixed->steps = 0;
    world.runSeconds(1.0f);
    EXPECT_EQ(fixed->steps, 25);
}

struct Counter {
    explicit Counter(World& w) : world(w) {}
    World& world;
    int value = 0;
};

TEST_F(WorldTest, ServicesAreMadeOncePerWorld) {
    // findService only looks; service makes the instance on the first request and returns the same
    // one afterwards, so the 3 is read back.
    EXPECT_EQ(world.findService<Counter>(), nullptr);
    world.service<Counter>().value = 3;
    EXPECT_EQ(world.service<Counter>().value, 3);
    EXPECT_EQ(&world.service<Counter>().world, &world);
    World other;
    EXPECT_EQ(other.service<Counter>().value, 0);
}

// Hook i appends the digit i + 1, and hook "2" does the removing. If it removes "1", that hook has
// already run, so the passes read "1234" and "234". If it removes "3", that hook has not had its
// turn, so both read "124". Plainly erasing "1" from a list in mid-loop would shift "3" into the
// current slot and skip it.
TEST_F(WorldTest, AHookRemovingOthersDuringAPassSkipsNoneThatRemain) {
    struct Case {
        const char* what;
        int remover;  // index of the hook that removes
        int removed;  // index of the hook it removes
        const char* firstPass;
        const char* secondPass;
    };
    const Case cases[] = {
        {"an earlier hook", 1, 0, "1234", "234"},
        {"itself", 1, 1, "1234", "134"},
        {"a later hook", 1, 2, "124", "124"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World w;
        std::string ran;
        std::vector<World::HookId> ids(4);
        for (int i = 0; i < 4; ++i) {
            ids[i] = w.addHook(FrameHook::Render, [&, i] {
                ran += static_cast<char>('1' + i);
                if (i == c.remover && ids[c.removed] != 0) {
                    w.removeHook(ids[c.removed]);
                    ids[c.removed] = 0;
                }
            });
        }
        w.runFrame(0.02f);
        EXPECT_EQ(ran, c.firstPass);
        ran.clear();
        w.runFrame(0.02f);
        EXPECT_EQ(ran, c.secondPass);
    }
}

TEST_F(WorldTest, AHookAddedDuringAPassRunsFromTheNextPass) {
    std::string ran;
    world.addHook(FrameHook::Render, [&] {
        ran += 'a';
        // The length is 1 only in the first pass, so a single "b" hook is added. The second pass
        // makes "aa" and then the new hook appends "b".
        if (ran.size() == 1) {
            world.addHook(FrameHook::Render, [&] { ran += 'b'; });
        }
    });
    world.runFrame(0.02f);
    EXPECT_EQ(ran, "a");
    world.runFrame(0.02f);
    EXPECT_EQ(ran, "aab");
}

}  // namespace
}  // namespace pel::testing
