// Kept apart: SDL_syswm.h brings in Xlib, whose macros clash with other headers.
#include "host/native_window.h"

#include <SDL.h>
#include <SDL_syswm.h>

namespace pel::host {

std::optional<std::uintptr_t> x11WindowOf(SDL_Window* window) {
    SDL_SysWMinfo info;
    // SDL compares this version with its own and refuses the query if it is not filled in.
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        return std::nullopt;
    }
    return static_cast<std::uintptr_t>(info.info.x11.window);
}

void receiveWindowSystemEvents() {
    // SDL leaves these events off by default; without this x11KeyTime would have none to read.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

std::optional<std::uint32_t> x11KeyTime(const SDL_Event& event) {
    // The message holds a union, so its subsystem is checked before the X11 member is read.
    if (event.type != SDL_SYSWMEVENT || event.syswm.msg == nullptr ||
        event.syswm.msg->subsystem != SDL_SYSWM_X11) {
        return std::nullopt;
    }
    const XEvent& x = event.syswm.msg->msg.x11.event;
    if (x.type != KeyPress && x.type != KeyRelease) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(x.xkey.time);
}

}  // namespace pel::host
