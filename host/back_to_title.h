#pragma once

namespace pel {
class World;
}

namespace pel::host {

// Whether the current scene is a start mode (standard or simple) that the window's Esc leaves
// for the title.
bool canGoBackToTitle(const World& world);
// Leaves the start mode for the title scene, the screen upright again as the title is laid
// out; false (and nothing done) outside a start mode or while another scene is on its way.
bool goBackToTitle(World& world);

}  // namespace pel::host
