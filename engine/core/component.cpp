#include "engine/core/component.h"

#include "engine/core/component_registry.h"
#include "engine/core/object.h"
#include "engine/core/world.h"

namespace pel {

Component::~Component() = default;

Transform& Component::transform() const {
    return mObject->transform();
}

World& Component::world() const {
    return mObject->world();
}

std::string_view Component::typeName() const {
    return mType != nullptr ? std::string_view(mType->name) : std::string_view("(unregistered)");
}

void Component::setEnabled(bool enabled) {
    if (mEnabled == enabled || mDestroyed) {
        return;
    }
    mEnabled = enabled;
    if (!mCreated || !mObject->activeInHierarchy()) {
        return;
    }
    if (enabled) {
        mEnabledHookCalled = true;
        onEnable();
        world().queueStart(*this);
    } else if (mEnabledHookCalled) {
        mEnabledHookCalled = false;
        onDisable();
    }
}

bool Component::isActiveAndEnabled() const {
    return mEnabled && !mDestroyed && mObject->activeInHierarchy();
}

void Component::destroy() {
    world().destroy(*this);
}

RoutineHandle Component::startRoutine(Routine routine) {
    if (mDestroyed || !mObject->activeInHierarchy()) {
        // Routines run only on active objects; the routine is dropped unstarted.
        return {};
    }
    std::erase_if(mRoutines, [](const auto& s) { return s->finished; });
    std::shared_ptr<RoutineState> state = world().routines().start(*this, std::move(routine));
    if (!state) {
        return {};
    }
    mRoutines.push_back(state);
    RoutineHandle handle(state);
    state->resume();
    return handle;
}

void Component::stopRoutine(const RoutineHandle& handle) {
    if (auto state = handle.state().lock(); state && state->owner == this) {
        state->stop();
    }
}

void Component::stopAllRoutines() {
    // Stopping may run destructors of routine locals: iterate a copy.
    std::vector<std::shared_ptr<RoutineState>> list = mRoutines;
    for (const auto& s : list) {
        s->stop();
    }
    std::erase_if(mRoutines, [](const auto& s) { return s->finished; });
}

namespace {

Routine callAfter(float seconds, std::function<void()> call) {
    co_await WaitSeconds{seconds};
    call();
}

}  // namespace

RoutineHandle Component::invokeAfter(float seconds, std::function<void()> call) {
    return startRoutine(callAfter(seconds, std::move(call)));
}

}  // namespace pel
