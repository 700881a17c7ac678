#include "engine/tasks/task_pool.h"

#include <algorithm>
#include <limits>

namespace pel {

TaskPool::TaskPool(unsigned threads) {
    threads = std::max(threads, 1u);
    mThreads.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) {
        mThreads.emplace_back([this] { work(); });
    }
}

TaskPool::~TaskPool() {
    std::deque<std::shared_ptr<detail::TaskJob>> left;
    {
        std::lock_guard lock(mMutex);
        mStopping = true;
        left.swap(mQueue);
    }
    mWake.notify_all();
    for (const auto& job : left) {
        job->abandon();
    }
    for (std::thread& thread : mThreads) {
        thread.join();
    }
    // Nothing is held back once the pool is gone.
    mGate->lastHandedOver.store(std::numeric_limits<std::uint64_t>::max(),
                                std::memory_order_relaxed);
}

std::uint64_t TaskPool::submit(std::shared_ptr<detail::TaskJob> job) {
    bool accepted = false;
    std::uint64_t ticket = 0;
    {
        std::lock_guard lock(mMutex);
        ticket = ++mTickets;
        accepted = !mStopping;
        if (accepted) {
            mQueue.push_back(job);
        }
    }
    if (!accepted) {
        job->abandon();
        return ticket;
    }
    mWake.notify_one();
    return ticket;
}

void TaskPool::work() {
    while (true) {
        std::shared_ptr<detail::TaskJob> job;
        {
            std::unique_lock lock(mMutex);
            mWake.wait(lock, [this] { return mStopping || !mQueue.empty(); });
            if (mQueue.empty()) {
                return;
            }
            job = std::move(mQueue.front());
            mQueue.pop_front();
            ++mRunning;
        }
        job->run();
        job.reset();
        {
            std::lock_guard lock(mMutex);
            --mRunning;
        }
        mIdle.notify_all();
    }
}

bool TaskPool::busy() const {
    std::lock_guard lock(mMutex);
    return mRunning > 0 || !mQueue.empty();
}

void TaskPool::waitUntilIdle(std::chrono::milliseconds maxWait) const {
    std::unique_lock lock(mMutex);
    mIdle.wait_for(lock, maxWait, [this] { return mRunning == 0 && mQueue.empty(); });
}

void TaskPool::holdOutcomes(bool hold) {
    mGate->holding.store(hold, std::memory_order_relaxed);
}

void TaskPool::handOver() {
    std::unique_lock lock(mMutex);
    mIdle.wait(lock, [this] { return mRunning == 0 && mQueue.empty(); });
    mGate->lastHandedOver.store(mTickets, std::memory_order_relaxed);
}

TaskPool& TaskPool::shared() {
    static TaskPool pool(std::clamp(std::thread::hardware_concurrency(), 3u, 9u) - 1);
    return pool;
}

}  // namespace pel
