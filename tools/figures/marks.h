#pragma once

#include <vector>

#include "tools/figures/model.h"

namespace pel::figures {

// Width and height of a category mark, in pixels.
inline constexpr int kMarkSize = 128;

// The marks of the item categories, white glyphs on coloured discs around a clear surround:
// "MarkFigureBox" (a box with a window), "MarkOrnament" (a flower), "MarkEquipment" (a hat),
// "MarkSeal" (a star sticker).
std::vector<ImageData> categoryMarks();

// "LoadingRing": a white ring on a clear surround, tinted and filled round by the item box's
// loading images.
ImageData loadingRing();

}  // namespace pel::figures
