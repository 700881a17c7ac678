#include "tools/server/local_server.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>

#include <sys/socket.h>

#include <httplib.h>

#include "engine/core/log.h"
#include "tools/server/account_check.h"
#include "tools/server/accounts.h"
#include "tools/server/byte_range.h"
#include "tools/server/content_path.h"
#include "tools/server/tls_server.h"

namespace pel::server {

namespace {

// Method, path without query and status, one request a line. Query values and bodies never
// reach it: they may carry credentials.
class AccessLog {
public:
    Result<void> open(const std::filesystem::path& path) {
        mFile = std::fopen(path.c_str(), "a");
        if (!mFile) {
            return Error{fmt::format("cannot open the access log {}", path.string())};
        }
        return {};
    }
    ~AccessLog() {
        if (mFile) {
            std::fclose(mFile);
        }
    }

    void write(const httplib::Request& request, const httplib::Response& response) {
        if (!mFile) {
            return;
        }
        const std::string_view target = request.target;
        const std::string line =
            fmt::format("{} {} {}\n", printable(request.method),
                        printable(target.substr(0, target.find('?'))), response.status);
        std::lock_guard lock(mMutex);
        std::fputs(line.c_str(), mFile);
        // Tests and scripts read the log while the server runs.
        std::fflush(mFile);
    }

private:
    // Keeps one request on one line whatever bytes the client sent.
    static std::string printable(std::string_view text) {
        std::string out;
        for (char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte <= 0x20 || byte >= 0x7f) {
                out += fmt::format("\\x{:02x}", byte);
            } else {
                out += c;
            }
        }
        return out.empty() ? "-" : out;
    }

    std::FILE* mFile = nullptr;
    std::mutex mMutex;
};

std::string contentType(const std::filesystem::path& path) {
    const std::string extension = path.extension().string();
    if (extension == ".manifest" || extension == ".txt" || extension == ".csv") {
        return "text/plain; charset=utf-8";
    }
    if (extension == ".html") {
        return "text/html; charset=utf-8";
    }
    if (extension == ".json") {
        return "application/json";
    }
    if (extension == ".png") {
        return "image/png";
    }
    return "application/octet-stream";
}

void plainStatus(httplib::Response& response, int status, const char* text) {
    response.status = status;
    response.set_content(text, "text/plain; charset=utf-8");
}

void serveFile(const std::filesystem::path& root, const httplib::Request& request,
               httplib::Response& response) {
    const auto path = resolveContentPath(root, request.path);
    if (!path) {
        plainStatus(response, 403, "forbidden\n");
        return;
    }
    std::error_code error;
    // Folders are never listed.
    if (!std::filesystem::is_regular_file(*path, error)) {
        plainStatus(response, 404, "not found\n");
        return;
    }
    const std::uintmax_t size = std::filesystem::file_size(*path, error);
    auto file = std::make_shared<std::ifstream>(*path, std::ios::binary);
    if (error || !*file) {
        plainStatus(response, 404, "not found\n");
        return;
    }
    const RangeAnswer range = resolveRange(request.get_header_value("Range"), size);
    if (range.kind == RangeAnswer::Kind::Unsatisfiable) {
        response.set_header("Content-Range", fmt::format("bytes */{}", size));
        plainStatus(response, 416, "range not satisfiable\n");
        return;
    }
    std::uint64_t first = 0;
    std::uint64_t length = size;
    response.status = 200;
    if (range.kind == RangeAnswer::Kind::Part) {
        first = range.first;
        length = range.length;
        response.status = 206;
        response.set_header("Content-Range",
                            fmt::format("bytes {}-{}/{}", first, first + length - 1, size));
    }
    if (length == 0) {
        response.set_content("", contentType(*path));
        return;
    }
    response.set_content_provider(
        static_cast<std::size_t>(length), contentType(*path),
        [file, first](std::size_t offset, std::size_t left, httplib::DataSink& sink) {
            char buffer[64 * 1024];
            file->clear();
            file->seekg(static_cast<std::streamoff>(first + offset));
            file->read(buffer, static_cast<std::streamsize>(std::min(left, sizeof buffer)));
            const std::streamsize got = file->gcount();
            return got > 0 && sink.write(buffer, static_cast<std::size_t>(got));
        });
}

void answerAccount(AccountStore& accounts, const httplib::Request& request,
                   httplib::Response& response) {
    auto answer =
        answerAccountCheck(accounts, request.get_header_value("Content-Type"), request.body);
    if (!answer) {
        log::error("server: account check failed: {}", answer.error().message);
        plainStatus(response, 500, "account check failed\n");
        return;
    }
    response.set_content(answer.value(), "application/json; charset=utf-8");
}

std::string formatBaseUrl(const std::string& host, int port) {
    const bool ipv6 = host.find(':') != std::string::npos;
    return fmt::format("https://{}{}{}:{}", ipv6 ? "[" : "", host, ipv6 ? "]" : "", port);
}

}  // namespace

struct LocalServer::Impl {
    std::filesystem::path root;
    std::string host;
    int port = 0;
    std::unique_ptr<AccountStore> accounts;
    std::unique_ptr<TlsServer> http;
    AccessLog accessLog;
    std::thread thread;
    std::atomic<bool> finished{false};
};

LocalServer::LocalServer(std::unique_ptr<Impl> impl) : mImpl(std::move(impl)) {}

LocalServer::~LocalServer() {
    stop();
}

Result<std::unique_ptr<LocalServer>> LocalServer::start(const ServerOptions& options) {
    // A TLS write to a client that has gone raises SIGPIPE; the server must outlive it.
    std::signal(SIGPIPE, SIG_IGN);

    auto impl = std::make_unique<Impl>();
    std::error_code error;
    impl->root = std::filesystem::canonical(options.contentRoot, error);
    if (error || !std::filesystem::is_directory(impl->root)) {
        return Error{fmt::format("content root {} is not a folder", options.contentRoot.string())};
    }
    if (!options.accountsDatabase.empty()) {
        auto accounts = AccountStore::open(options.accountsDatabase);
        if (!accounts) {
            return accounts.error();
        }
        impl->accounts = std::move(accounts.value());
    }
    if (!options.accessLog.empty()) {
        if (auto opened = impl->accessLog.open(options.accessLog); !opened) {
            return opened.error();
        }
    }

    impl->http = std::make_unique<TlsServer>(options.certificateFile.c_str(),
                                             options.privateKeyFile.c_str(), options.limits);
    if (!impl->http->is_valid()) {
        return Error{fmt::format("cannot use the certificate {} with the key {}",
                                 options.certificateFile.string(),
                                 options.privateKeyFile.string())};
    }
    TlsServer& http = *impl->http;
    // The library's default adds SO_REUSEPORT, which would let a second server share the port.
    http.set_socket_options([](int socket) {
        int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    http.set_payload_max_length(options.maxBodyBytes);
    http.set_exception_handler(
        [](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
            log::error("server: a request failed unexpectedly");
            plainStatus(response, 500, "internal error\n");
        });
    if (options.answerDelay.count() > 0) {
        http.set_pre_routing_handler(
            [delay = options.answerDelay](const httplib::Request&, httplib::Response&) {
                std::this_thread::sleep_for(delay);
                return httplib::Server::HandlerResponse::Unhandled;
            });
    }
    Impl* state = impl.get();
    http.set_logger([state](const httplib::Request& request, const httplib::Response& response) {
        state->accessLog.write(request, response);
    });
    http.Get(".*", [state](const httplib::Request& request, httplib::Response& response) {
        serveFile(state->root, request, response);
    });
    if (impl->accounts) {
        http.Post(kAccountCheckPath,
                  [state](const httplib::Request& request, httplib::Response& response) {
                      answerAccount(*state->accounts, request, response);
                  });
    }

    impl->host = options.host;
    if (options.port == 0) {
        impl->port = http.bind_to_any_port(options.host);
    } else if (http.bind_to_port(options.host, options.port)) {
        impl->port = options.port;
    } else {
        impl->port = -1;
    }
    if (impl->port <= 0) {
        return Error{fmt::format("cannot listen on {} port {}", options.host, options.port)};
    }
    http.widenBacklog();

    impl->thread = std::thread([state] {
        state->http->listen_after_bind();
        state->finished = true;
    });
    // stop() only takes effect once the accept loop runs, so wait for it to start.
    while (!http.is_running() && !impl->finished) {
        std::this_thread::yield();
    }
    if (impl->finished) {
        impl->thread.join();
        return Error{
            fmt::format("the server on {} port {} stopped at once", options.host, impl->port)};
    }
    log::info("server: serving {} on {}", impl->root.string(),
              formatBaseUrl(impl->host, impl->port));
    return std::unique_ptr<LocalServer>(new LocalServer(std::move(impl)));
}

int LocalServer::port() const {
    return mImpl->port;
}

std::string LocalServer::baseUrl() const {
    return formatBaseUrl(mImpl->host, mImpl->port);
}

void LocalServer::stop() {
    if (mImpl->thread.joinable()) {
        mImpl->http->stopServing();
        mImpl->thread.join();
    }
}

}  // namespace pel::server
