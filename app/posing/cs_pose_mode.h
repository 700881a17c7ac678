#pragma once

#include <optional>
#include <string_view>

#include "app/items/cs_pelmora_mode.h"
#include "engine/core/result.h"

namespace pel {
class Object;
}

namespace pel::app {

// The mode named as in ePELMORAMODE ("NORMAL", "POSE", ...), or none.
std::optional<CsPelmoraMode::ePELMORAMODE> PelmoraModeFromName(std::string_view name);

// Puts the figure into `mode` as the spray tool does: every mode off first; for POSE the
// guides' first group and the group-change panel are shown; for FACIAL the current facial
// type's marks, its panel and the scene's blend-shape editor; for PARTS_SWITCH the spots'
// markers and their panel; VOICE opens the scene's voice list for the figure and turns the
// centre ray off. Refused, with the reason, when the figure's root lacks CsPelmoraMode or
// CsModelKeyObject, or the figure has no facial types (FACIAL), no switchable parts
// (PARTS_SWITCH) or no lines it may speak (VOICE); the figure is then left as it was.
Result<void> SetFigureMode(pel::Object& figure, CsPelmoraMode::ePELMORAMODE mode);

}  // namespace pel::app
