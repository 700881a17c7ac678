#pragma once

#include <concepts>
#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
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

namespace detail {
// Suspends the routine until `condition` holds, checked once per frame like WaitUntil.
void suspendUntil(Routine::Handle handle, std::function<bool()> condition);
}  // namespace detail

// The one shape of work that completes on a later frame (web requests, bundle and asset
// loads, worker tasks): isDone(), and once done succeeded() and error() (empty on success).
template <class T>
concept Request = requires(const T& request) {
    { request.isDone() } -> std::convertible_to<bool>;
    { request.succeeded() } -> std::convertible_to<bool>;
    { request.error() } -> std::convertible_to<std::string_view>;
};

// Lets a routine wait on a request directly: `co_await request;` (or `co_await *pointer;`)
// resumes on the first frame where it is done. The request must outlive the wait. The wait
// goes through a small awaiter that points at the request, because g++ 12 copies a const
// request that is awaited itself and would then watch the copy.
template <class Self>
class Awaitable {
public:
    class Awaiter {
    public:
        explicit Awaiter(const Self& request) : mRequest(&request) {}
        bool await_ready() const { return mRequest->isDone(); }
        void await_suspend(Routine::Handle handle) const {
            detail::suspendUntil(handle, [request = mRequest] { return request->isDone(); });
        }
        void await_resume() const noexcept {}

    private:
        const Self* mRequest;
    };

    Awaiter operator co_await() const { return Awaiter(static_cast<const Self&>(*this)); }
};

// The done-and-error state of a request that a frame-thread service completes once.
class Completion : public Awaitable<Completion> {
public:
    // A request is watched where it is: a copy would never complete.
    Completion() = default;
    Completion(const Completion&) = delete;
    Completion& operator=(const Completion&) = delete;
    bool isDone() const { return mDone; }
    bool succeeded() const { return mDone && mError.empty(); }
    // Why it failed, once done; empty on success.
    const std::string& error() const { return mError; }

protected:
    void finish() { mDone = true; }
    void fail(std::string error) {
        mDone = true;
        mError = error.empty() ? std::string("failed") : std::move(error);
    }

private:
    bool mDone = false;
    std::string mError;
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
