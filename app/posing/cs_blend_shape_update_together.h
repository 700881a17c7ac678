#pragma once

#include <vector>

#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/render/renderers.h"

namespace pel::app {

// On a skinned mesh renderer that mirrors another: each frame, after everything that sets
// weights, every used entry i copies the source's weight of shape `num` to this renderer's
// shape i.
class CsBlendShapeUpdateTogether : public pel::Component {
public:
    // After the voices' and the facial marks' writes.
    static constexpr int kExecutionOrder = 100;

    struct Data {
        bool use = false;
        int num = 0;
    };

    void onCreate() override;
    void onLateUpdate() override;

    pel::Ref<pel::render::SkinnedMeshRenderer> m_srcSMesh;
    std::vector<Data> m_updateShapeData;
    pel::Ref<pel::render::SkinnedMeshRenderer> m_dstSMesh;
};

}  // namespace pel::app
