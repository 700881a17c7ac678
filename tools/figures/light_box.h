#pragma once

#include <string>

#include "tools/figures/model.h"
#include "tools/figures/rig.h"

namespace pel::figures {

// A light box: an open-fronted case on a low base whose pink lamp bathes what is put inside in
// its light. The base, the three walls and the roof are meshes of their own ("Base", "WallBack",
// "WallLeft", "WallRight", "Roof"), so each wall can be hidden on its own.
ModelData buildLightBox(const std::string& name, Vec4 tint);

// The light box's scene parts, added to its template: for the three walls and the roof a
// culling mark facing into the box that hides that part of `look` while the camera is outside
// it (so the box can be looked into from any side), and the colour volume that fills the box
// and tints the items inside with the lamp's light.
void addLightBoxParts(const TemplateMaker& make, RigJson& root, const RigJson& look);

}  // namespace pel::figures
