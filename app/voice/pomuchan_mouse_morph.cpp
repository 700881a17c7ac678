/*
 * Translates named mouth morphs into blend-shape weights on a face mesh. Shape names are resolved
 * to indices once at creation, and the late update then writes the weights through those indices
 * and has the linked target component copy them. Changing the renderer or the shapes afterwards
 * calls for another InitMorphs.
 */
#include "app/voice/pomuchan_mouse_morph.h"

#include <cmath>

#include "engine/core/log.h"
#include "engine/core/object.h"

namespace pel::app {

std::vector<Morph> PomuchanMouseMorph::DefaultMorphs() {
    std::vector<Morph> out;
    for (const auto& [name, shape] :
         {std::pair{"あ", "blendShape1.MTH_A"}, std::pair{"い", "blendShape1.MTH_I"},
          std::pair{"う", "blendShape1.MTH_U"}, std::pair{"え", "blendShape1.MTH_E"},
          std::pair{"お", "blendShape1.MTH_O"}}) {
        // Index -1 marks the shape as unresolved until InitMorphs has run.
        out.push_back({name, 0, {{shape, -1, 1}}});
    }
    return out;
}

void PomuchanMouseMorph::onCreate() {
    // Resolved before disabling, so the indices are ready once the component is enabled.
    InitMorphs();
    setEnabled(false);
}

void PomuchanMouseMorph::InitMorphs() {
    const pel::render::SkinnedMeshRenderer* face = skinnedMeshRenderer_.get();
    if (face == nullptr) {
        pel::log::warning("PomuchanMouseMorph on \"{}\": no face mesh renderer", object().name());
    }
    for (Morph& morph : morphs) {
        for (MorphBlendShape& shape : morph.shapes) {
            // Without a face every index is reset to -1, which makes UpdateMorphs skip the shape;
            // the single warning above then stands for all of them.
            shape.index = face != nullptr ? face->blendShapeIndex(shape.name) : -1;
            if (face != nullptr && shape.index < 0) {
                pel::log::warning(
                    "PomuchanMouseMorph on \"{}\": the face has no blend shape \"{}\"",
                    object().name(), shape.name);
            }
        }
    }
}

Morph* PomuchanMouseMorph::FindMorph(const std::string& name) {
    for (Morph& morph : morphs) {
        if (morph.name == name) {
            return &morph;
        }
    }
    return nullptr;
}

void PomuchanMouseMorph::UpdateMorphs() {
    pel::render::SkinnedMeshRenderer* face = skinnedMeshRenderer_.get();
    if (face == nullptr) {
        return;
    }
    for (const Morph& morph : morphs) {
        for (const MorphBlendShape& shape : morph.shapes) {
            if (shape.index < 0) {
                continue;
            }
            // Morph weights run to about 1 and the mesh takes percentages: value 1 at weight 0.3
            // writes 30. Two morphs naming the same shape do not add up; the later one in the list
            // overwrites the earlier.
            const float weight = shape.value * morph.weight * 100.0f;
            face->setBlendShapeWeight(shape.index, std::isfinite(weight) ? weight : 0.0f);
        }
    }
    // Comes after the loop so that the copy sees this frame's weights.
    if (CsFaicialBlendShapeTargets* mark = FaicialBlendShapeControl.get()) {
        mark->CopyTargetAll();
    }
}

void PomuchanMouseMorph::onLateUpdate() {
    UpdateMorphs();
}

}  // namespace pel::app
