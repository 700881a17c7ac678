#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "engine/core/routine.h"
#include "engine/tasks/task_pool.h"

// Work that runs on a worker thread and is polled from the main thread. A task owns its
// input (moved in when it starts) and touches nothing else; its value is handed over only
// when it finished, never when it was cancelled.
namespace pel {

enum class TaskState { Running, Finished, Faulted, Cancelled };

// Handed to the work function; long work checks it now and then and returns early.
class CancelToken {
public:
    explicit CancelToken(const std::atomic<bool>& flag) : mFlag(&flag) {}
    bool cancelled() const { return mFlag->load(std::memory_order_relaxed); }

private:
    const std::atomic<bool>* mFlag;
};

namespace detail {

// State shared by a task's handle and the worker that runs it.
template <class T>
class TaskCore {
public:
    // Main-thread view: an outcome its pool holds back reads as still running.
    TaskState state() const {
        if (mWithdrawn) {
            return TaskState::Cancelled;
        }
        switch (mPhase.load(std::memory_order_acquire)) {
            case kFinished:
                return handedOver() ? TaskState::Finished : TaskState::Running;
            case kFaulted:
                return handedOver() ? TaskState::Faulted : TaskState::Running;
            case kCancelled:
                return TaskState::Cancelled;
            default:
                return TaskState::Running;
        }
    }
    T* value() { return state() == TaskState::Finished ? &*mValue : nullptr; }
    const std::string& error() const {
        static const std::string kNone;
        static const std::string kCancelledText = "cancelled";
        switch (state()) {
            case TaskState::Faulted:
                return mError;
            case TaskState::Cancelled:
                return kCancelledText;
            default:
                return kNone;
        }
    }
    bool cancel() {
        mCancelRequested.store(true, std::memory_order_relaxed);
        if (settle(kCancelled, [] {})) {
            return true;
        }
        // An outcome not yet handed over is dropped: the owner saw a running task.
        if (state() == TaskState::Running) {
            mWithdrawn = true;
            return true;
        }
        return false;
    }
    // Main thread, once when started: the pool that decides when the outcome shows.
    void handOverBy(const TaskPool& pool, std::uint64_t ticket) {
        mGate = pool.handOverGate();
        mTicket = ticket;
    }
    void wait() const {
        for (int phase = mPhase.load(std::memory_order_acquire);
             phase == kRunning || phase == kCompleting;
             phase = mPhase.load(std::memory_order_acquire)) {
            mPhase.wait(phase, std::memory_order_acquire);
        }
    }

protected:
    // Worker side: only the first outcome counts.
    void finish(T&& value) {
        settle(kFinished, [&] { mValue.emplace(std::move(value)); });
    }
    void fault(std::string message) {
        settle(kFaulted, [&] { mError = std::move(message); });
    }
    const std::atomic<bool>& cancelFlag() const { return mCancelRequested; }

private:
    enum Phase : int { kRunning, kCompleting, kFinished, kFaulted, kCancelled };

    // Claims the task for one outcome, stores its data, then publishes the outcome.
    template <class Store>
    bool settle(Phase outcome, Store store) {
        int expected = kRunning;
        if (!mPhase.compare_exchange_strong(expected, kCompleting, std::memory_order_acq_rel)) {
            return false;
        }
        store();
        mPhase.store(outcome, std::memory_order_release);
        mPhase.notify_all();
        return true;
    }

    bool handedOver() const { return mGate == nullptr || mGate->handedOver(mTicket); }

    std::atomic<int> mPhase{kRunning};
    std::shared_ptr<const HandOverGate> mGate;
    std::uint64_t mTicket = 0;
    bool mWithdrawn = false;
    std::atomic<bool> mCancelRequested{false};
    std::optional<T> mValue;
    std::string mError;
};

template <class T, class Work, class Input>
class TaskJobOf final : public TaskCore<T>, public TaskJob {
public:
    TaskJobOf(Work work, Input input) : mWork(std::move(work)), mInput(std::move(input)) {}

    void run() override {
        if (!this->cancelFlag().load(std::memory_order_relaxed)) {
            try {
                this->finish(std::invoke(std::move(*mWork), std::move(*mInput),
                                         CancelToken(this->cancelFlag())));
            } catch (const std::exception& e) {
                this->fault(e.what());
            } catch (...) {
                this->fault("unknown exception");
            }
        }
        // Frees the input at once, even while the handle lives on.
        mWork.reset();
        mInput.reset();
    }
    void abandon() override {
        this->fault("the task pool stopped before the task ran");
        mWork.reset();
        mInput.reset();
    }

private:
    std::optional<Work> mWork;
    std::optional<Input> mInput;
};

}  // namespace detail

// The main thread's handle on a task. Destroying it (or assigning over it) cancels the
// task and detaches: it never blocks; the worker drops the work as soon as the work
// function returns. Routines co_await it.
template <class T>
class Task : public Awaitable<Task<T>> {
public:
    explicit Task(std::shared_ptr<detail::TaskCore<T>> core) : mCore(std::move(core)) {}
    ~Task() { release(); }
    Task(Task&& other) noexcept = default;
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            release();
            mCore = std::move(other.mCore);
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;

    TaskState state() const { return mCore->state(); }
    bool isDone() const { return state() != TaskState::Running; }
    bool succeeded() const { return state() == TaskState::Finished; }
    // The value of a finished task (take it with std::move(*task.result())); null in any
    // other state.
    T* result() { return mCore->value(); }
    // The fault's message, "cancelled", or empty while running and when finished.
    const std::string& error() const { return mCore->error(); }
    // Asks the work to stop; the task reads as cancelled at once unless it had already
    // ended. Returns whether this call cancelled it.
    bool cancel() { return mCore->cancel(); }
    // Blocks until the task has ended (for tools and tests; the frame loop polls instead).
    // A pool that holds outcomes shows it only after its next hand-over.
    void wait() const { mCore->wait(); }

private:
    void release() {
        if (mCore) {
            mCore->cancel();
            mCore.reset();
        }
    }

    std::shared_ptr<detail::TaskCore<T>> mCore;
};

// Starts `work(std::move(input), const CancelToken&)` on `pool`. The input is taken by
// value: pass std::move(x) to hand a buffer over without copying. Exceptions thrown by
// the work make the task faulted with their message.
template <class Input, class Work>
auto startTask(Input input, Work work, TaskPool& pool = TaskPool::shared()) {
    using Value = std::invoke_result_t<std::decay_t<Work>&&, Input&&, const CancelToken&>;
    static_assert(!std::is_void_v<Value> && !std::is_reference_v<Value>,
                  "a task yields a value of its own");
    using Job = detail::TaskJobOf<Value, std::decay_t<Work>, Input>;
    auto job = std::make_shared<Job>(std::move(work), std::move(input));
    job->handOverBy(pool, pool.submit(job));
    return Task<Value>(std::move(job));
}

}  // namespace pel
