#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace pel {

// A weak reference to an object or component. Once its target is destroyed it reads as
// absent (get() is null, it compares equal to nullptr), even before the memory is freed.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    // From the owning pointer of the target (or of an object that holds it).
    template <class U>
    Ref(const std::shared_ptr<U>& owner, T* target) : mLife(owner), mTarget(target) {}
    // From a live target: T must offer selfRef() (objects and components do). Explicit, so
    // that a raw pointer never turns into a reference unnoticed.
    explicit Ref(T* target) {
        if (target != nullptr) {
            *this = target->template selfRef<T>();
        }
    }
    template <class U>
    Ref(const Ref<U>& other) : mLife(other.mLife), mTarget(other.mTarget) {}
    // Storing a live target into a reference field is spelled out at the assignment; only the
    // silent conversions (arguments, returns, comparisons) are refused.
    Ref& operator=(T* target) { return *this = Ref(target); }

    T* get() const {
        if (mTarget == nullptr || mLife.expired() || mTarget->isDestroyed()) {
            return nullptr;
        }
        return mTarget;
    }
    // Only on a live target; debug builds stop on a dead or empty one.
    T* operator->() const { return live(); }
    T& operator*() const { return *live(); }
    explicit operator bool() const { return get() != nullptr; }

    // The target as it was referenced, live or not; only for remapping copies.
    T* rawTarget() const { return mTarget; }

    friend bool operator==(const Ref& a, std::nullptr_t) { return a.get() == nullptr; }
    template <class U>
    friend bool operator==(const Ref& a, const Ref<U>& b) {
        return a.get() == b.get();
    }
    friend bool operator==(const Ref& a, const T* b) { return a.get() == b; }

private:
    template <class U>
    friend class Ref;

    T* live() const {
        T* target = get();
#ifndef NDEBUG
        if (target == nullptr) {
            std::fputs("pel::Ref: dereferencing a reference whose target is gone\n", stderr);
            std::abort();
        }
#endif
        return target;
    }

    std::weak_ptr<void> mLife;
    T* mTarget = nullptr;
};

}  // namespace pel
