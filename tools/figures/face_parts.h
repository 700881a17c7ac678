#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/core/result.h"
#include "tools/figures/model.h"
#include "tools/figures/rig.h"

namespace pel::figures {

// A renderer object of a figure template: the object's id and its renderer component's id.
struct TemplateRenderer {
    int object = -1;
    int component = -1;
};
// By mesh name ("Face", "Costume", ...).
using TemplateRenderers = std::map<std::string, TemplateRenderer>;

// What the voice of a facial type speaks through: the ids of its face's renderer and of its
// mouth mark.
struct FacialTypeParts {
    int face = -1;
    int mouth = -1;
};

// The figure's facial types on its facial guide holder: "ノーマル" on "Face" and, when the
// model has "FaceB", "クール" on it; each type with marks for each eye, the brows and the mouth
// (a CsFaicialBlendShapeControl listing the blend shapes it offers, copying to the type's
// outline), hung on the head under one CsFacialGuideRoot; the type shown, as the voice group
// asks for it; and the facial mode panel with its next and previous buttons under "UIParent".
// An error names a shape the face mesh lacks.
Result<std::vector<FacialTypeParts>> addFacialTypes(const TemplateMaker& make,
                                                    const ModelData& mesh,
                                                    const TemplateRenderers& renderers,
                                                    int headBone, RigJson& holder,
                                                    RigJson& uiParent);

// The figure's switchable spots on its parts-switch holder, each a marker with its
// alternatives: each hand's finger poses (relaxed, fist, peace sign, open; poses the rig
// holds), the hair flower shown or hidden, the skirt in its three colours; and the
// parts-switch mode panel under "UIParent". `boneIds` are the bones' object ids in skeleton
// order; `look` names the variant's materials.
Result<void> addPartsSwitch(const TemplateMaker& make, const ModelData& mesh, const ModelData& look,
                            const std::vector<int>& boneIds, const TemplateRenderers& renderers,
                            RigJson& holder, RigJson& uiParent);

// The materials of the facial marks and of the spots' markers (drawn with the guide marker).
std::vector<MaterialDef> markMaterials();

}  // namespace pel::figures
