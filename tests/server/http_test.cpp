// The local server's HTTP/1.1 as peers meet it: answers in order on a kept connection, HEAD,
// leave to send a body, refusals that close, and delayed answers.
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/server/server_fixture.h"
#include "tests/server/tls_peer.h"
#include "tests/support/temp_dir.h"

namespace pel::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kSixteen = "0123456789abcdef";

std::string get(const std::string& path, const std::string& fields = "") {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + fields + "\r\n";
}

std::string statusLine(const std::string& answer) {
    return answer.substr(0, answer.find("\r\n"));
}

std::string body(const std::string& answer) {
    const std::size_t end = answer.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

class HttpTest : public ::testing::Test {
protected:
    void SetUp() override { std::ofstream(mDir / "sixteen", std::ios::binary) << kSixteen; }

    void start(const server::ConnectionLimits& limits = {},
               std::chrono::milliseconds answerDelay = 0ms) {
        server::ServerOptions options = serverOptions(mDir.path());
        options.limits = limits;
        options.answerDelay = answerDelay;
        auto started = server::LocalServer::start(options);
        ASSERT_TRUE(started.ok()) << started.error().message;
        mServer = std::move(started.value());
    }

    std::unique_ptr<Peer> connect() {
        auto peer = std::make_unique<Peer>(mServer->port());
        EXPECT_TRUE(peer->connected());
        EXPECT_TRUE(peer->startTls());
        return peer;
    }

    TempDir mDir;
    std::unique_ptr<server::LocalServer> mServer;
};

TEST_F(HttpTest, HeadAnswersWithTheHeadAloneAndTheConnectionGoesOn) {
    start();
    auto peer = connect();
    ASSERT_TRUE(peer->send("HEAD /sixteen HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    const std::string head = peer->readAnswer(true);
    EXPECT_EQ(statusLine(head), "HTTP/1.1 200 OK");
    EXPECT_NE(head.find("Content-Length: 16\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("Accept-Ranges: bytes\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("\r\nDate: "), std::string::npos) << head;
    // Had the body come after the head, it would stand before the next answer.
    ASSERT_TRUE(peer->send(get("/sixteen")));
    const std::string answer = peer->readAnswer();
    EXPECT_EQ(statusLine(answer), "HTTP/1.1 200 OK");
    EXPECT_EQ(body(answer), kSixteen);
}

TEST_F(HttpTest, RequestsSentTogetherAreAnsweredInOrder) {
    start();
    auto peer = connect();
    ASSERT_TRUE(
        peer->send(get("/sixteen") + get("/missing") + get("/sixteen", "Range: bytes=2-4\r\n")));
    const std::string first = peer->readAnswer();
    const std::string second = peer->readAnswer();
    const std::string third = peer->readAnswer();
    EXPECT_EQ(statusLine(first), "HTTP/1.1 200 OK");
    EXPECT_EQ(body(first), kSixteen);
    EXPECT_EQ(statusLine(second), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(statusLine(third), "HTTP/1.1 206 Partial Content");
    EXPECT_EQ(body(third), "234");
}

TEST_F(HttpTest, APeerThatAsksToContinueGetsLeaveBeforeItSendsTheBody) {
    start();
    auto peer = connect();
    ASSERT_TRUE(
        peer->send("POST /sixteen HTTP/1.1\r\nHost: 127.0.0.1\r\nExpect: 100-continue\r\n"
                   "Content-Length: 4\r\n\r\n"));
    EXPECT_EQ(peer->readAnswer(), "HTTP/1.1 100 Continue\r\n\r\n");
    ASSERT_TRUE(peer->send("body"));
    // Only the account check takes a body; the file is not posted to.
    EXPECT_EQ(statusLine(peer->readAnswer()), "HTTP/1.1 404 Not Found");
    ASSERT_TRUE(peer->send(get("/sixteen")));
    EXPECT_EQ(body(peer->readAnswer()), kSixteen);
}

TEST_F(HttpTest, MalformedRequestsAreRefusedAndTheConnectionCloses) {
    start();
    struct Case {
        const char* name;
        std::string request;
        const char* status;
    };
    const std::vector<Case> cases = {
        {"no request line", "hello there\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"no Host", "GET /sixteen HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"a later HTTP", "GET /sixteen HTTP/3.0\r\nHost: 127.0.0.1\r\n\r\n",
         "HTTP/1.1 505 HTTP Version Not Supported"},
        {"a chunked body",
         "POST /sixteen HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n"
         "4\r\nbody\r\n0\r\n\r\n",
         "HTTP/1.1 411 Length Required"},
        {"a body too large",
         "POST /sixteen HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 99999\r\n\r\n",
         "HTTP/1.1 413 Payload Too Large"},
        {"a head too large", get("/sixteen", "X-Filler: " + std::string(20000, 'x') + "\r\n"),
         "HTTP/1.1 431 Request Header Fields Too Large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto peer = connect();
        ASSERT_TRUE(peer->send(c.request));
        const std::string answer = peer->readAnswer();
        EXPECT_EQ(statusLine(answer), c.status);
        EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos) << answer;
        EXPECT_EQ(peer->readOnce(), "");
    }
}

TEST_F(HttpTest, MethodsOtherThanReadingAreNotAllowed) {
    start();
    auto peer = connect();
    ASSERT_TRUE(peer->send("DELETE /sixteen HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    const std::string answer = peer->readAnswer();
    EXPECT_EQ(statusLine(answer), "HTTP/1.1 405 Method Not Allowed");
    EXPECT_NE(answer.find("Allow: GET, HEAD\r\n"), std::string::npos) << answer;
    EXPECT_TRUE(std::filesystem::exists(mDir / "sixteen"));
}

TEST_F(HttpTest, AConnectionServesItsLimitOfRequestsThenCloses) {
    server::ConnectionLimits limits;
    limits.requestsPerConnection = 3;
    start(limits);
    auto peer = connect();
    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(peer->send(get("/sixteen")));
        const std::string answer = peer->readAnswer();
        EXPECT_EQ(body(answer), kSixteen);
        EXPECT_EQ(answer.find("Connection: close\r\n") != std::string::npos, i == 3) << answer;
    }
    EXPECT_EQ(peer->readOnce(), "");
}

TEST_F(HttpTest, DelayedAnswersWaitTogetherAndStopSendsThemAtOnce) {
    start({}, 400ms);
    std::vector<std::unique_ptr<Peer>> peers;
    for (int i = 0; i < 8; ++i) {
        peers.push_back(connect());
    }
    const auto before = std::chrono::steady_clock::now();
    for (auto& peer : peers) {
        ASSERT_TRUE(peer->send(get("/sixteen")));
    }
    for (auto& peer : peers) {
        EXPECT_EQ(body(peer->readAnswer()), kSixteen);
    }
    const auto waited = std::chrono::steady_clock::now() - before;
    // Each waits its own delay, none waits for another's.
    EXPECT_GE(waited, 400ms);
    EXPECT_LT(waited, 4 * 400ms);

    // A request in its delay is answered when the server stops, without waiting it out.
    start({}, 60s);
    auto late = connect();
    ASSERT_TRUE(late->send(get("/sixteen")));
    ASSERT_FALSE(late->heardWithin(200ms));
    const auto stopping = std::chrono::steady_clock::now();
    mServer->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 5s);
    const std::string answer = late->readAnswer();
    EXPECT_EQ(body(answer), kSixteen);
    EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos) << answer;
}

}  // namespace
}  // namespace pel::testing
