#pragma once

#include <string>
#include <utility>

#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/core/routine.h"
#include "engine/core/world.h"

namespace pel {

// The component on the kept scene object of a per-world service `Service`: it carries the
// service's routines, so they run (and stop) like any component's. Register it under the
// service's name so that the object reads as content names it.
template <class Service>
class KeptComponent final : public Component {};

// The kept scene object of a per-world service: a root named after the service, kept across
// scene loads, made by the service's first initialisation.
template <class Service>
class KeptInstance {
public:
    using Runner = KeptComponent<Service>;

    // Makes the object on the first call; false (and nothing made) on later calls.
    bool make(World& world, std::string objectName) {
        if (mMade) {
            return false;
        }
        mMade = true;
        mRunner = world.createKeptComponent<Runner>(std::move(objectName));
        return true;
    }
    // The object was made (it may have been destroyed since).
    bool made() const { return mMade; }
    // The component while its object lives.
    Runner* get() const { return mRunner.get(); }
    // Runs a routine on the kept object; an empty handle (the routine never runs) when the
    // object is gone or was never made.
    RoutineHandle start(Routine routine) const {
        Runner* runner = mRunner.get();
        return runner != nullptr ? runner->startRoutine(std::move(routine)) : RoutineHandle{};
    }

private:
    bool mMade = false;
    Ref<Runner> mRunner;
};

}  // namespace pel
