#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/result.h"

namespace pel {
class World;
}

namespace pel::host {

// One line of a scripted session (see docs/scripted-sessions.md).
struct ScriptStep {
    int line = 0;
    std::string command;
    std::vector<std::string> words;  // the arguments, split at spaces
    std::string rest;                // everything after the first argument (for texts)
};

Result<std::vector<ScriptStep>> parseScript(std::string_view text);

// Plays a script on the world's simulated clock. Returns the program's exit code: 0 when every
// step ran and every expectation held, 1 at the first failure (logged with its line).
// `capture` writes its pictures into captureDir (offscreen rendering must have started). With a
// frame limit no step runs the world past that frame count: a wait that would fails.
int runScript(World& world, const std::vector<ScriptStep>& steps,
              const std::filesystem::path& captureDir = {},
              std::optional<int> frameLimit = std::nullopt);

}  // namespace pel::host
