#include "engine/process/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <utility>

extern char** environ;

namespace pel {

namespace {

// posix_spawn's file actions, released with it.
class FileActions {
public:
    FileActions() { posix_spawn_file_actions_init(&mActions); }
    ~FileActions() { posix_spawn_file_actions_destroy(&mActions); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;

    void open(int fd, const std::filesystem::path& file) {
        if (file.empty()) {
            posix_spawn_file_actions_addopen(&mActions, fd, "/dev/null", O_WRONLY, 0);
        } else {
            posix_spawn_file_actions_addopen(&mActions, fd, file.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0600);
        }
    }
    void follow(int fd, int target) { posix_spawn_file_actions_adddup2(&mActions, target, fd); }
    const posix_spawn_file_actions_t* get() const { return &mActions; }

private:
    posix_spawn_file_actions_t mActions;
};

}  // namespace

Result<ChildProcess> ChildProcess::start(const std::vector<std::string>& argv,
                                         const ChildOptions& options) {
    if (argv.empty()) {
        return Error{"no program to start"};
    }
    std::vector<char*> arguments;
    for (const std::string& argument : argv) {
        arguments.push_back(const_cast<char*>(argument.c_str()));
    }
    arguments.push_back(nullptr);
    std::vector<char*> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text = *entry;
        bool dropped = false;
        for (const std::string& name : options.unsetEnvironment) {
            dropped = dropped || (text.starts_with(name) && text.size() > name.size() &&
                                  text[name.size()] == '=');
        }
        if (!dropped) {
            environment.push_back(*entry);
        }
    }
    environment.push_back(nullptr);

    FileActions actions;
    const ChildStreams& streams = options.streams;
    if (!streams.inherit) {
        actions.open(1, streams.output);
        if (streams.errorToOutput) {
            actions.follow(2, 1);
        } else {
            actions.open(2, streams.error);
        }
    }
    pid_t pid = -1;
    const int code =
        ::posix_spawnp(&pid, argv.front().c_str(), streams.inherit ? nullptr : actions.get(),
                       nullptr, arguments.data(), environment.data());
    if (code != 0) {
        return Error{"cannot start " + argv.front() + ": " + std::strerror(code)};
    }
    return ChildProcess(pid);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : mPid(std::exchange(other.mPid, -1)), mExitCode(std::exchange(other.mExitCode, {})) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        if (mPid > 0 && !mExitCode) {
            stop();
        }
        mPid = std::exchange(other.mPid, -1);
        mExitCode = std::exchange(other.mExitCode, {});
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    if (mPid > 0 && !mExitCode) {
        stop();
    }
}

void ChildProcess::settle(int status) {
    mExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool ChildProcess::running() {
    if (mPid <= 0 || mExitCode) {
        return false;
    }
    int status = 0;
    if (::waitpid(mPid, &status, WNOHANG) == mPid) {
        settle(status);
        return false;
    }
    return true;
}

int ChildProcess::wait() {
    if (mPid > 0 && !mExitCode) {
        int status = 0;
        pid_t ended = -1;
        while ((ended = ::waitpid(mPid, &status, 0)) < 0 && errno == EINTR) {
        }
        if (ended == mPid) {
            settle(status);
        } else {
            mExitCode = 128 + SIGKILL;  // reaped elsewhere: its status is lost
        }
    }
    return mExitCode.value_or(-1);
}

int ChildProcess::stop() {
    if (mPid > 0 && !mExitCode) {
        ::kill(mPid, SIGTERM);
    }
    return wait();
}

}  // namespace pel
