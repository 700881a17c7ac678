#include "tools/server/local_server.h"

#include <csignal>
#include <optional>

#include <sys/resource.h>

#include "engine/core/log.h"
#include "tools/server/access_log.h"
#include "tools/server/account_check.h"
#include "tools/server/accounts.h"
#include "tools/server/byte_range.h"
#include "tools/server/content_root.h"
#include "tools/server/tls_server.h"

namespace pel::server {

namespace {

std::string contentType(std::string_view path) {
    const std::string extension = std::filesystem::path(path).extension().string();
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

Answer serveFile(const ContentRoot& root, const HttpRequest& request) {
    ContentFile found = root.find(request.path);
    if (found.outcome == ContentFile::Outcome::Forbidden) {
        return Answer::text(403, "forbidden\n");
    }
    if (found.outcome == ContentFile::Outcome::Missing) {
        return Answer::text(404, "not found\n");
    }
    const std::uint64_t size = found.size;
    const RangeAnswer range = resolveRange(request.header("Range"), size);
    if (range.kind == RangeAnswer::Kind::Unsatisfiable) {
        Answer answer = Answer::text(416, "range not satisfiable\n");
        answer.headers.emplace_back("Content-Range", fmt::format("bytes */{}", size));
        return answer;
    }
    Answer answer;
    answer.contentType = contentType(request.path);
    answer.headers.emplace_back("Accept-Ranges", "bytes");
    answer.length = size;
    if (range.kind == RangeAnswer::Kind::Part) {
        answer.status = 206;
        answer.offset = range.first;
        answer.length = range.length;
        answer.headers.emplace_back(
            "Content-Range",
            fmt::format("bytes {}-{}/{}", range.first, range.first + range.length - 1, size));
    }
    if (answer.length > 0) {
        answer.file = std::move(found.file);
    }
    return answer;
}

Answer answerAccount(AccountStore& accounts, const std::string& contentType,
                     const std::string& body) {
    auto answer = answerAccountCheck(accounts, contentType, body);
    if (!answer) {
        log::error("server: account check failed: {}", answer.error().message);
        return Answer::text(500, "account check failed\n");
    }
    Answer reply;
    reply.contentType = "application/json; charset=utf-8";
    reply.body = std::move(answer.value());
    return reply;
}

std::string formatBaseUrl(const std::string& host, int port) {
    const bool ipv6 = host.find(':') != std::string::npos;
    return fmt::format("https://{}{}{}:{}", ipv6 ? "[" : "", host, ipv6 ? "]" : "", port);
}

// A server holds a descriptor per peer, so it may use as many as the system lets it.
void raiseDescriptorLimit() {
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
}

}  // namespace

struct LocalServer::Impl {
    std::optional<ContentRoot> root;
    std::string host;
    std::unique_ptr<AccountStore> accounts;
    std::unique_ptr<AccessLog> accessLog;
    // Last, so that it stops before what its handlers use goes.
    std::unique_ptr<TlsServer> https;

    Reply handle(const HttpRequest& request) const {
        if (request.method == "GET" || request.method == "HEAD") {
            return serveFile(*root, request);
        }
        if (request.method == "POST") {
            if (accounts && request.path == kAccountCheckPath) {
                // Hashing the password takes a while: off the serving threads.
                return Work([store = accounts.get(),
                             type = std::string(request.header("Content-Type")),
                             body = request.body] { return answerAccount(*store, type, body); });
            }
            return Answer::text(404, "not found\n");
        }
        Answer answer = Answer::text(405, "method not allowed\n");
        answer.headers.emplace_back("Allow", accounts ? "GET, HEAD, POST" : "GET, HEAD");
        return answer;
    }
};

LocalServer::LocalServer(std::unique_ptr<Impl> impl) : mImpl(std::move(impl)) {}

LocalServer::~LocalServer() {
    stop();
}

Result<std::unique_ptr<LocalServer>> LocalServer::start(const ServerOptions& options) {
    // A TLS write to a client that has gone raises SIGPIPE; the server must outlive it.
    std::signal(SIGPIPE, SIG_IGN);
    raiseDescriptorLimit();

    if (options.maxBodyBytes == 0 || options.maxBodyBytes > kMaxBodyLimit) {
        return Error{fmt::format("the largest request body must be 1 to {} bytes, not {}",
                                 kMaxBodyLimit, options.maxBodyBytes)};
    }
    if (options.threads == 0 || options.threads > kMaxThreads) {
        return Error{
            fmt::format("the server needs 1 to {} threads, not {}", kMaxThreads, options.threads)};
    }
    auto impl = std::make_unique<Impl>();
    auto root = ContentRoot::open(options.contentRoot);
    if (!root) {
        return root.error();
    }
    impl->root = std::move(root.value());
    if (!options.accountsDatabase.empty()) {
        auto accounts = AccountStore::open(options.accountsDatabase);
        if (!accounts) {
            return accounts.error();
        }
        impl->accounts = std::move(accounts.value());
    }
    if (!options.accessLog.empty()) {
        auto log = AccessLog::open(options.accessLog);
        if (!log) {
            return log.error();
        }
        impl->accessLog = std::move(log.value());
    }

    TlsServerSettings settings;
    settings.certificateFile = options.certificateFile;
    settings.privateKeyFile = options.privateKeyFile;
    settings.host = options.host;
    settings.port = options.port;
    settings.limits = options.limits;
    settings.maxBodyBytes = options.maxBodyBytes;
    settings.threads = options.threads;
    settings.answerDelay = options.answerDelay;
    const Impl* state = impl.get();
    Logger logger;
    if (impl->accessLog) {
        logger = [log = impl->accessLog.get()](const HttpRequest& request, int status) {
            log->write(request.method, request.target, status);
        };
    }
    auto https = TlsServer::start(
        settings, [state](const HttpRequest& request) { return state->handle(request); },
        std::move(logger));
    if (!https) {
        return https.error();
    }
    impl->https = std::move(https.value());
    impl->host = options.host;
    log::info("server: serving {} on {}", impl->root->path().string(),
              formatBaseUrl(impl->host, impl->https->port()));
    return std::unique_ptr<LocalServer>(new LocalServer(std::move(impl)));
}

int LocalServer::port() const {
    return mImpl->https->port();
}

std::string LocalServer::baseUrl() const {
    return formatBaseUrl(mImpl->host, port());
}

void LocalServer::stop() {
    mImpl->https->stop();
    // Nothing logs any more.
    mImpl->accessLog.reset();
}

}  // namespace pel::server
