#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/component_registry.h"
#include "engine/core/handle.h"

namespace pel::ui {

// A listener stored with the content: an operation of a component, called by name through
// the component registry. Without its own argument it receives the event's value (if any).
struct PersistentListener {
    Ref<Component> target;
    std::string operation;
    OperationArgument argument;
};

namespace detail {
// Calls each listener whose target is still alive; a destroyed target is skipped with a
// warning.
void invokePersistent(const std::vector<PersistentListener>& listeners,
                      const OperationArgument& eventValue);
Result<void> readListeners(std::vector<PersistentListener>& out, const nlohmann::json& value,
                           LoadContext& context);
void copyListeners(const std::vector<PersistentListener>& from, std::vector<PersistentListener>& to,
                   const CloneMap& map);
}  // namespace detail

// The listener list of a control (click, value changed, end of editing). Listeners from the
// content run first, in order, then those added in code.
template <class... A>
class UiEvent {
    static_assert(sizeof...(A) <= 1, "an event carries at most one value");

public:
    using Callback = std::function<void(A...)>;
    using ListenerId = std::uint64_t;

    ListenerId addListener(Callback callback) {
        ListenerId id = mNextId++;
        mCallbacks.emplace_back(id, std::move(callback));
        return id;
    }
    void removeListener(ListenerId id) {
        std::erase_if(mCallbacks, [id](const auto& entry) { return entry.first == id; });
    }
    // Removes the listeners added in code; those from the content stay.
    void removeAllListeners() { mCallbacks.clear(); }
    int listenerCount() const { return static_cast<int>(mCallbacks.size()); }

    const std::vector<PersistentListener>& persistentListeners() const { return mPersistent; }
    void addPersistentListener(Ref<Component> target, std::string operation,
                               OperationArgument argument = {}) {
        mPersistent.push_back({std::move(target), std::move(operation), std::move(argument)});
    }

    // Copies of the value are made for listeners only (the text of a password field is one).
    void invoke(const A&... values) const {
        // Copies: a listener may add or remove listeners, or destroy the control.
        auto persistent = mPersistent;
        auto callbacks = mCallbacks;
        if (!persistent.empty()) {
            detail::invokePersistent(persistent, OperationArgument{values...});
        }
        for (const auto& entry : callbacks) {
            entry.second(values...);
        }
    }

private:
    friend struct FieldTraits<UiEvent>;

    std::vector<PersistentListener> mPersistent;
    std::vector<std::pair<ListenerId, Callback>> mCallbacks;
    ListenerId mNextId = 1;
};

}  // namespace pel::ui

namespace pel {

// In the object file format a list of
//   { "target": { "ref": COMPONENT_ID }, "operation": "Name", "argument": value }
// ("argument" optional: true/false, a whole number, a number with a point, or text).
// Copies keep the content's listeners (remapped into the copy); listeners added in code stay
// with the original.
template <class... A>
struct FieldTraits<ui::UiEvent<A...>> {
    static Result<void> read(ui::UiEvent<A...>& out, const nlohmann::json& value,
                             LoadContext& context) {
        return ui::detail::readListeners(out.mPersistent, value, context);
    }
    static void copy(const ui::UiEvent<A...>& from, ui::UiEvent<A...>& to, const CloneMap& map) {
        ui::detail::copyListeners(from.mPersistent, to.mPersistent, map);
    }
};

}  // namespace pel
