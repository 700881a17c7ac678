#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace pel {

namespace detail {

// A unit of work as the pool sees it.
class TaskJob {
public:
    virtual ~TaskJob() = default;
    virtual void run() = 0;
    // The pool stops before the job ran.
    virtual void abandon() = 0;
};

// Which outcomes their owners may see. Shared by a pool and its tasks, so that a task handle
// may outlive the pool that ran it.
class HandOverGate {
public:
    bool handedOver(std::uint64_t ticket) const {
        return !holding.load(std::memory_order_relaxed) ||
               ticket <= lastHandedOver.load(std::memory_order_relaxed);
    }

    std::atomic<bool> holding{false};
    std::atomic<std::uint64_t> lastHandedOver{0};
};

}  // namespace detail

// A few worker threads that run tasks in the order they were started.
class TaskPool {
public:
    explicit TaskPool(unsigned threads);
    // Jobs that have not started are abandoned (they read as faulted); running ones are
    // waited for, so work functions must end in bounded time once cancelled.
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    // Returns the job's ticket for the hand-over gate.
    std::uint64_t submit(std::shared_ptr<detail::TaskJob> job);
    // Jobs queued or running.
    bool busy() const;
    // Blocks until no job is queued or running, or `maxWait` has passed (headless frame
    // loops use it so that simulated time does not run ahead of the work).
    void waitUntilIdle(std::chrono::milliseconds maxWait) const;

    // Headless runs on a simulated clock: while holding, outcomes reach their tasks' owners
    // only at handOver(), which the frame loop calls once per frame, so a task started in one
    // frame is seen done in the next whatever the workers' speed. Main thread only.
    void holdOutcomes(bool hold);
    // Waits for every job submitted so far (they must end in bounded time) and releases
    // their outcomes.
    void handOver();
    std::shared_ptr<const detail::HandOverGate> handOverGate() const { return mGate; }

    // The process-wide pool: one thread per core less one, between 2 and 8.
    static TaskPool& shared();

private:
    void work();

    mutable std::mutex mMutex;
    std::condition_variable mWake;
    mutable std::condition_variable mIdle;
    int mRunning = 0;
    std::deque<std::shared_ptr<detail::TaskJob>> mQueue;
    bool mStopping = false;
    std::uint64_t mTickets = 0;
    std::shared_ptr<detail::HandOverGate> mGate = std::make_shared<detail::HandOverGate>();
    std::vector<std::thread> mThreads;
};

}  // namespace pel
