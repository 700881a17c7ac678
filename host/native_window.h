#pragma once

#include <cstdint>
#include <optional>

struct SDL_Window;
union SDL_Event;

namespace pel::host {

// The X11 window id behind an SDL window; none on another video driver.
std::optional<std::uintptr_t> x11WindowOf(SDL_Window* window);

// Asks SDL for the window system's own events, which carry the X server's time of each key
// press and release (SDL stamps its key events with the moment it reads them).
void receiveWindowSystemEvents();
// The X server's time (milliseconds) of a window-system key press or release; none for any
// other event. SDL hands its own key event for that press right after it.
std::optional<std::uint32_t> x11KeyTime(const SDL_Event& event);

}  // namespace pel::host
