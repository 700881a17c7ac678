#pragma once

#include <string>

#include "tools/figures/model.h"

namespace pel::figures {

// Unskinned item models, each one mesh "Body" with one primitive per material, standing on
// y = 0, in metres of the life-size item.
enum class PropKind {
    FlowerPot,
    Chair,
    Lamp,
    OrnamentPlate,
    Hat,
    Wand,
    Bag,
    SprayStand,
    StillCamera,
    WireNet,
    DestroyBox,
    ItemBox,
    FigureBox,
};

// `tint` colours the item's main part (e.g. a figure box's print).
ModelData buildProp(PropKind kind, const std::string& name, Vec4 tint);

// A flat sticker: a quad with a cut-out image "NAME_image" drawn as `shape` ("star", "heart").
ModelData buildSticker(const std::string& name, const std::string& shape, Vec4 colour);

}  // namespace pel::figures
