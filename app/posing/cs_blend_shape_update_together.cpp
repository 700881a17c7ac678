/*
 * Mirrors blend shape weights from a source skinned mesh renderer onto the one beside this
 * component. onCreate finds the destination once and checks the table against it, and onLateUpdate
 * then copies through that table each frame. The table position is the destination shape and the
 * entry's num is the source shape.
 */
#include "app/posing/cs_blend_shape_update_together.h"

#include <algorithm>

#include "engine/core/log.h"
#include "engine/core/object.h"

namespace pel::app {

void CsBlendShapeUpdateTogether::onCreate() {
    m_dstSMesh = pel::Ref<pel::render::SkinnedMeshRenderer>(
        object().getComponent<pel::render::SkinnedMeshRenderer>());
    const pel::render::SkinnedMeshRenderer* dst = m_dstSMesh.get();
    if (dst == nullptr) {
        pel::log::warning("CsBlendShapeUpdateTogether on \"{}\": no skinned mesh renderer here",
                          object().name());
    } else if (static_cast<int>(m_updateShapeData.size()) != dst->blendShapeCount()) {
        pel::log::warning(
            "CsBlendShapeUpdateTogether on \"{}\": {} entries for {} blend shapes; only shapes "
            "both have are mirrored",
            object().name(), m_updateShapeData.size(), dst->blendShapeCount());
    }
}

void CsBlendShapeUpdateTogether::onLateUpdate() {
    const pel::render::SkinnedMeshRenderer* src = m_srcSMesh.get();
    pel::render::SkinnedMeshRenderer* dst = m_dstSMesh.get();
    if (src == nullptr || dst == nullptr) {
        return;
    }
    // The shorter of table and mesh bounds the loop: 5 entries on a mesh with 3 shapes mirror
    // entries 0 to 2. Shapes past the table keep the weight they have.
    const int shapes = std::min(static_cast<int>(m_updateShapeData.size()), dst->blendShapeCount());
    for (int i = 0; i < shapes; ++i) {
        const Data& entry = m_updateShapeData[static_cast<std::size_t>(i)];
        // The source's own count bounds the shape read, not this list's.
        if (entry.use && entry.num >= 0 && entry.num < src->blendShapeCount()) {
            dst->setBlendShapeWeight(i, src->blendShapeWeight(entry.num));
        }
    }
}

}  // namespace pel::app
