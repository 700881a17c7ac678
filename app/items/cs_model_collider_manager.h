#pragma once

#include <vector>

#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/core/object.h"

namespace pel::app {

// One switchable group of a figure's touch colliders: the objects that carry them, switched
// off together while the figure is carried.
class CsModelColliderManager : public pel::Component {
public:
    const std::vector<pel::Ref<pel::Object>>& Colliders() const { return ParentCollider; }

    void ColliderOn() { SetActiveAll(true); }
    void ColliderOff() { SetActiveAll(false); }

    std::vector<pel::Ref<pel::Object>> ParentCollider;

private:
    void SetActiveAll(bool active);
};

}  // namespace pel::app
