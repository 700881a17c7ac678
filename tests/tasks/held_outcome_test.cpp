#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/tasks/task.h"

namespace pel {
namespace {

using namespace std::chrono_literals;

int slowDouble(int value, const CancelToken&) {
    std::this_thread::sleep_for(30ms);
    return value * 2;
}

// A pool that holds outcomes until the frame loop hands them over, as headless runs do.
class HeldOutcomeTest : public ::testing::Test {
protected:
    void SetUp() override { pool.holdOutcomes(true); }
    TaskPool pool{2};
};

TEST_F(HeldOutcomeTest, OutcomesShowAtTheHandOverAfterTheirStartWhateverTheWorkersSpeed) {
    Task<int> quick = startTask(
        1, [](int value, const CancelToken&) { return value; }, pool);
    Task<int> slow = startTask(5, slowDouble, pool);
    Task<int> faulty = startTask(
        0, [](int, const CancelToken&) -> int { throw std::runtime_error("bad data"); }, pool);
    quick.wait();
    // Done on the worker, still running for its owner.
    EXPECT_EQ(quick.state(), TaskState::Running);
    EXPECT_EQ(quick.result(), nullptr);
    EXPECT_EQ(faulty.error(), "");

    pool.handOver();  // waits for the slow one too
    EXPECT_EQ(quick.state(), TaskState::Finished);
    ASSERT_NE(slow.result(), nullptr);
    EXPECT_EQ(*slow.result(), 10);
    EXPECT_EQ(faulty.state(), TaskState::Faulted);
    EXPECT_EQ(faulty.error(), "bad data");

    // Started after a hand-over: held until the next one.
    Task<int> later = startTask(2, slowDouble, pool);
    later.wait();
    EXPECT_FALSE(later.isDone());
    pool.handOver();
    EXPECT_TRUE(later.succeeded());
}

TEST_F(HeldOutcomeTest, CancellingAHeldOutcomeDropsItAsIfTheTaskWereRunning) {
    Task<int> task = startTask(3, slowDouble, pool);
    task.wait();
    EXPECT_TRUE(task.cancel());
    EXPECT_EQ(task.state(), TaskState::Cancelled);
    pool.handOver();
    EXPECT_EQ(task.state(), TaskState::Cancelled);
    EXPECT_EQ(task.result(), nullptr);
    EXPECT_EQ(task.error(), "cancelled");
    EXPECT_FALSE(task.cancel());

    // Once handed over a finished task is no longer cancelled.
    Task<int> kept = startTask(4, slowDouble, pool);
    pool.handOver();
    EXPECT_FALSE(kept.cancel());
    EXPECT_TRUE(kept.succeeded());
}

TEST_F(HeldOutcomeTest, WithoutHoldingOutcomesShowAsSoonAsTheyAreThere) {
    pool.holdOutcomes(false);
    Task<int> task = startTask(6, slowDouble, pool);
    task.wait();
    ASSERT_TRUE(task.succeeded());
    EXPECT_EQ(*task.result(), 12);
}

// A handle may outlive its pool: what the pool still held back shows once the pool is gone.
TEST(HeldOutcome, TasksOutlivingTheirPoolShowTheirOutcome) {
    auto pool = std::make_unique<TaskPool>(1);
    pool->holdOutcomes(true);
    Task<int> done = startTask(7, slowDouble, *pool);
    Task<int> abandoned = startTask(8, slowDouble, *pool);
    done.wait();
    EXPECT_EQ(done.state(), TaskState::Running);
    pool.reset();
    EXPECT_TRUE(done.succeeded());
    EXPECT_EQ(*done.result(), 14);
    EXPECT_TRUE(abandoned.isDone());
    EXPECT_FALSE(done.cancel());
}

}  // namespace
}  // namespace pel
