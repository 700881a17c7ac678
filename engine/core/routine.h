#pragma once

#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

// Step routines: work that spans frames, written as C++20 coroutines.
//
//   Routine Component::ProgressFade() {
//       co_await WaitSeconds{0.5f};
//       co_await WaitFrame{};
//       co_await ProgressOther();          // runs the nested routine to its end
//       co_await WaitUntil{[&] { return request.isDone(); }};
//   }
//   startRoutine(ProgressFade());
namespace pel {

class Component;
class World;
struct RoutineState;

class [[nodiscard]] Routine {
public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    struct promise_type {
        RoutineState* state = nullptr;
        std::coroutine_handle<> continuation;

        Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        struct FinalAwaiter {
            bool await_ready() noexcept { return false; }
            std::coroutine_handle<> await_suspend(Handle self) noexcept;
            void await_resume() noexcept {}
        };
        FinalAwaiter final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception();
    };

    Routine() = default;
    Routine(Routine&& other) noexcept : mHandle(std::exchange(other.mHandle, {})) {}
    Routine& operator=(Routine&& other) noexcept;
    ~Routine();

    // Awaiting a routine runs it at once, inside the awaiting one, until it ends.
    bool await_ready() const noexcept { return !mHandle || mHandle.done(); }
    std::coroutine_handle<> await_suspend(Handle parent) noexcept;
    void await_resume() const noexcept {}

    Handle release() { return std::exchange(mHandle, {}); }

private:
    explicit Routine(Handle handle) : mHandle(handle) {}
    Handle mHandle;
};

// Resumes in the next frame, after the per-frame steps.
struct WaitFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle handle);
    void await_resume() const noexcept {}
};

// Resumes on the first frame where the scaled frame times since the wait add up to `seconds`.
struct WaitSeconds {
    float seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle handle);
    void await_resume() const noexcept {}
};

// The same on unscaled time.
struct WaitSecondsRealtime {
    float seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle handle);
    void await_resume() const noexcept {}
};

// Resumes after rendering, at the end of the current frame.
struct WaitEndOfFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle handle);
    void await_resume() const noexcept {}
};

// Checked at once, then once per frame after the per-frame steps until it holds.
// Serves requests, tasks and other routines: WaitUntil([&request] { return request.isDone(); }).
// The condition must capture by reference: g++ 12 destroys an owning closure that is a
// temporary of a co_await twice, so owning captures are refused at compile time.
class WaitUntil {
public:
    template <class Condition>
    explicit WaitUntil(Condition test) : condition(std::move(test)) {
        static_assert(std::is_trivially_destructible_v<Condition>,
                      "capture by reference in a WaitUntil condition");
    }
    std::function<bool()> condition;
    bool await_ready() const { return condition(); }
    void await_suspend(Routine::Handle handle);
    void await_resume() const noexcept {}
};

// A started routine, as its owner sees it; reads as not running once it ended or stopped.
class RoutineHandle {
public:
    RoutineHandle() = default;
    explicit RoutineHandle(std::weak_ptr<RoutineState> state) : mState(std::move(state)) {}
    bool running() const;
    explicit operator bool() const { return running(); }
    const std::weak_ptr<RoutineState>& state() const { return mState; }

    // Awaiting a handle waits until that routine has ended.
    bool await_ready() const { return !running(); }
    void await_suspend(Routine::Handle handle);
    void await_resume() const noexcept {}

private:
    std::weak_ptr<RoutineState> mState;
};

}  // namespace pel
