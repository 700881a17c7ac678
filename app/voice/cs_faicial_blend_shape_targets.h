#pragma once

#include <vector>

#include "engine/core/component.h"

namespace pel::app {

// A facial mark as the voice components reach it: the blend shapes it offers and the copying of
// the face's weights to its target renderers (a second face mesh, the outline). The facial
// marks of the posing tools implement it; the mouth driver and the voice managers hold the
// mouth's mark through it.
class CsFaicialBlendShapeTargets : public pel::Component {
public:
    // The offered blend-shape numbers; position 0 is the neutral entry.
    virtual const std::vector<int>& GetUseBSList() const = 0;
    // Copies the main renderer's weight of blend shape `index` to every target renderer.
    virtual void CopyTarget(int index) = 0;
    // The same for every blend shape of the main mesh.
    virtual void CopyTargetAll() = 0;
};

}  // namespace pel::app
