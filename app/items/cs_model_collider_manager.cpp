/*
 * Switches each object listed in ParentCollider on or off as a whole, passing over empty
 * references.
 */
#include "app/items/cs_model_collider_manager.h"

namespace pel::app {

void CsModelColliderManager::SetActiveAll(bool active) {
    for (const pel::Ref<pel::Object>& holder : ParentCollider) {
        if (pel::Object* live = holder.get()) {
            live->setActive(active);
        }
    }
}

}  // namespace pel::app
