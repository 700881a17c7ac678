#include "engine/core/routine.h"

#include <exception>
#include <string>

#include "engine/core/component.h"
#include "engine/core/log.h"
#include "engine/core/object.h"
#include "engine/core/routine_state.h"
#include "engine/core/world.h"

namespace pel {

// ---- Routine ----

Routine& Routine::operator=(Routine&& other) noexcept {
    if (this != &other) {
        if (mHandle) {
            mHandle.destroy();
        }
        mHandle = std::exchange(other.mHandle, {});
    }
    return *this;
}

Routine::~Routine() {
    if (mHandle) {
        mHandle.destroy();
    }
}

std::coroutine_handle<> Routine::await_suspend(Handle parent) noexcept {
    RoutineState* state = parent.promise().state;
    mHandle.promise().state = state;
    mHandle.promise().continuation = parent;
    state->leaf = mHandle;
    return mHandle;
}

std::coroutine_handle<> Routine::promise_type::FinalAwaiter::await_suspend(Handle self) noexcept {
    promise_type& promise = self.promise();
    if (promise.continuation && !promise.state->stopRequested) {
        promise.state->leaf = promise.continuation;
        return promise.continuation;
    }
    return std::noop_coroutine();
}

void Routine::promise_type::unhandled_exception() {
    // Named by the object that runs it: the error alone (std::bad_alloc) says nothing of where.
    const std::string owner = state != nullptr && state->owner != nullptr
                                  ? " of \"" + state->owner->object().name() + "\""
                                  : std::string();
    try {
        throw;
    } catch (const std::exception& e) {
        log::error("A routine{} stopped on an error: {}", owner, e.what());
    } catch (...) {
        log::error("A routine{} stopped on an unknown error", owner);
    }
    if (state != nullptr) {
        state->stopRequested = true;
    }
}

// ---- waits ----

namespace {

RoutineState& suspendOn(Routine::Handle handle, RoutineWait wait) {
    RoutineState& state = *handle.promise().state;
    state.leaf = handle;
    state.wait = wait;
    state.waitFrame = state.world->time().frameCount;
    return state;
}

}  // namespace

void WaitFrame::await_suspend(Routine::Handle handle) {
    suspendOn(handle, RoutineWait::Frame);
}

void WaitSeconds::await_suspend(Routine::Handle handle) {
    RoutineState& state = suspendOn(handle, RoutineWait::Seconds);
    state.waitUntilTime = state.world->time().time + seconds;
}

void WaitSecondsRealtime::await_suspend(Routine::Handle handle) {
    RoutineState& state = suspendOn(handle, RoutineWait::Realtime);
    state.waitUntilTime = state.world->time().unscaledTime + seconds;
}

void WaitEndOfFrame::await_suspend(Routine::Handle handle) {
    RoutineState& state = suspendOn(handle, RoutineWait::EndOfFrame);
    state.waitPass = state.world->routines().endOfFramePass();
}

void detail::suspendUntil(Routine::Handle handle, std::function<bool()> condition) {
    RoutineState& state = suspendOn(handle, RoutineWait::Until);
    state.condition = std::move(condition);
}

void WaitUntil::await_suspend(Routine::Handle handle) {
    detail::suspendUntil(handle, condition);
}

bool RoutineHandle::running() const {
    auto state = mState.lock();
    return state && state->running();
}

void RoutineHandle::await_suspend(Routine::Handle handle) {
    detail::suspendUntil(handle, [other = mState] {
        auto s = other.lock();
        return !s || !s->running();
    });
}

// ---- state and scheduler ----

RoutineState::~RoutineState() {
    if (root) {
        root.destroy();
    }
}

void RoutineState::resume() {
    if (finished) {
        return;
    }
    wait = RoutineWait::None;
    condition = nullptr;
    executing = true;
    leaf.resume();
    executing = false;
    if (root.done() || stopRequested) {
        end();
    }
}

void RoutineState::stop() {
    stopRequested = true;
    if (!executing) {
        end();
    }
}

void RoutineState::end() {
    if (finished) {
        return;
    }
    finished = true;
    wait = RoutineWait::None;
    condition = nullptr;
    // Destroying the frame runs the destructors of the routine's locals.
    Routine::Handle frame = std::exchange(root, {});
    if (frame) {
        frame.destroy();
    }
}

std::shared_ptr<RoutineState> RoutineScheduler::start(Component& owner, Routine routine) {
    Routine::Handle handle = routine.release();
    if (!handle) {
        return nullptr;
    }
    auto state = std::make_shared<RoutineState>();
    state->world = &mWorld;
    state->owner = &owner;
    state->root = handle;
    state->leaf = handle;
    handle.promise().state = state.get();
    mStates.push_back(state);
    return state;
}

void RoutineScheduler::resumeFrameWaits() {
    const Time& time = mWorld.time();
    std::size_t count = mStates.size();
    for (std::size_t i = 0; i < count; ++i) {
        std::shared_ptr<RoutineState> state = mStates[i].lock();
        if (!state || state->finished || state->waitFrame >= time.frameCount) {
            continue;
        }
        bool ready = false;
        switch (state->wait) {
            case RoutineWait::Frame:
                ready = true;
                break;
            case RoutineWait::Seconds:
                ready = time.time >= state->waitUntilTime;
                break;
            case RoutineWait::Realtime:
                ready = time.unscaledTime >= state->waitUntilTime;
                break;
            case RoutineWait::Until:
                ready = state->condition && state->condition();
                break;
            case RoutineWait::None:
            case RoutineWait::EndOfFrame:
                break;
        }
        if (ready && !state->finished) {
            state->resume();
        }
    }
    compact();
}

void RoutineScheduler::resumeEndOfFrame() {
    std::uint64_t pass = mEndOfFramePass++;
    std::size_t count = mStates.size();
    for (std::size_t i = 0; i < count; ++i) {
        std::shared_ptr<RoutineState> state = mStates[i].lock();
        if (state && !state->finished && state->wait == RoutineWait::EndOfFrame &&
            state->waitPass <= pass) {
            state->resume();
        }
    }
    compact();
}

void RoutineScheduler::compact() {
    std::erase_if(mStates, [](const std::weak_ptr<RoutineState>& w) {
        auto s = w.lock();
        return !s || s->finished;
    });
}

}  // namespace pel
