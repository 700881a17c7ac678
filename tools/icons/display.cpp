// Kept apart: Xlib's macros clash with other headers.
#include "tools/icons/display.h"

// Before Xlib, whose macros would rename what it declares.
#include "engine/process/child_process.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace pel::tools {
namespace {

// The Xvfb this process started, stopped at exit.
std::optional<ChildProcess> gServer;
// Held until exit: the server ends when its last client goes, also if this process dies.
Display* gHeld = nullptr;

void stopServer() {
    gServer.reset();
}

bool displayAnswers() {
    if (Display* display = XOpenDisplay(nullptr)) {
        XCloseDisplay(display);
        return true;
    }
    return false;
}

}  // namespace

Result<void> ensureDisplay() {
    const char* named = std::getenv("DISPLAY");
    if (named != nullptr && *named != '\0' && displayAnswers()) {
        return {};
    }
    // Xvfb picks a free display number and writes it to the pipe once it accepts clients.
    int fds[2];
    if (pipe(fds) != 0) {
        return Error{"no pipe for Xvfb"};
    }
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    std::vector<std::string> args = {"Xvfb",      "-displayfd", std::to_string(fds[1]),
                                     "-screen",   "0",          "640x480x24",
                                     "-nolisten", "tcp",        "-terminate"};
    auto started = ChildProcess::start(args);
    close(fds[1]);
    if (!started) {
        close(fds[0]);
        return Error{"no X display and Xvfb cannot be started (install xvfb)"};
    }
    gServer = std::move(*started);
    std::atexit(stopServer);
    std::string number;
    pollfd wait{fds[0], POLLIN, 0};
    char c = 0;
    while (poll(&wait, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') {
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        stopServer();
        return Error{"Xvfb did not report its display"};
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
    gHeld = XOpenDisplay(nullptr);
    if (gHeld == nullptr) {
        stopServer();
        return Error{"the Xvfb display :" + number + " does not answer"};
    }
    return {};
}

}  // namespace pel::tools
