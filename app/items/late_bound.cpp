/*
 * Finds, calls and adds components by registered type name, so callers need not include their
 * headers. Lookup goes through the object's own components, while creation and calls go through
 * the global registry.
 */
#include "app/items/late_bound.h"

#include "engine/core/component_registry.h"
#include "engine/core/object.h"

namespace pel::app {

pel::Component* findComponentNamed(const pel::Object* object, std::string_view typeName) {
    if (object == nullptr || object->isDestroyed()) {
        return nullptr;
    }
    // The first live match wins; children are not searched.
    for (const auto& component : object->components()) {
        if (!component->isDestroyed() && component->typeName() == typeName) {
            return component.get();
        }
    }
    return nullptr;
}

bool callNamed(const pel::Object* object, std::string_view typeName, std::string_view operation) {
    pel::Component* component = findComponentNamed(object, typeName);
    return component != nullptr && pel::ComponentRegistry::global().invoke(*component, operation);
}

pel::Component* addComponentNamed(pel::Object& object, std::string_view typeName) {
    const pel::ComponentType* type = pel::ComponentRegistry::global().find(typeName);
    // A type can be registered without a maker, and then nothing can be created.
    if (type == nullptr || type->maker.make == nullptr) {
        return nullptr;
    }
    return object.addComponent(type->maker.make(), type);
}

// A destroyed component does not count as present, so a fresh one is added in its place.
pel::Component* ensureComponentNamed(pel::Object& object, std::string_view typeName) {
    pel::Component* present = findComponentNamed(&object, typeName);
    return present != nullptr ? present : addComponentNamed(object, typeName);
}

}  // namespace pel::app
