#include "engine/tasks/task.h"

#include <future>
#include <latch>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/component.h"
#include "engine/core/world.h"
#include "engine/crypto/scrambler.h"

namespace pel {
namespace {

int sum(std::vector<int> values, const CancelToken&) {
    return std::accumulate(values.begin(), values.end(), 0);
}

TEST(Task, FinishedTaskDeliversItsValue) {
    Task<int> task = startTask(std::vector<int>{1, 2, 3, 4}, sum);
    task.wait();
    EXPECT_TRUE(task.isDone());
    EXPECT_EQ(task.state(), TaskState::Finished);
    ASSERT_NE(task.result(), nullptr);
    EXPECT_EQ(*task.result(), 10);
    EXPECT_EQ(task.error(), "");
}

TEST(Task, ResultCanBeMovedOut) {
    auto task = startTask(std::size_t{1 << 20}, [](std::size_t size, const CancelToken&) {
        return std::vector<std::uint8_t>(size, 7);
    });
    task.wait();
    ASSERT_NE(task.result(), nullptr);
    std::vector<std::uint8_t> bytes = std::move(*task.result());
    EXPECT_EQ(bytes.size(), std::size_t{1 << 20});
}

struct FaultCase {
    const char* name;
    void (*raise)();
    const char* message;
};

class TaskFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(TaskFault, ExceptionBecomesTheFaultedState) {
    auto task = startTask(GetParam().raise, [](void (*raise)(), const CancelToken&) {
        raise();
        return 1;
    });
    task.wait();
    EXPECT_EQ(task.state(), TaskState::Faulted);
    EXPECT_TRUE(task.isDone());
    EXPECT_EQ(task.result(), nullptr);
    EXPECT_EQ(task.error(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, TaskFault,
    ::testing::Values(FaultCase{"RuntimeError",
                                [] { throw std::runtime_error("bundle is damaged"); },
                                "bundle is damaged"},
                      FaultCase{"BadAlloc", [] { throw std::bad_alloc(); }, "std::bad_alloc"},
                      FaultCase{"NotAnException", [] { throw 42; }, "unknown exception"}),
    [](const auto& test) { return std::string(test.param.name); });

// Work that runs until it is cancelled, reporting when it starts and when it ends.
struct Probe {
    std::promise<void> started;
    std::promise<void> ended;
};

Task<int> startUntilCancelled(Probe& probe, TaskPool& pool = TaskPool::shared()) {
    return startTask(
        &probe,
        [](Probe* p, const CancelToken& token) {
            p->started.set_value();
            while (!token.cancelled()) {
                std::this_thread::yield();
            }
            p->ended.set_value();
            return 42;  // a value the handle must never show
        },
        pool);
}

TEST(Task, CancelledTaskNeverDeliversAValue) {
    Probe probe;
    Task<int> task = startUntilCancelled(probe);
    probe.started.get_future().wait();
    EXPECT_EQ(task.state(), TaskState::Running);
    EXPECT_FALSE(task.isDone());

    EXPECT_TRUE(task.cancel());
    EXPECT_EQ(task.state(), TaskState::Cancelled);  // at once, not when the work notices
    EXPECT_EQ(task.result(), nullptr);
    EXPECT_EQ(task.error(), "cancelled");

    probe.ended.get_future().wait();
    task.wait();
    EXPECT_EQ(task.state(), TaskState::Cancelled);
    EXPECT_EQ(task.result(), nullptr);
    EXPECT_FALSE(task.cancel());
}

TEST(Task, CancelAfterFinishingKeepsTheValue) {
    Task<int> task = startTask(std::vector<int>{5}, sum);
    task.wait();
    EXPECT_FALSE(task.cancel());
    EXPECT_EQ(task.state(), TaskState::Finished);
    ASSERT_NE(task.result(), nullptr);
    EXPECT_EQ(*task.result(), 5);
}

TEST(Task, QueuedTaskCancelledBeforeItRunsNeverRuns) {
    TaskPool pool(1);
    std::latch release(1);
    auto blocker = startTask(
        &release,
        [](std::latch* l, const CancelToken&) {
            l->wait();
            return 0;
        },
        pool);
    bool ran = false;
    auto queued = startTask(
        &ran,
        [](bool* flag, const CancelToken&) {
            *flag = true;
            return 0;
        },
        pool);
    EXPECT_TRUE(queued.cancel());
    release.count_down();
    // One worker runs jobs in order: once a later job is done, the cancelled one was seen.
    auto later = startTask(std::vector<int>{1}, sum, pool);
    later.wait();
    EXPECT_FALSE(ran);
    EXPECT_EQ(queued.state(), TaskState::Cancelled);
    EXPECT_EQ(blocker.state(), TaskState::Finished);
}

TEST(Task, OwnsACopyOfItsInput) {
    std::vector<int> values{1, 2, 3};
    std::latch mayRun(1);
    auto task = startTask(values, [&mayRun](std::vector<int> copy, const CancelToken& token) {
        mayRun.wait();
        return sum(std::move(copy), token);
    });
    values.assign(100, 1000);  // the caller's buffer changes while the task waits
    mayRun.count_down();
    task.wait();
    ASSERT_NE(task.result(), nullptr);
    EXPECT_EQ(*task.result(), 6);
}

TEST(Task, MovedInputIsHandedOverWithoutACopy) {
    std::vector<std::uint8_t> bytes(4096, 1);
    const std::uint8_t* buffer = bytes.data();
    auto task = startTask(std::move(bytes), [](std::vector<std::uint8_t> mine, const CancelToken&) {
        return mine.data();
    });
    task.wait();
    ASSERT_NE(task.result(), nullptr);
    EXPECT_EQ(*task.result(), buffer);
}

TEST(Task, InputIsReleasedWhenTheWorkEndsEvenWhileTheHandleLives) {
    auto input = std::make_shared<int>(3);
    std::weak_ptr<int> watch = input;
    auto task = startTask(std::move(input),
                          [](std::shared_ptr<int> value, const CancelToken&) { return *value; });
    task.wait();
    EXPECT_EQ(*task.result(), 3);
    EXPECT_TRUE(watch.expired());
}

TEST(Task, DroppingTheHandleCancelsAndDoesNotBlock) {
    Probe probe;
    {
        Task<int> task = startUntilCancelled(probe);
        probe.started.get_future().wait();
    }  // would hang here if destruction waited for the work without cancelling it
    probe.ended.get_future().wait();
}

TEST(Task, AssigningOverAHandleCancelsItsTask) {
    Probe probe;
    Task<int> task = startUntilCancelled(probe);
    probe.started.get_future().wait();
    task = startTask(std::vector<int>{2, 2}, sum);
    probe.ended.get_future().wait();
    task.wait();
    EXPECT_EQ(*task.result(), 4);
}

TEST(Task, StoppingThePoolAbandonsQueuedTasks) {
    auto pool = std::make_unique<TaskPool>(1);
    Probe probe;
    Task<int> running = startUntilCancelled(probe, *pool);
    probe.started.get_future().wait();
    auto queued = startTask(std::vector<int>{1}, sum, *pool);

    std::thread stopper([&] { pool.reset(); });  // waits for the running task
    queued.wait();
    EXPECT_EQ(queued.state(), TaskState::Faulted);
    EXPECT_NE(queued.error().find("stopped"), std::string::npos);
    running.cancel();
    stopper.join();
    probe.ended.get_future().wait();
}

TEST(Task, ManyTasksRunSideBySide) {
    std::vector<Task<int>> tasks;
    for (int n = 0; n < 64; ++n) {
        std::vector<int> values(static_cast<std::size_t>(n));
        std::iota(values.begin(), values.end(), 1);
        tasks.push_back(startTask(std::move(values), sum));
    }
    for (int n = 0; n < 64; ++n) {
        tasks[n].wait();
        ASSERT_NE(tasks[n].result(), nullptr);
        EXPECT_EQ(*tasks[n].result(), n * (n + 1) / 2);
    }
}

// De-scrambling on a worker gives exactly the bytes of the synchronous form.
TEST(Task, ScrambleOnAWorkerMatchesTheSynchronousForm) {
    std::vector<std::uint8_t> data(100000);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(i ^ (i >> 9));
    }
    auto task = startTask(data, [](std::vector<std::uint8_t> bytes, const CancelToken&) {
        crypto::scrambleInPlace(bytes, crypto::kContentKey);
        return bytes;
    });
    task.wait();
    ASSERT_NE(task.result(), nullptr);
    EXPECT_EQ(*task.result(), crypto::scramble(data, crypto::kContentKey));
}

TEST(TaskPool, ReportsWorkUntilItIsDone) {
    TaskPool pool(2);
    EXPECT_FALSE(pool.busy());
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    auto task = startTask(
        0,
        [gate](int&&, const CancelToken&) {
            gate.wait();
            return 1;
        },
        pool);
    EXPECT_TRUE(pool.busy());
    pool.waitUntilIdle(std::chrono::milliseconds(10));
    EXPECT_TRUE(pool.busy()) << "still held";
    release.set_value();
    pool.waitUntilIdle(std::chrono::seconds(30));
    EXPECT_FALSE(pool.busy());
    EXPECT_EQ(task.state(), TaskState::Finished);
}

struct Waiter : Component {};

Routine awaitTask(Task<int>& task, int& seen) {
    co_await task;
    seen = task.succeeded() ? *task.result() : -1;
}

// A routine waits on a worker task as on any request: it stays suspended while the worker is
// held and resumes in a frame after the task finished.
TEST(TaskAwait, RoutineResumesAfterTheTaskFinished) {
    World world;
    auto* owner = world.createObject("O")->addComponent<Waiter>();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    Task<int> task = startTask(20, [released](int&& x, const CancelToken&) {
        released.wait();
        return x + 22;
    });
    int seen = 0;
    owner->startRoutine(awaitTask(task, seen));
    world.runFrames(3);
    EXPECT_EQ(seen, 0);
    release.set_value();
    task.wait();
    world.runFrames(1);
    EXPECT_EQ(seen, 42);
}

}  // namespace
}  // namespace pel
