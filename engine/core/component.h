#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/core/handle.h"
#include "engine/core/routine.h"
#include "engine/core/type_slot.h"

namespace pel {

class Object;
class Transform;
class World;
class Component;
struct ComponentType;

// What lookups know of one most-derived component class: whether it is (or derives from) each
// class asked for. The first question per pair is answered by a dynamic_cast and kept, so a
// lookup costs a load and a compare after that. Answers may be written from several threads;
// they are always the same.
class ComponentClass {
public:
    template <class T>
    static const ComponentClass& of() {
        static const ComponentClass instance;
        return instance;
    }

    // `component`, an object of this class, is a T.
    template <class T>
    bool is(const Component* component) const;

private:
    ComponentClass() = default;

    enum : std::uint8_t { kUnknown, kIs, kIsNot };
    // Classes asked for beyond these are answered by a dynamic_cast each time.
    static constexpr std::size_t kSlots = 256;
    mutable std::array<std::atomic<std::uint8_t>, kSlots> mAnswers{};
};

// Which frame phases a component type takes part in, found from the hooks it overrides.
enum Phase : std::uint8_t {
    kPhaseUpdate = 1,
    kPhaseLateUpdate = 2,
    kPhaseFixedUpdate = 4,
};

// Behaviour attached to an object. The engine calls the hooks:
//   onCreate   once, when the object is first active in hierarchy (fields already set)
//   onEnable / onDisable   as the component's enabled flag and its object's activity change
//   onStart    once, before the first per-frame step (the frame after it was added)
//   onUpdate, onLateUpdate, onFixedUpdate   per frame, late, per fixed step
//   onDestroy  when it is destroyed, if onCreate ran
// A type that must step before (or after) others in every frame declares
//   static constexpr int kExecutionOrder = -10;   (lower runs first; default 0)
class Component {
public:
    virtual ~Component();
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    virtual void onCreate() {}
    virtual void onEnable() {}
    virtual void onDisable() {}
    virtual void onStart() {}
    virtual void onUpdate() {}
    virtual void onLateUpdate() {}
    virtual void onFixedUpdate() {}
    virtual void onDestroy() {}

    Object& object() const { return *mObject; }
    Transform& transform() const;
    World& world() const;

    bool enabled() const { return mEnabled; }
    void setEnabled(bool enabled);
    bool isActiveAndEnabled() const;
    bool isDestroyed() const { return mDestroyed; }
    // Destroys this component at once (it reads as absent); memory is freed at the end of the
    // frame.
    void destroy();

    // The registered type, or null for a type that was never registered.
    const ComponentType* type() const { return mType; }
    // The most-derived class, for lookups by class.
    const ComponentClass& componentClass() const { return *mClass; }
    std::string_view typeName() const;

    // Starts a routine owned by this component; it runs at once up to its first wait.
    // Routines stop when the component is destroyed or its object is deactivated.
    RoutineHandle startRoutine(Routine routine);
    void stopRoutine(const RoutineHandle& handle);
    void stopAllRoutines();
    // Runs `call` after `seconds` of scaled time, as a routine of this component.
    RoutineHandle invokeAfter(float seconds, std::function<void()> call);

    template <class T>
    Ref<T> selfRef() {
        return Ref<T>(mSelf.lock(), static_cast<T*>(this));
    }

protected:
    Component() = default;

private:
    friend class Object;
    friend class World;

    Object* mObject = nullptr;
    const ComponentType* mType = nullptr;
    const ComponentClass* mClass = nullptr;
    std::weak_ptr<Component> mSelf;
    std::uint64_t mSequence = 0;
    int mExecutionOrder = 0;
    std::uint8_t mPhases = 0;
    bool mEnabled = true;
    bool mCreated = false;
    bool mStarted = false;
    bool mStartQueued = false;
    bool mEnabledHookCalled = false;
    bool mDestroyed = false;
    std::vector<std::shared_ptr<RoutineState>> mRoutines;
};

namespace detail {

template <class T>
constexpr int executionOrderOf() {
    if constexpr (requires { T::kExecutionOrder; }) {
        return T::kExecutionOrder;
    } else {
        return 0;
    }
}

template <class T>
constexpr std::uint8_t phasesOf() {
    std::uint8_t phases = 0;
    if constexpr (!std::is_same_v<decltype(&T::onUpdate), decltype(&Component::onUpdate)>) {
        phases |= kPhaseUpdate;
    }
    if constexpr (!std::is_same_v<decltype(&T::onLateUpdate), decltype(&Component::onLateUpdate)>) {
        phases |= kPhaseLateUpdate;
    }
    if constexpr (!std::is_same_v<decltype(&T::onFixedUpdate),
                                  decltype(&Component::onFixedUpdate)>) {
        phases |= kPhaseFixedUpdate;
    }
    return phases;
}

// How the engine makes a component of type T.
struct ComponentMaker {
    std::shared_ptr<Component> (*make)();
    int executionOrder;
    std::uint8_t phases;
    const ComponentClass* componentClass;
};

template <class T>
ComponentMaker makerOf() {
    return {[]() -> std::shared_ptr<Component> { return std::make_shared<T>(); },
            executionOrderOf<T>(), phasesOf<T>(), &ComponentClass::of<T>()};
}

}  // namespace detail

template <class T>
bool ComponentClass::is(const Component* component) const {
    // A number per class that lookups ask for.
    const std::size_t slot = detail::typeSlot<ComponentClass, T>();
    if (slot >= kSlots) {
        return dynamic_cast<const T*>(component) != nullptr;
    }
    std::uint8_t answer = mAnswers[slot].load(std::memory_order_relaxed);
    if (answer == kUnknown) {
        answer = dynamic_cast<const T*>(component) != nullptr ? kIs : kIsNot;
        mAnswers[slot].store(answer, std::memory_order_relaxed);
    }
    return answer == kIs;
}

// `component` as a T, or null: dynamic_cast by class id.
template <class T>
const T* componentCast(const Component& component) {
    static_assert(std::is_base_of_v<Component, T>, "componentCast needs a component type");
    return component.componentClass().is<T>(&component) ? static_cast<const T*>(&component)
                                                        : nullptr;
}

template <class T>
T* componentCast(Component& component) {
    return const_cast<T*>(componentCast<T>(static_cast<const Component&>(component)));
}

}  // namespace pel
