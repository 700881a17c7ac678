// Kept apart: Xlib's macros clash with other headers.
#include "tools/icons/display.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace pel::tools {
namespace {

pid_t gServer = 0;
// Held until exit: the server ends when its last client goes, also if this process dies.
Display* gHeld = nullptr;

void stopServer() {
    if (gServer > 0) {
        kill(gServer, SIGTERM);
        waitpid(gServer, nullptr, 0);
        gServer = 0;
    }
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
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        return Error{"no X display and Xvfb cannot be started (install xvfb)"};
    }
    gServer = pid;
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
