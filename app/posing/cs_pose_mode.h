#pragma once

#include <optional>
#include <string_view>

#include "app/items/cs_pelmora_mode.h"

namespace pel {
class Object;
}

namespace pel::app {

// The mode named as in ePELMORAMODE ("NORMAL", "POSE", ...), or none.
std::optional<CsPelmoraMode::ePELMORAMODE> PelmoraModeFromName(std::string_view name);

// Puts the figure into `mode` as the spray tool does: every mode off first; for POSE the
// guides' first group and the group-change panel are shown; VOICE opens the scene's voice list
// for the figure and turns the centre ray off, and is refused for a figure without lines it may
// speak. The figure's root must carry CsPelmoraMode and CsModelKeyObject; false when it does
// not.
bool SetFigureMode(pel::Object& figure, CsPelmoraMode::ePELMORAMODE mode);

}  // namespace pel::app
