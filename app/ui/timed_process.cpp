#include "app/ui/timed_process.h"

#include "engine/core/world.h"

namespace pel::app {

namespace anim {

pel::Routine TimedProcess(pel::World& world, float duration, TimedAction action) {
    float elapsed = 0;
    while (elapsed < duration) {
        action(elapsed, duration);
        elapsed += world.time().deltaTime;
        co_await pel::WaitFrame{};
    }
    action(duration, duration);
}

pel::Vec3 Toward(pel::Vec3 current, pel::Vec3 target, float elapsed, float duration, Blend blend) {
    float t = duration > 0 ? elapsed / duration : 1.0f;
    if (t >= 1.0f) {
        return target;
    }
    return blend == Blend::Spherical ? pel::slerp(current, target, t)
                                     : pel::lerp(current, target, t);
}

namespace {

using Setter = void (*)(pel::Transform&, pel::Vec3);
using Getter = pel::Vec3 (*)(const pel::Transform&);

pel::Routine animate(pel::Ref<pel::Object> object, pel::Vec3 target, float duration, Blend blend,
                     Getter get, Setter set) {
    if (!object) {
        co_return;
    }
    pel::World& world = object->world();
    float elapsed = 0;
    for (;;) {
        pel::Object* o = object.get();
        if (o == nullptr) {
            co_return;
        }
        bool last = elapsed >= duration;
        float at = last ? duration : elapsed;
        set(o->transform(), Toward(get(o->transform()), target, at, duration, blend));
        if (last) {
            co_return;
        }
        elapsed += world.time().deltaTime;
        co_await pel::WaitFrame{};
    }
}

}  // namespace

pel::Routine ScaleTo(pel::Ref<pel::Object> object, pel::Vec3 target, float duration, Blend blend) {
    return animate(
        std::move(object), target, duration, blend,
        [](const pel::Transform& t) { return t.localScale(); },
        [](pel::Transform& t, pel::Vec3 v) { t.setLocalScale(v); });
}

pel::Routine MoveTo(pel::Ref<pel::Object> object, pel::Vec3 target, float duration, Blend blend) {
    return animate(
        std::move(object), target, duration, blend,
        [](const pel::Transform& t) { return t.localPosition(); },
        [](pel::Transform& t, pel::Vec3 v) { t.setLocalPosition(v); });
}

}  // namespace anim

}  // namespace pel::app
