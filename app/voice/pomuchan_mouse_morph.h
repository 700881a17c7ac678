#pragma once

#include <string>
#include <vector>

#include "app/voice/cs_faicial_blend_shape_targets.h"
#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/render/renderers.h"

namespace pel::app {

// One blend shape a mouth morph drives, at `value` times the morph's weight.
struct MorphBlendShape {
    std::string name;
    int index = -1;  // the face mesh's blend-shape number; -1 until resolved or when absent
    float value = 1;
};

// A mouth position ("あ", ...) and its weight, 0 to about 1.
struct Morph {
    std::string name;
    float weight = 0;
    std::vector<MorphBlendShape> shapes;
};

// Turns the five vowel morphs into blend-shape weights of the face mesh and copies them to the
// mouth mark's target renderers. It disables itself at creation: the voice manager enables it
// for voice mode only, so outside voice mode no blend shape is written.
class PomuchanMouseMorph : public pel::Component {
public:
    pel::Ref<pel::render::SkinnedMeshRenderer> skinnedMeshRenderer_;
    pel::Ref<CsFaicialBlendShapeTargets> FaicialBlendShapeControl;
    std::vector<Morph> morphs = DefaultMorphs();

    static std::vector<Morph> DefaultMorphs();

    // Resolves every shape name to the first blend shape of that exact name in the face mesh.
    void InitMorphs();
    // Writes value x weight x 100 to every resolved shape, then copies the mark's weights.
    void UpdateMorphs();
    pel::render::SkinnedMeshRenderer* GetSkinnedMeshRenderer() const {
        return skinnedMeshRenderer_.get();
    }
    // The first morph of that name; null when there is none.
    Morph* FindMorph(const std::string& name);

    void onCreate() override;
    void onLateUpdate() override;
};

}  // namespace pel::app
