// The local content server against nginx (Debian's nginx-light, scripts/setup installs it),
// both started here as programs of their own on the same files, certificate and key. Each
// nginx benchmark is the anchor of the pelmoras-server one after it:
//   kept: a 16-byte manifest on a kept connection, one request after the other;
//   fresh: the same manifest on a fresh TLS connection each time (handshake, request, close);
//   bundle: a 1 MiB bundle on a kept connection.
// "slow" fetches the manifest on fresh connections while 1,000 slow clients (half trickling a
// TLS handshake a byte at a time, half holding idle TCP connections) press on the server; its
// anchor is the same server's quiet "fresh" rate, so vs_quiet_server >= 0.5 means slowed less than
// 2x. server_cpu_us is the server's CPU time per request (user and system, all its processes).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "bench/anchor.h"
#include "tests/server/tls_peer.h"
#include "tests/support/https_server.h"
#include "tools/server/connection_limits.h"
#include "tools/server/local_server.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using pel::bench::recordAnchor;
using pel::bench::reportAgainst;
using pel::bench::SpeedMeter;

constexpr const char* kFolder = "apps/pelmoras/assetbundles_ver1.2.0/android/system/";
constexpr const char* kManifestName = "_sys_test.manifest";
constexpr const char* kManifest = "CRC: 1234567890\n";
constexpr const char* kBundleName = "_sys_test";
constexpr std::size_t kBundleBytes = 1024 * 1024;
constexpr int kSlowClients = 1000;

std::string manifestPath() {
    return std::string("/") + kFolder + kManifestName;
}
std::string bundlePath() {
    return std::string("/") + kFolder + kBundleName;
}

// A folder of its own below the system's temporary folder, removed at exit.
class Scratch {
public:
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "pelmoras-server-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        mPath = pattern;
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(mPath, ignored);
    }
    const fs::path& path() const { return mPath; }

private:
    fs::path mPath;
};

void writeFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string bundleBytes() {
    std::string bytes(kBundleBytes, '\0');
    std::uint32_t state = 12345;
    for (char& c : bytes) {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

std::optional<fs::path> findNginx() {
    std::vector<fs::path> places = {"/usr/sbin", "/sbin"};
    if (const char* path = std::getenv("PATH")) {
        std::stringstream list(path);
        for (std::string dir; std::getline(list, dir, ':');) {
            places.emplace_back(dir);
        }
    }
    for (const fs::path& dir : places) {
        if (::access((dir / "nginx").c_str(), X_OK) == 0) {
            return dir / "nginx";
        }
    }
    return std::nullopt;
}

int freePort() {
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    return ntohs(address.sin_port);
}

int connectTcp(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool portAnswers(int port) {
    const int fd = connectTcp(port);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

// User and system CPU seconds of a process and its children (nginx's workers).
double cpuSeconds(pid_t pid) {
    double seconds = 0;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t end = text.rfind(')');
    if (end != std::string::npos) {
        std::istringstream fields(text.substr(end + 2));
        std::string field;
        // After the name: state is field 3; utime and stime are fields 14 and 15.
        for (int index = 3; index <= 15 && fields >> field; ++index) {
            if (index >= 14) {
                seconds += std::stod(field) / static_cast<double>(::sysconf(_SC_CLK_TCK));
            }
        }
    }
    std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                           "/children");
    for (pid_t child; children >> child;) {
        seconds += cpuSeconds(child);
    }
    return seconds;
}

// A server program started for the benchmarks and stopped with SIGTERM at exit.
class ServerProcess {
public:
    ServerProcess(const std::vector<std::string>& args, const fs::path& log) {
        std::vector<char*> argv;
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawn(&mPid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            mPid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~ServerProcess() {
        if (mPid > 0) {
            ::kill(mPid, SIGTERM);
            ::waitpid(mPid, nullptr, 0);
        }
    }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    pid_t pid() const { return mPid; }
    bool running() const { return mPid > 0 && ::waitpid(mPid, nullptr, WNOHANG) == 0; }

private:
    pid_t mPid = -1;
};

// A TLS client as the app is one: it checks the server against the test authority.
class Client {
public:
    explicit Client(const fs::path& caFile) : mContext(SSL_CTX_new(TLS_client_method())) {
        SSL_CTX_load_verify_locations(mContext, caFile.c_str(), nullptr);
        SSL_CTX_set_verify(mContext, SSL_VERIFY_PEER, nullptr);
    }
    ~Client() {
        close();
        SSL_CTX_free(mContext);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool open(int port) {
        close();
        mSocket = connectTcp(port);
        if (mSocket < 0) {
            return false;
        }
        const int on = 1;
        ::setsockopt(mSocket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        timeval limit{30, 0};
        ::setsockopt(mSocket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        mSsl = SSL_new(mContext);
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(mSsl), "127.0.0.1");
        SSL_set_fd(mSsl, mSocket);
        return SSL_connect(mSsl) == 1;
    }

    void close() {
        if (mSsl) {
            SSL_free(mSsl);
            mSsl = nullptr;
        }
        if (mSocket >= 0) {
            ::close(mSocket);
            mSocket = -1;
        }
    }

    bool isOpen() const { return mSsl != nullptr; }

    // One GET on the open connection. False unless the answer is 200 with `expectedBytes`.
    // The connection is closed when the server said it closes it.
    bool get(const std::string& path, std::size_t expectedBytes, bool close) {
        const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                                    (close ? "Connection: close\r\n" : "") + "\r\n";
        if (SSL_write(mSsl, request.data(), static_cast<int>(request.size())) <= 0) {
            return false;
        }
        std::string head;
        std::size_t headEnd = std::string::npos;
        while (headEnd == std::string::npos) {
            if (!readSome(head)) {
                return false;
            }
            headEnd = head.find("\r\n\r\n");
        }
        const std::string lower = lowered(head.substr(0, headEnd));
        const std::size_t lengthAt = lower.find("\r\ncontent-length:");
        if (head.compare(0, 12, "HTTP/1.1 200") != 0 || lengthAt == std::string::npos ||
            std::stoull(lower.substr(lengthAt + 17)) != expectedBytes) {
            return false;
        }
        std::size_t body = head.size() - headEnd - 4;
        while (body < expectedBytes) {
            const int got = SSL_read(mSsl, mBuffer, sizeof mBuffer);
            if (got <= 0) {
                return false;
            }
            body += static_cast<std::size_t>(got);
        }
        if (close || lower.find("\r\nconnection: close") != std::string::npos) {
            this->close();
        }
        return body == expectedBytes;
    }

private:
    static std::string lowered(std::string text) {
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return text;
    }

    bool readSome(std::string& into) {
        const int got = SSL_read(mSsl, mBuffer, sizeof mBuffer);
        if (got <= 0) {
            return false;
        }
        into.append(mBuffer, static_cast<std::size_t>(got));
        return true;
    }

    SSL_CTX* mContext;
    SSL* mSsl = nullptr;
    int mSocket = -1;
    char mBuffer[64 * 1024];
};

// Both servers, started once for the whole run on one content folder.
class Servers {
public:
    static Servers& get() {
        static Servers servers;
        return servers;
    }

    int nginxPort() const { return mNginxPort; }
    int serverPort() const { return mServerPort; }
    pid_t nginxPid() const { return mNginx ? mNginx->pid() : -1; }
    pid_t serverPid() const { return mServer ? mServer->pid() : -1; }
    const fs::path& caFile() const { return mCertificates.caFile; }
    const std::string& error() const { return mError; }

private:
    Servers() : mCertificates(pel::testing::TestCertificates::primary()) {
        // A thousand slow clients need as many descriptors, here and in the servers.
        rlimit files{};
        if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
            files.rlim_cur = files.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &files);
        }
        const fs::path content = mScratch.path() / "content";
        writeFile(content / kFolder / kManifestName, kManifest);
        writeFile(content / kFolder / kBundleName, bundleBytes());
        startServer(content);
        startNginx(content);
    }

    void startServer(const fs::path& content) {
        const fs::path portFile = mScratch.path() / "server.port";
        mServer = std::make_unique<ServerProcess>(
            std::vector<std::string>{PELMORAS_SERVER_PROGRAM, "--root", content.string(), "--cert",
                                     mCertificates.serverCert.string(), "--key",
                                     mCertificates.serverKey.string(), "--port", "0", "--port-file",
                                     portFile.string(), "--access-log",
                                     (mScratch.path() / "server-access.log").string()},
            mScratch.path() / "server.out");
        for (int wait = 0; wait < 100 && mServer->running(); ++wait) {
            std::ifstream in(portFile);
            if (in >> mServerPort) {
                return;
            }
            std::this_thread::sleep_for(50ms);
        }
        mError += "pelmoras-server did not start; ";
        mServerPort = -1;
    }

    void startNginx(const fs::path& content) {
        const auto nginx = findNginx();
        if (!nginx) {
            mError += "nginx is not installed (scripts/setup installs nginx-light); ";
            return;
        }
        const fs::path dir = mScratch.path() / "nginx";
        fs::create_directories(dir / "body");
        mNginxPort = freePort();
        // As many workers, requests on one connection and as long an idle wait as
        // pelmoras-server.
        const pel::server::ConnectionLimits limits;
        const std::size_t workers = pel::server::ServerOptions{}.threads;
        std::ofstream conf(dir / "nginx.conf");
        // Plain defaults but for what both servers must share: the files, the certificate,
        // the TLS versions, the access log, the workers, the requests per connection and the
        // idle time.
        conf << "daemon off;\n"
             << "worker_processes " << workers << ";\n"
             << (::geteuid() == 0 ? "user root;\n" : "") << "pid " << (dir / "nginx.pid").string()
             << ";\n"
             << "error_log " << (dir / "error.log").string() << ";\n"
             << "worker_rlimit_nofile " << 4 * kSlowClients << ";\n"
             << "events { worker_connections " << 2 * kSlowClients << "; }\n"
             << "http {\n"
             << "  default_type application/octet-stream;\n"
             << "  access_log " << (dir / "access.log").string() << ";\n"
             << "  client_body_temp_path " << (dir / "body").string() << ";\n"
             << "  keepalive_requests " << limits.requestsPerConnection << ";\n"
             << "  keepalive_timeout " << limits.keepAlive.count() << "ms;\n"
             << "  server {\n"
             << "    listen 127.0.0.1:" << mNginxPort << " ssl;\n"
             << "    ssl_certificate " << mCertificates.serverCert.string() << ";\n"
             << "    ssl_certificate_key " << mCertificates.serverKey.string() << ";\n"
             << "    ssl_protocols TLSv1.2 TLSv1.3;\n"
             << "    root " << content.string() << ";\n"
             << "  }\n"
             << "}\n";
        conf.close();
        mNginx = std::make_unique<ServerProcess>(
            std::vector<std::string>{nginx->string(), "-p", dir.string(), "-c",
                                     (dir / "nginx.conf").string()},
            dir / "nginx.out");
        for (int wait = 0; wait < 100 && mNginx->running(); ++wait) {
            if (portAnswers(mNginxPort)) {
                return;
            }
            std::this_thread::sleep_for(50ms);
        }
        mError += "nginx did not start (see its error.log); ";
        mNginxPort = -1;
    }

    Scratch mScratch;
    pel::testing::CertificateSet mCertificates;
    std::unique_ptr<ServerProcess> mServer;
    std::unique_ptr<ServerProcess> mNginx;
    int mServerPort = -1;
    int mNginxPort = -1;
    std::string mError;
};

// Clients that keep a server busy while doing nothing useful: half trickle a TLS client hello
// one byte at a time, half connect and stay silent. Those the server drops come back.
class SlowClients {
public:
    SlowClients(int port, int count) : mPort(port), mHello(pel::testing::tlsClientHello()) {
        for (int i = 0; i < count; ++i) {
            mPeers.push_back({-1, i % 2 == 0, 0});
            reconnect(mPeers.back());
        }
        mThread = std::thread([this] { press(); });
    }
    ~SlowClients() {
        mStop = true;
        mThread.join();
        for (const Peer& peer : mPeers) {
            if (peer.socket >= 0) {
                ::close(peer.socket);
            }
        }
    }
    SlowClients(const SlowClients&) = delete;
    SlowClients& operator=(const SlowClients&) = delete;

private:
    struct Peer {
        int socket;
        bool trickles;
        std::size_t sent;
    };

    void reconnect(Peer& peer) {
        if (peer.socket >= 0) {
            ::close(peer.socket);
        }
        peer.socket = connectTcp(mPort);
        peer.sent = 0;
    }

    void press() {
        while (!mStop) {
            for (Peer& peer : mPeers) {
                pollfd fd{peer.socket, POLLIN, 0};
                // Anything from the server here is its close.
                if (peer.socket < 0 || ::poll(&fd, 1, 0) > 0) {
                    reconnect(peer);
                } else if (peer.trickles && peer.sent < mHello.size()) {
                    ::send(peer.socket, mHello.data() + peer.sent, 1, MSG_NOSIGNAL);
                    ++peer.sent;
                }
            }
            std::this_thread::sleep_for(100ms);
        }
    }

    int mPort;
    std::string mHello;
    std::vector<Peer> mPeers;
    std::atomic<bool> mStop{false};
    std::thread mThread;
};

enum class Target { Nginx, Server };

int portOf(Target target) {
    return target == Target::Nginx ? Servers::get().nginxPort() : Servers::get().serverPort();
}
pid_t pidOf(Target target) {
    return target == Target::Nginx ? Servers::get().nginxPid() : Servers::get().serverPid();
}

// Runs `request` once per iteration; the requests per second, 0 when one failed.
template <class Request>
double measure(benchmark::State& state, Target target, Request request) {
    if (portOf(target) <= 0) {
        state.SkipWithError(Servers::get().error().c_str());
        return 0;
    }
    const double cpuBefore = cpuSeconds(pidOf(target));
    SpeedMeter meter;
    for (auto _ : state) {
        if (!request()) {
            state.SkipWithError("a request failed");
            return 0;
        }
    }
    const double rate = meter.bytesPerSecond(state, 1.0);
    state.counters["requests_per_s"] = rate;
    state.counters["server_cpu_us"] =
        (cpuSeconds(pidOf(target)) - cpuBefore) * 1e6 / static_cast<double>(state.iterations());
    return rate;
}

// nginx's rate is the anchor, pelmoras-server's is reported against it.
void report(benchmark::State& state, Target target, const std::string& anchor, double rate) {
    if (rate <= 0) {
        return;
    }
    if (target == Target::Nginx) {
        recordAnchor(anchor, rate);
    } else {
        reportAgainst(state, anchor, rate);
    }
}

double keptConnection(benchmark::State& state, Target target, const std::string& path,
                      std::size_t bytes) {
    Client client(Servers::get().caFile());
    const int port = portOf(target);
    return measure(state, target, [&] {
        if (!client.isOpen() && !client.open(port)) {
            return false;
        }
        return client.get(path, bytes, false);
    });
}

double freshConnection(benchmark::State& state, Target target) {
    Client client(Servers::get().caFile());
    const int port = portOf(target);
    return measure(state, target, [&] {
        return client.open(port) && client.get(manifestPath(), std::strlen(kManifest), true);
    });
}

// The manifest on fresh connections while slow clients press on the same server.
double freshConnectionUnderSlowClients(benchmark::State& state, Target target) {
    std::optional<SlowClients> slow;
    if (portOf(target) > 0) {
        slow.emplace(portOf(target), kSlowClients);
        // Until the server has taken them all in.
        std::this_thread::sleep_for(1s);
    }
    return freshConnection(state, target);
}

void BM_NginxKeptConnection(benchmark::State& state) {
    report(state, Target::Nginx, "nginx_kept",
           keptConnection(state, Target::Nginx, manifestPath(), std::strlen(kManifest)));
}
BENCHMARK(BM_NginxKeptConnection)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_ServerKeptConnection(benchmark::State& state) {
    report(state, Target::Server, "nginx_kept",
           keptConnection(state, Target::Server, manifestPath(), std::strlen(kManifest)));
}
BENCHMARK(BM_ServerKeptConnection)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_NginxFreshTls(benchmark::State& state) {
    report(state, Target::Nginx, "nginx_fresh", freshConnection(state, Target::Nginx));
}
BENCHMARK(BM_NginxFreshTls)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_ServerFreshTls(benchmark::State& state) {
    const double rate = freshConnection(state, Target::Server);
    report(state, Target::Server, "nginx_fresh", rate);
    // The anchor of the same server under slow clients.
    if (rate > 0) {
        recordAnchor("quiet_server", rate);
    }
}
BENCHMARK(BM_ServerFreshTls)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_NginxKeptConnectionBundle(benchmark::State& state) {
    report(state, Target::Nginx, "nginx_bundle",
           keptConnection(state, Target::Nginx, bundlePath(), kBundleBytes));
}
BENCHMARK(BM_NginxKeptConnectionBundle)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_ServerKeptConnectionBundle(benchmark::State& state) {
    report(state, Target::Server, "nginx_bundle",
           keptConnection(state, Target::Server, bundlePath(), kBundleBytes));
}
BENCHMARK(BM_ServerKeptConnectionBundle)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_NginxFreshTlsWithSlowClients(benchmark::State& state) {
    report(state, Target::Nginx, "nginx_slow",
           freshConnectionUnderSlowClients(state, Target::Nginx));
}
BENCHMARK(BM_NginxFreshTlsWithSlowClients)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_ServerFreshTlsWithSlowClients(benchmark::State& state) {
    const double rate = freshConnectionUnderSlowClients(state, Target::Server);
    report(state, Target::Server, "nginx_slow", rate);
    if (rate > 0) {
        reportAgainst(state, "quiet_server", rate);
    }
}
BENCHMARK(BM_ServerFreshTlsWithSlowClients)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace
