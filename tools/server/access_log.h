#pragma once

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "engine/core/result.h"
#include "tools/server/file_handle.h"

namespace pel::server {

// Method, path without query and status, one request a line. Query values and bodies never
// reach it: they may carry credentials. A thread of its own writes the lines out a moment
// after they come, so that no answer waits for the disk; closing writes out the rest.
class AccessLog {
public:
    // Appends to the file, creating it when missing.
    static Result<std::unique_ptr<AccessLog>> open(const std::filesystem::path& path);
    ~AccessLog();
    AccessLog(const AccessLog&) = delete;
    AccessLog& operator=(const AccessLog&) = delete;

    // `target` as the client sent it; only what comes before its query is written.
    void write(std::string_view method, std::string_view target, int status);

private:
    explicit AccessLog(FileHandle file, std::filesystem::path path);
    void writeOut();

    FileHandle mFile;
    std::filesystem::path mPath;
    std::mutex mMutex;
    std::condition_variable mWake;
    std::string mPending;
    bool mClosing = false;
    std::thread mWriter;
};

}  // namespace pel::server
