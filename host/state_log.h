#pragma once

#include <cstdint>

namespace pel {
class World;
}

namespace pel::host {

// A digest of what the logic has made of the scene: each object's name, activity, tag, layer
// and local pose, its components' types and enabled flags, and the UI's rectangles, colours
// and texts. Reading it changes nothing (no world pose is computed).
std::uint64_t sceneStateDigest(const World& world);

// Logs "State at frame N: DIGEST" at the end of every `every`th frame: two runs of a session
// that log the same lines ran the same logic.
void logStateEvery(World& world, int every);

}  // namespace pel::host
