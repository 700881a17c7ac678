/*
 * Checks when routines start, wake and end, mostly by stepping a World frame by frame and
 * comparing counters or frame numbers. startRoutine runs a coroutine up to its first wait, and
 * later frames resume it once its wait is over. Most tests use the empty Owner, since a routine
 * belongs to a component and ends with its object's activity. The coroutines report through
 * references to variables of the test, which therefore have to live as long as the routine may
 * run.
 */
#include <memory>
#include <string>

#include "tests/core/core_fixture.h"
#include "tests/support/log_capture.h"

namespace pel::testing {
namespace {

struct Owner : Component {};

// Sets a flag when the routine's frame is destroyed, to show that locals are cleaned up.
struct Guard {
    // May be null, for callers that only want the counter; the destructor then does nothing.
    std::shared_ptr<bool> destroyed;
    ~Guard() {
        if (destroyed) {
            *destroyed = true;
        }
    }
};

Routine countFrames(int& counter, std::shared_ptr<bool> destroyed) {
    // A local of the coroutine frame. The loop below never ends, so the flag can be set only when
    // the suspended frame is destroyed from outside.
    Guard guard{std::move(destroyed)};
    for (;;) {
        ++counter;
        co_await WaitFrame{};
    }
}

Routine waitSeconds(float seconds, std::int64_t& resumedAt, World& world) {
    co_await WaitSeconds{seconds};
    resumedAt = world.time().frameCount;
}

struct SecondsCase {
    float frameStep;
    float timeScale;
    float seconds;
    // Counts from the frame in which the routine starts, so 1 means the next frame.
    int framesUntilResume;
};

TEST(Routines, WaitSecondsResumesOnFirstFrameWhoseSummedTimeReachesTheWait) {
    // The count is the wait divided by the scaled step, rounded up: 0.1 / (1/64) is 6.4, which
    // gives 7, and at half time scale 0.5 / (1/128) gives 64. A wait of 0 still costs one frame.
    const SecondsCase cases[] = {
        {1.0f / 64, 1.0f, 0.1f, 7},  {1.0f / 64, 1.0f, 0.2f, 13}, {1.0f / 64, 1.0f, 0.3f, 20},
        {1.0f / 64, 1.0f, 0.5f, 32}, {1.0f / 64, 1.0f, 0.0f, 1},  {1.0f / 64, 0.5f, 0.5f, 64},
        {0.25f, 1.0f, 1.0f, 4},
    };
    for (const SecondsCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "step " << c.frameStep << " scale " << c.timeScale
                                          << " wait " << c.seconds);
        World world;
        world.setFrameStep(c.frameStep);
        world.setTimeScale(c.timeScale);
        // Starting at frame 3 instead of 0 shows that the wait is measured from the start of the
        // routine and not from that of the world.
        world.runFrames(3);
        std::int64_t resumedAt = -1;
        world.createObject("O")->addComponent<Owner>()->startRoutine(
            waitSeconds(c.seconds, resumedAt, world));
        // One frame short of the goal nothing may have happened yet; the single frame after it has
        // to be the one that resumes.
        world.runFrames(c.framesUntilResume - 1);
        EXPECT_EQ(resumedAt, -1);
        world.runFrame(c.frameStep);
        EXPECT_EQ(resumedAt, 3 + c.framesUntilResume);
    }
}

TEST(Routines, StartingRunsAtOnceUpToTheFirstWait) {
    World world;
    int counter = 0;
    auto* owner = world.createObject("O")->addComponent<Owner>();
    RoutineHandle handle = owner->startRoutine(countFrames(counter, nullptr));
    EXPECT_EQ(counter, 1);
    EXPECT_TRUE(handle.running());
    world.runFrames(2);
    // One count comes from the start itself and two from the frames.
    EXPECT_EQ(counter, 3);
}

TEST(Routines, StopWhenOwnerIsDeactivatedOrDestroyedButNotWhenDisabled) {
    World world;
    Object* o = world.createObject("O");
    auto* owner = o->addComponent<Owner>();
    int counter = 0;
    auto destroyed = std::make_shared<bool>(false);
    // The counter goes to 1 here and to 3 after two frames. It stays there once the object is
    // inactive, and the second routine adds its one immediate step, which makes 4.
    RoutineHandle handle = owner->startRoutine(countFrames(counter, destroyed));

    owner->setEnabled(false);
    world.runFrames(2);
    EXPECT_EQ(counter, 3) << "a disabled component's routines keep running";

    o->setActive(false);
    EXPECT_FALSE(handle.running());
    EXPECT_TRUE(*destroyed) << "locals are destroyed when the routine stops";
    o->setActive(true);
    world.runFrames(2);
    EXPECT_EQ(counter, 3) << "a stopped routine does not come back";

    auto destroyed2 = std::make_shared<bool>(false);
    owner->setEnabled(true);
    RoutineHandle second = owner->startRoutine(countFrames(counter, destroyed2));
    o->destroy();
    // Checked before another frame runs: destroy has to stop the routine and free its locals at
    // once, not at the end of a frame.
    EXPECT_FALSE(second.running());
    EXPECT_TRUE(*destroyed2);
    world.runFrames(2);
    EXPECT_EQ(counter, 4);

    // Starting on an inactive object does nothing.
    Object* inactive = world.createObject("Inactive");
    inactive->setActive(false);
    int never = 0;
    // The returned handle counts as false, and not even the part before the first wait runs, so
    // the counter stays 0.
    EXPECT_FALSE(inactive->addComponent<Owner>()->startRoutine(countFrames(never, nullptr)));
    EXPECT_EQ(never, 0);
}

Routine child(std::vector<std::string>& trace, World& world) {
    trace.push_back("child begins @" + std::to_string(world.time().frameCount));
    co_await WaitFrame{};
    trace.push_back("child ends @" + std::to_string(world.time().frameCount));
}

Routine parent(std::vector<std::string>& trace, World& world, bool& flag) {
    co_await child(trace, world);
    trace.push_back("parent after child @" + std::to_string(world.time().frameCount));
    co_await WaitUntil{[&] { return flag; }};
    trace.push_back("parent after condition @" + std::to_string(world.time().frameCount));
}

// The child ends in frame 1 and the parent goes on in that same frame, so nesting costs no extra
// frame. The condition fails through frame 3; the flag is set before frame 4, which is where the
// parent resumes.
TEST(Routines, NestedRoutinesAndConditionsResumeInOrder) {
    World world;
    auto* owner = world.createObject("O")->addComponent<Owner>();
    std::vector<std::string> trace;
    bool flag = false;
    RoutineHandle handle = owner->startRoutine(parent(trace, world, flag));
    world.runFrames(3);
    flag = true;
    world.runFrame(world.frameStep());
    EXPECT_EQ(trace,
              (std::vector<std::string>{"child begins @0", "child ends @1", "parent after child @1",
                                        "parent after condition @4"}));
    EXPECT_FALSE(handle.running());
}

Routine waitForOther(RoutineHandle other, bool& done) {
    co_await other;
    done = true;
}

// The wait moves the throw out of startRoutine and into a frame step, where the world has to catch
// it.
Routine failing() {
    co_await WaitFrame{};
    throw std::runtime_error("broken content");
}

TEST(Routines, WaitingOnAnotherRoutineAndErrorsStopOnlyTheFailingOne) {
    World world;
    LogCapture log;
    auto* owner = world.createObject("O")->addComponent<Owner>();
    RoutineHandle bad = owner->startRoutine(failing());
    bool done = false;
    // The waiting routine must be released although the other one ended by an error; otherwise
    // done would stay false for good.
    owner->startRoutine(waitForOther(bad, done));
    world.runFrames(3);
    EXPECT_FALSE(bad.running());
    EXPECT_TRUE(done);
    EXPECT_TRUE(log.contains("A routine of \"O\" stopped on an error: broken content"));
}

// A request as a frame-thread service completes it.
class FakeRequest : public Completion {
public:
    using Completion::fail;
    using Completion::finish;
};

Routine awaitRequest(const FakeRequest& request, std::int64_t& resumedAt, std::string& error,
                     World& world) {
    co_await request;
    resumedAt = world.time().frameCount;
    error = request.error();
}

// co_await on a request resumes on the first frame after it is done, and not at all while it
// runs; one that is already done does not suspend.
TEST(Routines, AwaitingARequestResumesOnceItIsDone) {
    struct Case {
        const char* name;
        int completeAfterFrames;  // 0: done before the routine starts
        bool fails;
    };
    for (const Case& c :
         {Case{"AlreadyDone", 0, false}, Case{"Succeeds", 3, false}, Case{"Fails", 2, true}}) {
        SCOPED_TRACE(c.name);
        World world;
        auto* owner = world.createObject("O")->addComponent<Owner>();
        FakeRequest request;
        const auto complete = [&] { c.fails ? request.fail("refused") : request.finish(); };
        if (c.completeAfterFrames == 0) {
            complete();
        }
        std::int64_t resumedAt = -1;
        std::string error = "unset";
        const std::int64_t startedAt = world.time().frameCount;
        owner->startRoutine(awaitRequest(request, resumedAt, error, world));
        if (c.completeAfterFrames == 0) {
            EXPECT_EQ(resumedAt, startedAt) << "no suspension";
            EXPECT_EQ(error, "");
            continue;
        }
        // For "Succeeds", three frames pass without a resume, then the request is completed, and
        // the routine wakes in frame 4, one after completion.
        world.runFrames(c.completeAfterFrames);
        EXPECT_EQ(resumedAt, -1) << "still running";
        complete();
        world.runFrames(1);
        EXPECT_EQ(resumedAt, startedAt + c.completeAfterFrames + 1);
        EXPECT_EQ(error, c.fails ? "refused" : "");
        EXPECT_EQ(request.succeeded(), !c.fails);
    }
}

TEST(Routines, DelayedCallRunsOnceAfterItsTime) {
    World world;
    auto* owner = world.createObject("O")->addComponent<Owner>();
    int calls = 0;
    owner->invokeAfter(0.5f, [&] { ++calls; });
    world.runFrames(31);
    EXPECT_EQ(calls, 0);
    // Far more time than the delay needs, so a call that repeated or came back would show as a
    // count above 1.
    world.runFrames(10);
    EXPECT_EQ(calls, 1);
}

TEST(Routines, RoutineThatDeactivatesItsOwnObjectStopsSafely) {
    World world;
    Object* o = world.createObject("O");
    auto* owner = o->addComponent<Owner>();
    // The object goes inactive while its own routine is executing, so the frame cannot be
    // destroyed on the spot. The step runs on to the next wait, which makes after 1, and the
    // second increment is never reached.
    auto selfStop = [](Object& object, int& after) -> Routine {
        co_await WaitFrame{};
        object.setActive(false);
        ++after;  // the current step finishes
        co_await WaitFrame{};
        ++after;
    };
    int after = 0;
    RoutineHandle h = owner->startRoutine(selfStop(*o, after));
    world.runFrames(3);
    EXPECT_EQ(after, 1);
    EXPECT_FALSE(h.running());
}

}  // namespace
}  // namespace pel::testing

namespace pel::testing {
namespace {

// A condition looks at state the routine owns (a shared request, say); that state must be
// released exactly once, whether or not the routine had to wait.
Routine waitOnShared(std::shared_ptr<bool> ready, int& resumed) {
    // The condition refers to the routine's own parameter, which lives in the coroutine frame, so
    // the frame must outlast the stored condition.
    co_await WaitUntil([&ready] { return *ready; });
    ++resumed;
    co_await WaitUntil([&ready] { return *ready; });
    ++resumed;
}

TEST(Routines, ConditionsSeeStateOwnedByTheRoutineAndReleaseItOnce) {
    World world;
    auto* owner = world.createObject("O")->addComponent<Owner>();
    auto ready = std::make_shared<bool>(false);
    int resumed = 0;
    owner->startRoutine(waitOnShared(ready, resumed));
    world.runFrames(2);
    EXPECT_EQ(resumed, 0);
    *ready = true;
    world.runFrame(world.frameStep());
    EXPECT_EQ(resumed, 2) << "the second condition already holds: no wait";
    // Only the test's pointer is left. A higher count would mean that the finished frame or a
    // condition still holds a copy.
    EXPECT_EQ(ready.use_count(), 1);
}

}  // namespace
}  // namespace pel::testing
