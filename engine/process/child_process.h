#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/result.h"

namespace pel {

// Where a child's standard output and error go.
struct ChildStreams {
    // Each to this file (created or emptied, private to the user), or to /dev/null when empty.
    std::filesystem::path output;
    std::filesystem::path error;
    // The error stream follows the output into its file.
    bool errorToOutput = false;
    // Both stay this process's own (the other fields are ignored).
    bool inherit = false;
};

struct ChildOptions {
    ChildStreams streams;
    // Variables the child does not get from this process's environment.
    std::vector<std::string> unsetEnvironment;
};

// A program run without a shell, so its arguments stay arguments; looked up on PATH unless
// the name holds a slash. A child still running when its owner goes is stopped (SIGTERM) and
// waited for, so none outlives the tool or test that started it.
class ChildProcess {
public:
    static Result<ChildProcess> start(const std::vector<std::string>& argv,
                                      const ChildOptions& options = {});

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    pid_t pid() const { return mPid; }
    // Not ended yet.
    bool running();
    // Waits for the end: the exit code, or 128 + the signal that ended it.
    int wait();
    // SIGTERM, then waits.
    int stop();

private:
    explicit ChildProcess(pid_t pid) : mPid(pid) {}
    void settle(int status);

    pid_t mPid = -1;
    std::optional<int> mExitCode;
};

}  // namespace pel
