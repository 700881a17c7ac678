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
    LightBox,
};

// The height of the item box's flat top, the floor of its recess; the buttons' tray lies just
// above it, the other page well inside.
inline constexpr float kItemBoxTop = 0.115f;

// `tint` colours the item's main part.
ModelData buildProp(PropKind kind, const std::string& name, Vec4 tint);

// A collector's figure box: a card box printed in `tint` with a window in its front, glazed
// ("NAME_Window"), through which the back card shows a print of `figure`. The box is one
// primitive of material "NAME_In" (closed: the figure inside) whose print "NAME_out" for
// "NAME_Out" shows the empty card instead.
ModelData buildFigureBox(const std::string& name, Vec4 tint, const ModelData& figure);

// A flat sticker: a quad with a cut-out image "NAME_image" drawn as `shape` ("star", "heart").
ModelData buildSticker(const std::string& name, const std::string& shape, Vec4 colour);

}  // namespace pel::figures
