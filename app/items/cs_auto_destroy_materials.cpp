#include "app/items/cs_auto_destroy_materials.h"

#include <vector>

#include "engine/core/object.h"
#include "engine/render/renderers.h"

namespace pel::app {

namespace {

void collect(pel::Object& object, std::vector<pel::Object*>& out) {
    out.push_back(&object);
    for (const auto& child : object.children()) {
        collect(*child, out);
    }
}

}  // namespace

void CsAutoDestroyMaterials::onStart() {
    if (!IsRoot) {
        return;
    }
    std::vector<pel::Object*> subtree;
    collect(object(), subtree);
    for (pel::Object* o : subtree) {
        if (o != &object() && o->getComponent<pel::render::Renderer>() != nullptr &&
            o->getComponent<CsAutoDestroyMaterials>() == nullptr) {
            o->addComponent<CsAutoDestroyMaterials>()->IsRoot = false;
        }
    }
}

void CsAutoDestroyMaterials::onDestroy() {
    // The renderers read as destroyed already; their copies are dropped now rather than when
    // the frame's freed objects go. An instance on a part that was never switched on was never
    // created and hears nothing: the root drops the copies of its whole item.
    std::vector<pel::Object*> cleaned{&object()};
    if (IsRoot) {
        cleaned.clear();
        collect(object(), cleaned);
    }
    for (pel::Object* o : cleaned) {
        for (const auto& component : o->components()) {
            if (auto* renderer = dynamic_cast<pel::render::Renderer*>(component.get())) {
                renderer->setSharedMaterials({});
            }
        }
    }
}

}  // namespace pel::app
