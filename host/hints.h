#pragma once

#include <string>

namespace pel {
class World;
}

namespace pel::host {

// The next thing to do in the window, read from the state the app is in, for the hint line
// and the title bar: what to click, hold or press now (sign in, choose a mode, turn the
// device, find the floor, place the world, take an item out of the item box, catch, carry
// and let go on a target, open a figure box, the still camera's second touch, the way back to
// the title). Mouse words: a click is a touch, holding the left button is holding a finger on
// the screen.
std::string nextStepHint(World& world);

}  // namespace pel::host
