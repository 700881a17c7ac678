#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "engine/core/result.h"
#include "tools/server/connection_limits.h"
#include "tools/server/file_handle.h"
#include "tools/server/http_request.h"

// The HTTPS side of the local server: HTTP/1.1 over TLS, served by a few threads that each
// wait on all of their connections at once. A connection that handshakes, idles or trickles
// costs memory and a deadline, never a thread, so slow or silent peers cannot hold up the
// others; every wait on a peer has a deadline.
namespace pel::server {

// What a request is answered with.
struct Answer {
    int status = 200;
    // Empty: no Content-Type.
    std::string contentType;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Instead of `body`: `length` bytes of this file from `offset`.
    FileHandle file;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;

    // A short plain-text answer.
    static Answer text(int status, std::string_view text);
};

// Work too slow for a serving thread (an account check); it runs on a worker.
using Work = std::function<Answer()>;
using Reply = std::variant<Answer, Work>;
// Runs on a serving thread, so it must not block.
using Handler = std::function<Reply(const HttpRequest&)>;
// Told of every answer as it is sent. A request refused before it was whole has an empty
// method and target.
using Logger = std::function<void(const HttpRequest&, int status)>;

struct TlsServerSettings {
    std::filesystem::path certificateFile;
    std::filesystem::path privateKeyFile;
    std::string host = "127.0.0.1";
    // 0 picks a free port.
    int port = 0;
    ConnectionLimits limits;
    std::size_t maxBodyBytes = 16 * 1024;
    // At least 1.
    std::size_t threads = 2;
    // Every request waits this long before it is answered.
    std::chrono::milliseconds answerDelay{0};
};

class TlsServer {
public:
    // Listens and starts serving; connections are taken from the moment it returns.
    static Result<std::unique_ptr<TlsServer>> start(const TlsServerSettings& settings,
                                                    Handler handler, Logger logger);
    ~TlsServer();
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;

    int port() const;
    // Stops taking connections, cuts the peers that are not being answered, finishes the
    // answers in progress and joins the threads. Idempotent.
    void stop();

    struct Shared;

private:
    TlsServer() = default;

    std::unique_ptr<Shared> mShared;
};

}  // namespace pel::server
