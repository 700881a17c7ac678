#pragma once

#include "engine/core/component.h"

namespace pel::app {

// Frees the per-renderer material copies of an item when it is destroyed. The root instance
// spreads one instance to every object of its subtree that has a renderer.
class CsAutoDestroyMaterials : public pel::Component {
public:
    void onStart() override;
    void onDestroy() override;

    bool IsRoot = true;
};

}  // namespace pel::app
