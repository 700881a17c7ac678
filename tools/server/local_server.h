#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/core/result.h"
#include "tools/server/connection_limits.h"

// The local content and shop server: serves the files below a content root over HTTPS and
// answers account checks at kAccountCheckPath from an accounts database.
namespace pel::server {

inline constexpr const char* kAccountCheckPath = "/pelmoras/app/chkUser.php";
// The largest request body a server may be set to take: every body is held in memory.
inline constexpr std::size_t kMaxBodyLimit = 64 * 1024 * 1024;
inline constexpr std::size_t kMaxThreads = 64;

struct ServerOptions {
    std::filesystem::path contentRoot;
    // Without a database the account-check address is not served.
    std::filesystem::path accountsDatabase;
    std::filesystem::path certificateFile;
    std::filesystem::path privateKeyFile;
    std::string host = "127.0.0.1";
    // 0 picks a free port.
    int port = 0;
    // One line per request: method, path without its query, status. Empty: no log.
    std::filesystem::path accessLog;
    // 1 to kMaxBodyLimit.
    std::size_t maxBodyBytes = 16 * 1024;
    // How long a slow or silent peer may keep the server waiting, and how many it holds.
    ConnectionLimits limits;
    // Threads that serve connections, each all of its connections at once; 1 to kMaxThreads.
    std::size_t threads = 2;
    // For tests: every request waits this long before it is answered, as on a slow server.
    std::chrono::milliseconds answerDelay{0};
};

class LocalServer {
public:
    // Binds and starts serving on threads of its own; ready for requests when it returns.
    static Result<std::unique_ptr<LocalServer>> start(const ServerOptions& options);
    ~LocalServer();
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    int port() const;
    // "https://HOST:PORT".
    std::string baseUrl() const;
    // Stops accepting, finishes the answers in progress (requests still arriving are cut)
    // and joins the threads. The access log is written out. Idempotent.
    void stop();

    struct Impl;

private:
    explicit LocalServer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> mImpl;
};

}  // namespace pel::server
