#pragma once

#include <string_view>

#include "engine/core/component.h"

namespace pel {
class Object;
}

namespace pel::app {

// Components of subsystems that sit above this one (figure box, guides, mode panels, the
// stand-pose control) are reached by their registered type name and bound operations: the
// holder is looked up on the object and skipped when it is absent.

// The live component registered as `typeName` on `object`; null for none (or no object).
pel::Component* findComponentNamed(const pel::Object* object, std::string_view typeName);
// Calls `operation` of that component; false when there is no such component.
bool callNamed(const pel::Object* object, std::string_view typeName, std::string_view operation);
// Adds the component registered as `typeName`; null, quietly, when no such type is registered
// (components of subsystems that come later).
pel::Component* addComponentNamed(pel::Object& object, std::string_view typeName);
// That component, added when the object has none yet.
pel::Component* ensureComponentNamed(pel::Object& object, std::string_view typeName);

}  // namespace pel::app
