// How the local server treats its peers: small answers at once, byte ranges, and peers that are
// slow, silent or many. Every peer here is on the loopback address.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include "tests/server/server_fixture.h"
#include "tests/server/tls_peer.h"
#include "tests/support/temp_dir.h"
#include "tools/server/byte_range.h"

namespace pel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kManifestPath = "/item_00401.manifest";
constexpr const char* kManifest = "CRC: 123456789\n";
constexpr const char* kSixteenPath = "/sixteen";
constexpr const char* kSixteen = "0123456789abcdef";

int localPort(int socket) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

class ConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream(mDir / "item_00401.manifest", std::ios::binary) << kManifest;
        std::ofstream(mDir / "sixteen", std::ios::binary) << kSixteen;
    }

    void start(const server::ConnectionLimits& limits = {}) {
        server::ServerOptions options = serverOptions(mDir.path());
        options.limits = limits;
        auto started = server::LocalServer::start(options);
        ASSERT_TRUE(started.ok()) << started.error().message;
        mServer = std::move(started.value());
    }

    // A well-behaved client on a fresh connection, which gives up after a few seconds: a
    // server held up by other peers fails it.
    httplib::Result fetch(const std::string& path, const httplib::Headers& headers = {}) {
        auto client = trustingClient(mServer->port());
        client->set_connection_timeout(3s);
        client->set_read_timeout(3s);
        client->set_write_timeout(3s);
        return client->Get(path, headers);
    }

    // The median time of fresh, well-behaved fetches of the manifest.
    std::chrono::steady_clock::duration medianFetch(int count) {
        std::vector<std::chrono::steady_clock::duration> times;
        for (int i = 0; i < count; ++i) {
            const auto before = std::chrono::steady_clock::now();
            auto result = fetch(kManifestPath);
            times.push_back(std::chrono::steady_clock::now() - before);
            EXPECT_TRUE(result) << httplib::to_string(result.error());
            if (result) {
                EXPECT_EQ(result->body, kManifest);
            }
        }
        std::sort(times.begin(), times.end());
        return times[times.size() / 2];
    }

    TempDir mDir;
    std::unique_ptr<server::LocalServer> mServer;
};

TEST_F(ConnectionTest, SmallAnswerLeavesInOneRecordOnANoDelaySocket) {
    start();
    Peer peer(mServer->port());
    ASSERT_TRUE(peer.connected());
    ASSERT_TRUE(peer.startTls());

    // The server's end of this connection, found among this process's sockets.
    int serverSide = -1;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        sockaddr_in self{};
        sockaddr_in other{};
        socklen_t selfLength = sizeof self;
        socklen_t otherLength = sizeof other;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&self), &selfLength) == 0 &&
            getpeername(fd, reinterpret_cast<sockaddr*>(&other), &otherLength) == 0 &&
            self.sin_family == AF_INET && ntohs(self.sin_port) == mServer->port() &&
            ntohs(other.sin_port) == localPort(peer.socket())) {
            serverSide = fd;
        }
    }
    ASSERT_GE(serverSide, 0);
    int noDelay = 0;
    socklen_t length = sizeof noDelay;
    ASSERT_EQ(getsockopt(serverSide, IPPROTO_TCP, TCP_NODELAY, &noDelay, &length), 0);
    EXPECT_NE(noDelay, 0);

    ASSERT_TRUE(peer.send(std::string("GET ") + kManifestPath +
                          " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"));
    // Headers and body in the same record: the first read holds both.
    const std::string answer = peer.readOnce();
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
    EXPECT_NE(answer.find("Content-Length: 15\r\n"), std::string::npos) << answer;
    const std::size_t headerEnd = answer.find("\r\n\r\n");
    ASSERT_NE(headerEnd, std::string::npos) << answer;
    EXPECT_EQ(answer.substr(headerEnd + 4), kManifest);
}

TEST(ByteRange, ResolvesAgainstTheFileSize) {
    using Kind = server::RangeAnswer::Kind;
    struct Case {
        const char* header;
        std::uint64_t size;
        Kind kind;
        std::uint64_t first;
        std::uint64_t length;
    };
    const std::vector<Case> cases = {
        {"", 16, Kind::Whole, 0, 0},
        {"bytes=99999-", 16, Kind::Unsatisfiable, 0, 0},
        {"bytes=16-", 16, Kind::Unsatisfiable, 0, 0},
        {"bytes=16-20", 16, Kind::Unsatisfiable, 0, 0},
        {"bytes=99999999999999999999999-", 16, Kind::Unsatisfiable, 0, 0},
        {"bytes=0-", 0, Kind::Unsatisfiable, 0, 0},
        {"bytes=-0", 16, Kind::Unsatisfiable, 0, 0},
        {"bytes=-5", 0, Kind::Unsatisfiable, 0, 0},
        {"bytes=15-", 16, Kind::Part, 15, 1},
        {"bytes=4-7", 16, Kind::Part, 4, 4},
        {"BYTES = 4 - 7", 16, Kind::Whole, 0, 0},
        {"Bytes=4-7", 16, Kind::Part, 4, 4},
        {"bytes=0-99999", 16, Kind::Part, 0, 16},
        {"bytes=0-99999999999999999999999", 16, Kind::Part, 0, 16},
        {"bytes=-4", 16, Kind::Part, 12, 4},
        {"bytes=-99999", 16, Kind::Part, 0, 16},
        {"bytes=7-4", 16, Kind::Whole, 0, 0},
        {"bytes=0-1,4-5", 16, Kind::Whole, 0, 0},
        {"bytes=a-", 16, Kind::Whole, 0, 0},
        {"bytes=-", 16, Kind::Whole, 0, 0},
        {"bytes=+4-7", 16, Kind::Whole, 0, 0},
        {"items=0-1", 16, Kind::Whole, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.header) + " of " + std::to_string(c.size));
        const server::RangeAnswer answer = server::resolveRange(c.header, c.size);
        EXPECT_EQ(answer.kind, c.kind);
        if (c.kind == Kind::Part) {
            EXPECT_EQ(answer.first, c.first);
            EXPECT_EQ(answer.length, c.length);
        }
    }
}

TEST_F(ConnectionTest, RangesAreServedOrRefusedAgainstTheRealSize) {
    start();
    struct Case {
        const char* range;
        int status;
        const char* contentRange;
        std::string body;
    };
    const std::string whole = kSixteen;
    const std::vector<Case> cases = {
        {"bytes=99999-", 416, "bytes */16", ""},    {"bytes=16-", 416, "bytes */16", ""},
        {"bytes=4-7", 206, "bytes 4-7/16", "4567"}, {"bytes=10-", 206, "bytes 10-15/16", "abcdef"},
        {"bytes=-3", 206, "bytes 13-15/16", "def"}, {"bytes=0-99999", 206, "bytes 0-15/16", whole},
        {"bytes=0-1,4-5", 200, "", whole},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        auto result = fetch(kSixteenPath, {{"Range", c.range}});
        ASSERT_TRUE(result) << httplib::to_string(result.error());
        EXPECT_EQ(result->status, c.status);
        EXPECT_EQ(result->get_header_value("Content-Range"), c.contentRange);
        if (c.status == 416) {
            EXPECT_LT(std::stoull(result->get_header_value("Content-Length")), 64u);
        } else {
            EXPECT_EQ(result->body, c.body);
            EXPECT_EQ(result->get_header_value("Content-Length"), std::to_string(c.body.size()));
        }
    }
}

TEST_F(ConnectionTest, FourteenSlowClientsDoNotStopOthersAndStopCutsThem) {
    // Long enough that the slow clients are not dropped during the test, so only the
    // workers can keep the others served.
    server::ConnectionLimits limits;
    limits.handshake = 60s;
    limits.request = 60s;
    start(limits);
    const std::string request = "GET /sixteen HTTP/1.1\r\n";
    std::vector<std::unique_ptr<Peer>> slow;
    for (int i = 0; i < 14; ++i) {
        slow.push_back(std::make_unique<Peer>(mServer->port()));
        ASSERT_TRUE(slow.back()->connected());
        ASSERT_TRUE(slow.back()->startTls());
    }
    // A byte every two seconds from each, with a well-behaved fetch in between.
    for (std::size_t round = 0; round < 2; ++round) {
        for (auto& peer : slow) {
            ASSERT_TRUE(peer->send(request.substr(round, 1)));
        }
        SCOPED_TRACE(round);
        auto result = fetch(kManifestPath);
        ASSERT_TRUE(result) << httplib::to_string(result.error());
        EXPECT_EQ(result->status, 200);
        EXPECT_EQ(result->body, kManifest);
        if (round == 0) {
            std::this_thread::sleep_for(2s);
        }
    }
    for (auto& peer : slow) {
        EXPECT_FALSE(peer->heardWithin(0ms));
    }

    // Stopping does not wait for requests that are still arriving.
    const auto before = std::chrono::steady_clock::now();
    mServer->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, limits.request / 2);
    for (auto& peer : slow) {
        EXPECT_EQ(peer->readOnce(), "");
    }
}

TEST_F(ConnectionTest, FiftyIdleConnectionsDoNotDelayOthers) {
    start();
    std::vector<std::unique_ptr<Peer>> idle;
    for (int i = 0; i < 50; ++i) {
        idle.push_back(std::make_unique<Peer>(mServer->port()));
        ASSERT_TRUE(idle.back()->connected());
    }
    for (int i = 0; i < 3; ++i) {
        auto result = fetch(kManifestPath);
        ASSERT_TRUE(result) << httplib::to_string(result.error());
        EXPECT_EQ(result->status, 200);
    }
}

TEST_F(ConnectionTest, PeersThatTrickleOrSayNothingAreDropped) {
    server::ConnectionLimits limits;
    limits.handshake = 300ms;
    limits.request = 500ms;
    start(limits);
    struct Case {
        const char* name;
        bool tls;
        std::string bytes;
    };
    // Each byte comes well within any wait for one read; only the whole exchange is late.
    const std::vector<Case> cases = {
        {"silent before TLS", false, ""},
        {"trickling a client hello", false,
         std::string("\x16\x03\x01\x02\x00", 5) + std::string(40, '\0')},
        {"trickling a request", true, "GET /sixteen HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Peer peer(mServer->port());
        ASSERT_TRUE(peer.connected());
        if (c.tls) {
            ASSERT_TRUE(peer.startTls());
        }
        std::size_t sent = 0;
        bool dropped = false;
        while (!dropped && sent < c.bytes.size()) {
            peer.send(c.bytes.substr(sent++, 1));
            dropped = peer.heardWithin(100ms);
        }
        if (c.bytes.empty()) {
            dropped = peer.heardWithin(5s);
        }
        ASSERT_TRUE(dropped) << "the whole exchange went through";
        EXPECT_LT(sent, c.bytes.size() + (c.bytes.empty() ? 1 : 0));
        // What the server sent at the end is a close, never an answer.
        EXPECT_EQ(peer.readOnce(), "");
    }
    // The server goes on serving.
    auto result = fetch(kManifestPath);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
}

TEST_F(ConnectionTest, HundredsOfSlowClientsDoNotSlowANormalRequest) {
    // Nobody is dropped for being slow during the test: only how the server waits on them can
    // keep a normal request quick.
    server::ConnectionLimits limits;
    limits.handshake = 60s;
    limits.keepAlive = 60s;
    start(limits);
    const auto quiet = medianFetch(7);

    // Half of them trickle a TLS client hello, half connect and say nothing.
    const std::string hello = tlsClientHello();
    std::vector<std::unique_ptr<Peer>> slow;
    for (int i = 0; i < 400; ++i) {
        slow.push_back(std::make_unique<Peer>(mServer->port()));
        ASSERT_TRUE(slow.back()->connected());
    }
    std::atomic<bool> done{false};
    std::thread trickle([&] {
        for (std::size_t sent = 0; !done && sent < hello.size(); ++sent) {
            for (std::size_t i = 0; i < slow.size(); i += 2) {
                slow[i]->send(hello.substr(sent, 1));
            }
            std::this_thread::sleep_for(50ms);
        }
    });
    const auto busy = medianFetch(7);
    done = true;
    trickle.join();

    // Twice the quiet time, give or take a scheduler's time slice on a loaded machine.
    EXPECT_LE(busy, 2 * quiet + 20ms)
        << "quiet " << std::chrono::duration<double, std::milli>(quiet).count() << " ms, busy "
        << std::chrono::duration<double, std::milli>(busy).count() << " ms";
    // They were all still waiting on the server.
    for (const auto& peer : slow) {
        EXPECT_FALSE(peer->heardWithin(0ms));
    }
}

TEST_F(ConnectionTest, PastTheConnectionLimitPeersWaitUntilOneCloses) {
    server::ConnectionLimits limits;
    limits.connections = 3;
    start(limits);
    std::vector<std::unique_ptr<Peer>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<Peer>(mServer->port()));
        ASSERT_TRUE(held.back()->startTls());
    }
    // The kernel takes the connection; the server does not, so its handshake does not end.
    auto client = trustingClient(mServer->port());
    client->set_connection_timeout(1s);
    client->set_read_timeout(1s);
    EXPECT_FALSE(client->Get(kManifestPath));

    held.pop_back();
    auto result = fetch(kManifestPath);
    ASSERT_TRUE(result) << httplib::to_string(result.error());
    EXPECT_EQ(result->body, kManifest);
}

TEST_F(ConnectionTest, APeerThatDoesNotReadItsAnswerIsDroppedAndOthersAreServed) {
    // Far more than the socket buffers hold, so the answer cannot all be written.
    constexpr std::size_t kBig = 32 * 1024 * 1024;
    std::ofstream(mDir / "big", std::ios::binary) << std::string(kBig, 'x');
    server::ConnectionLimits limits;
    limits.write = 500ms;
    start(limits);
    Peer peer(mServer->port());
    ASSERT_TRUE(peer.startTls());
    ASSERT_TRUE(peer.send("GET /big HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    // Meanwhile the server answers others.
    auto result = fetch(kManifestPath);
    ASSERT_TRUE(result) << httplib::to_string(result.error());
    EXPECT_EQ(result->body, kManifest);

    // Past the write limit the connection is closed: reading now ends, soon and short of the
    // whole file.
    std::this_thread::sleep_for(limits.write * 3);
    const auto before = std::chrono::steady_clock::now();
    std::size_t received = 0;
    for (std::string part; !(part = peer.readOnce()).empty();) {
        received += part.size();
    }
    EXPECT_LT(received, kBig);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
}

TEST_F(ConnectionTest, OnceStoppedTheServerRefusesNewPeersAtOnce) {
    start();
    const int port = mServer->port();
    mServer->stop();
    // A client that finds nobody there fails now, not after its own time-out.
    Peer peer(port);
    EXPECT_FALSE(peer.connected());
}

}  // namespace
}  // namespace pel::testing
