#include "tools/server/access_log.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>

#include <fmt/format.h>

#include "engine/core/log.h"

namespace pel::server {

namespace {

// How long a line may wait to be written out with the ones after it.
constexpr std::chrono::milliseconds kWriteDelay{200};

// Keeps one request on one line whatever bytes the client sent.
void appendPrintable(std::string& out, std::string_view text) {
    if (text.empty()) {
        out += '-';
    }
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7f) {
            fmt::format_to(std::back_inserter(out), "\\x{:02x}", byte);
        } else {
            out += c;
        }
    }
}

}  // namespace

Result<std::unique_ptr<AccessLog>> AccessLog::open(const std::filesystem::path& path) {
    FileHandle file(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
    if (!file) {
        return Error{
            fmt::format("cannot open the access log {}: {}", path.string(), std::strerror(errno))};
    }
    return std::unique_ptr<AccessLog>(new AccessLog(std::move(file), path));
}

AccessLog::AccessLog(FileHandle file, std::filesystem::path path)
    : mFile(std::move(file)), mPath(std::move(path)), mWriter([this] { writeOut(); }) {}

AccessLog::~AccessLog() {
    {
        std::lock_guard lock(mMutex);
        mClosing = true;
    }
    mWake.notify_one();
    mWriter.join();
}

void AccessLog::write(std::string_view method, std::string_view target, int status) {
    std::lock_guard lock(mMutex);
    const bool wasEmpty = mPending.empty();
    appendPrintable(mPending, method);
    mPending += ' ';
    appendPrintable(mPending, target.substr(0, target.find('?')));
    fmt::format_to(std::back_inserter(mPending), " {}\n", status);
    if (wasEmpty) {
        mWake.notify_one();
    }
}

void AccessLog::writeOut() {
    std::string lines;
    std::unique_lock lock(mMutex);
    for (;;) {
        mWake.wait(lock, [this] { return !mPending.empty() || mClosing; });
        // Lines that come meanwhile go out with these.
        mWake.wait_for(lock, kWriteDelay, [this] { return mClosing; });
        lines.swap(mPending);
        const bool closing = mClosing;
        lock.unlock();
        std::string_view rest = lines;
        while (!rest.empty()) {
            const ssize_t written = ::write(mFile.get(), rest.data(), rest.size());
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                log::error("server: cannot write the access log {}: {}", mPath.string(),
                           std::strerror(errno));
                break;
            }
            rest.remove_prefix(static_cast<std::size_t>(written));
        }
        lines.clear();
        lock.lock();
        if (closing && mPending.empty()) {
            return;
        }
    }
}

}  // namespace pel::server
