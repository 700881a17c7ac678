#include "engine/web/web_client.h"

#include <atomic>
#include <chrono>
#include <fstream>

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/https_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace pel::web {
namespace {

using ::testing::HasSubstr;
using testing::LogCapture;
using ::testing::Not;
using testing::TestCertificates;
using testing::TestHttpsServer;
using namespace std::chrono_literals;

// A port with a bound socket that never listens: connecting to it is refused at once.
class RefusingPort {
public:
    RefusingPort() : mSocket(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof(address);
        if (bind(mSocket, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
            getsockname(mSocket, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
            mPort = ntohs(address.sin_port);
        }
    }
    ~RefusingPort() { close(mSocket); }
    int port() const { return mPort; }

private:
    int mSocket;
    int mPort = 0;
};

std::string pattern(std::size_t size) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        text[i] = static_cast<char>('a' + (i * 7) % 26);
    }
    return text;
}

// Polls the client until `done` holds. The deadline only keeps a broken build from hanging
// the suite; no test depends on how fast anything is.
template <class Done>
void pumpUntil(WebClient& client, Done done) {
    const auto giveUp = std::chrono::steady_clock::now() + 60s;
    while (!done()) {
        ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "the request never ended";
        client.poll();
        if (!done()) {
            client.waitForActivity(10ms);
        }
    }
}

void waitFor(WebClient& client, const WebRequest& request) {
    pumpUntil(client, [&] { return request.isDone(); });
}

class WebClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.start());
        ASSERT_TRUE(client.addTrustedCaFile(TestCertificates::primary().caFile).ok());
    }

    // Declared before the client, so the client closes its connections first.
    TestHttpsServer server;
    WebClient client;
    LogCapture log;
};

TEST_F(WebClientTest, GetReportsMonotonicProgressEndingAtExactlyOne) {
    constexpr std::size_t kHalf = 64 * 1024;
    const std::string content = pattern(2 * kHalf);
    server.get("/bundle", [&](const httplib::Request&, httplib::Response& response) {
        response.set_header("X-Bundle-Name", "_sys_common");
        response.set_content_provider(
            content.size(), "application/octet-stream",
            [this, content](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                // Send half, then wait until the client has seen some of it.
                if (offset == kHalf) {
                    server.hold();
                }
                const std::size_t end = offset < kHalf ? kHalf : content.size();
                sink.write(content.data() + offset, end - offset);
                return true;
            });
    });

    WebRequest request = client.get(server.url("/bundle?t=20240102030405"));
    std::vector<float> seen;
    pumpUntil(client, [&] {
        if (!request.isDone()) {
            seen.push_back(request.progress());
            if (request.progress() > 0.0f) {
                server.releaseHeld();
            }
        }
        return request.isDone();
    });

    ASSERT_TRUE(request.succeeded()) << request.error();
    EXPECT_EQ(request.progress(), 1.0f);
    EXPECT_EQ(request.statusCode(), 200);
    EXPECT_EQ(request.error(), "");
    EXPECT_EQ(request.body(), content);
    EXPECT_EQ(request.header("x-bundle-name"), "_sys_common");
    EXPECT_EQ(request.header("X-Missing"), std::nullopt);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](float p) { return p > 0.0f; }));
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](float p) { return p < 1.0f; }));
    EXPECT_TRUE(log.lines().empty()) << "a success logs nothing";
}

TEST_F(WebClientTest, ProgressOfABodyOfUnknownSizeStaysBelowOneUntilDone) {
    std::atomic<bool> firstChunkSent = false;
    server.get("/stream", [&](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider(
            "text/plain", [&, chunks = 0](std::size_t, httplib::DataSink& sink) mutable {
                if (chunks++ == 0) {
                    sink.write("first,", 6);
                    firstChunkSent = true;
                    server.hold();
                } else {
                    sink.write("second", 6);
                    sink.done();
                }
                return true;
            });
    });

    WebRequest request = client.get(server.url("/stream"));
    int pollsAfterFirstChunk = 0;
    std::vector<float> seen;
    pumpUntil(client, [&] {
        if (!request.isDone()) {
            seen.push_back(request.progress());
            if (firstChunkSent && ++pollsAfterFirstChunk == 5) {
                server.releaseHeld();
            }
        }
        return request.isDone();
    });

    ASSERT_TRUE(request.succeeded()) << request.error();
    EXPECT_EQ(request.body(), "first,second");
    EXPECT_EQ(request.progress(), 1.0f);
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](float p) { return p < 1.0f; }));
}

TEST_F(WebClientTest, PostedFormFieldsArriveDecodedExactly) {
    server.post("/pelmoras/app/chkUser.php", [](const httplib::Request&, httplib::Response& r) {
        r.set_content(R"({"result":1})", "application/json");
    });
    const std::vector<FormField> fields = {
        {"email", "a+b@x.jp"}, {"password", "p&ss=1 %"}, {"nickname", "テスト"}};

    WebRequest request = client.postForm(server.url("/pelmoras/app/chkUser.php"), fields);
    waitFor(client, request);

    ASSERT_TRUE(request.succeeded()) << request.error();
    EXPECT_EQ(request.body(), R"({"result":1})");
    const auto received = server.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "POST");
    EXPECT_THAT(received[0].headers.find("Content-Type")->second,
                HasSubstr("application/x-www-form-urlencoded"));
    ASSERT_EQ(received[0].params.size(), 3u);
    EXPECT_EQ(received[0].params.find("email")->second, "a+b@x.jp");
    EXPECT_EQ(received[0].params.find("password")->second, "p&ss=1 %");
    EXPECT_EQ(received[0].params.find("nickname")->second, "テスト");
    for (const auto& line : log.lines()) {
        EXPECT_THAT(line.text, Not(HasSubstr("p&ss")));
        EXPECT_THAT(line.text, Not(HasSubstr("p%26ss")));
    }
}

struct StatusCase {
    int status;
    std::string text;
};

class WebClientStatusTest : public WebClientTest,
                            public ::testing::WithParamInterface<StatusCase> {};

TEST_P(WebClientStatusTest, ErrorStatusIsAnHttpErrorWithItsStatusLine) {
    const StatusCase& c = GetParam();
    server.get("/missing", [&](const httplib::Request&, httplib::Response& response) {
        response.status = c.status;
        response.set_content("the page", "text/plain");
    });

    WebRequest request = client.get(server.url("/missing?token=hidden-value"));
    waitFor(client, request);

    EXPECT_EQ(request.state(), RequestState::HttpError);
    EXPECT_FALSE(request.succeeded());
    EXPECT_EQ(request.statusCode(), c.status);
    EXPECT_THAT(request.error(), HasSubstr(c.text));
    EXPECT_EQ(request.body(), "the page");
    EXPECT_LT(request.progress(), 1.0f);
    // The failure is logged with the path but without the query.
    EXPECT_TRUE(log.contains("/missing"));
    EXPECT_FALSE(log.contains("hidden-value"));
}

INSTANTIATE_TEST_SUITE_P(Statuses, WebClientStatusTest,
                         ::testing::Values(StatusCase{404, "404 Not Found"},
                                           StatusCase{500, "500 Internal Server Error"}));

TEST_F(WebClientTest, ConnectionRefusedIsANetworkError) {
    RefusingPort closed;
    ASSERT_NE(closed.port(), 0);

    WebRequest request = client.get("https://127.0.0.1:" + std::to_string(closed.port()) + "/");
    waitFor(client, request);

    EXPECT_EQ(request.state(), RequestState::NetworkError);
    EXPECT_EQ(request.statusCode(), 0);
    EXPECT_THAT(request.error(), HasSubstr("connect"));
    EXPECT_LT(request.progress(), 1.0f);
}

struct StallCase {
    std::string name;
    bool headersFirst;  // stall in the middle of the body instead of before the answer
    RequestOptions options;
};

class WebClientStallTest : public WebClientTest, public ::testing::WithParamInterface<StallCase> {};

TEST_P(WebClientStallTest, StalledServerEndsTheRequestAsAnError) {
    const StallCase& c = GetParam();
    server.get("/stall", [&](const httplib::Request&, httplib::Response& response) {
        if (!c.headersFirst) {
            server.hold();
        }
        response.set_content_provider(
            100, "application/octet-stream",
            [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                if (offset > 0) {
                    server.hold();
                    return false;
                }
                sink.write("0", 1);
                return true;
            });
    });

    WebRequest request = client.get(server.url("/stall"), c.options);
    waitFor(client, request);

    EXPECT_EQ(request.state(), RequestState::NetworkError);
    EXPECT_NE(request.error(), "");
    EXPECT_EQ(request.body(), "") << "nothing partial is handed out";
    EXPECT_LT(request.progress(), 1.0f);
}

RequestOptions withTimeout(double seconds) {
    RequestOptions options;
    options.timeoutSeconds = seconds;
    return options;
}

RequestOptions withLowSpeedWindow(long seconds) {
    RequestOptions options;
    options.lowSpeedWindowSeconds = seconds;
    return options;
}

INSTANTIATE_TEST_SUITE_P(
    Stalls, WebClientStallTest,
    ::testing::Values(StallCase{"NoAnswerWithinTheTimeOut", false, withTimeout(1)},
                      StallCase{"BodyStopsFlowing", true, withLowSpeedWindow(1)},
                      StallCase{"BodyStopsFlowingWithinTheTimeOut", true, withTimeout(1)}),
    [](const auto& test) { return test.param.name; });

struct SizeCase {
    std::string name;
    bool chunked;
    std::size_t bodySize;
    std::size_t limit;
    bool fits;
};

class WebClientSizeTest : public WebClientTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(WebClientSizeTest, BodyLargerThanTheLimitIsAnError) {
    const SizeCase& c = GetParam();
    const std::string content = pattern(c.bodySize);
    server.get("/body", [&](const httplib::Request&, httplib::Response& response) {
        if (!c.chunked) {
            response.set_content(content, "application/octet-stream");
            return;
        }
        response.set_chunked_content_provider(
            "application/octet-stream", [content](std::size_t offset, httplib::DataSink& sink) {
                // Small chunks, so the limit is crossed in the middle of the stream.
                const std::size_t n = std::min<std::size_t>(100, content.size() - offset);
                sink.write(content.data() + offset, n);
                if (offset + n == content.size()) {
                    sink.done();
                }
                return true;
            });
    });
    RequestOptions options;
    options.maxBodyBytes = c.limit;

    WebRequest request = client.get(server.url("/body"), options);
    waitFor(client, request);

    if (c.fits) {
        ASSERT_TRUE(request.succeeded()) << request.error();
        EXPECT_EQ(request.body(), content);
    } else {
        EXPECT_EQ(request.state(), RequestState::NetworkError);
        EXPECT_THAT(request.error(), HasSubstr("limit of " + std::to_string(c.limit)));
        EXPECT_EQ(request.body(), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, WebClientSizeTest,
                         ::testing::Values(SizeCase{"KnownSizeOver", false, 5000, 4999, false},
                                           SizeCase{"KnownSizeAtLimit", false, 5000, 5000, true},
                                           SizeCase{"StreamOver", true, 5000, 4999, false},
                                           SizeCase{"StreamAtLimit", true, 5000, 5000, true}),
                         [](const auto& test) { return test.param.name; });

TEST_F(WebClientTest, RedirectsAreNotFollowedUnlessAsked) {
    server.get("/old", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("/new");
    });
    server.get("/new", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("moved here", "text/plain");
    });

    WebRequest request = client.get(server.url("/old"));
    waitFor(client, request);
    EXPECT_EQ(request.state(), RequestState::HttpError);
    EXPECT_EQ(request.statusCode(), 302);
    EXPECT_THAT(request.error(), HasSubstr("302"));
    EXPECT_EQ(request.header("Location"), "/new");
    EXPECT_EQ(server.requestCount("/new"), 0);

    RequestOptions follow;
    follow.followRedirects = true;
    WebRequest followed = client.get(server.url("/old"), follow);
    waitFor(client, followed);
    ASSERT_TRUE(followed.succeeded()) << followed.error();
    EXPECT_EQ(followed.body(), "moved here");
    EXPECT_EQ(server.requestCount("/new"), 1);
}

TEST_F(WebClientTest, CancelledAndDroppedRequestsLeaveTheClient) {
    std::atomic<int> arrived = 0;
    server.get("/slow", [&](const httplib::Request&, httplib::Response& response) {
        ++arrived;
        server.hold();
        response.set_content("late", "text/plain");
    });

    WebRequest cancelled = client.get(server.url("/slow"));
    WebRequest dropped = client.get(server.url("/slow"));
    pumpUntil(client, [&] { return arrived == 2; });
    ASSERT_EQ(client.activeCount(), 2u);

    cancelled.cancel();
    EXPECT_EQ(cancelled.state(), RequestState::Cancelled);
    EXPECT_EQ(client.activeCount(), 1u);
    dropped = WebRequest();
    client.poll();
    EXPECT_EQ(client.activeCount(), 0u);

    // The server answers after all: nothing is delivered to the gone requests.
    server.releaseHeld();
    WebRequest after = client.get(server.url("/slow"));
    waitFor(client, after);
    EXPECT_TRUE(after.succeeded()) << after.error();
    EXPECT_EQ(cancelled.state(), RequestState::Cancelled);
    EXPECT_EQ(cancelled.body(), "");
    cancelled.cancel();  // a second cancel does nothing
    EXPECT_EQ(cancelled.state(), RequestState::Cancelled);
}

TEST_F(WebClientTest, ShuttingTheClientDownCancelsRunningRequests) {
    server.get("/slow", [&](const httplib::Request&, httplib::Response&) { server.hold(); });
    WebRequest request;
    {
        WebClient local;
        ASSERT_TRUE(local.addTrustedCaFile(TestCertificates::primary().caFile).ok());
        request = local.get(server.url("/slow"));
        pumpUntil(local, [&] { return server.requestCount("/slow") == 1; });
    }
    EXPECT_EQ(request.state(), RequestState::Cancelled);
    request.cancel();
    EXPECT_EQ(request.state(), RequestState::Cancelled);
}

TEST_F(WebClientTest, CertificateFromAnUnknownAuthorityIsRefused) {
    TestHttpsServer stranger(TestCertificates::unrelated());
    ASSERT_TRUE(stranger.start());
    stranger.get("/", [](const httplib::Request&, httplib::Response& r) {
        r.set_content("hi", "text/plain");
    });
    WebClient systemTrustOnly;

    WebRequest unknownCa = client.get(stranger.url("/"));
    WebRequest untrusted = systemTrustOnly.get(server.url("/"));
    waitFor(client, unknownCa);
    waitFor(systemTrustOnly, untrusted);

    EXPECT_EQ(unknownCa.state(), RequestState::NetworkError);
    EXPECT_EQ(untrusted.state(), RequestState::NetworkError);
    EXPECT_THAT(unknownCa.error(), HasSubstr("certificate"));
    EXPECT_EQ(stranger.requestCount("/"), 0);
    EXPECT_EQ(server.requestCount("/"), 0);
}

TEST_F(WebClientTest, TrustedAuthoritiesAddUp) {
    TestHttpsServer second(TestCertificates::unrelated());
    ASSERT_TRUE(second.start());
    const auto answer = [](const httplib::Request&, httplib::Response& r) {
        r.set_content("hi", "text/plain");
    };
    server.get("/", answer);
    second.get("/", answer);
    ASSERT_TRUE(client.addTrustedCaFile(TestCertificates::unrelated().caFile).ok());

    WebRequest first = client.get(server.url("/"));
    WebRequest other = client.get(second.url("/"));
    pumpUntil(client, [&] { return first.isDone() && other.isDone(); });

    EXPECT_TRUE(first.succeeded()) << first.error();
    EXPECT_TRUE(other.succeeded()) << other.error();
}

TEST_F(WebClientTest, CertificateForAnotherHostIsRefused) {
    // The certificate names 127.0.0.1 and localhost, not 127.0.0.2.
    TestHttpsServer elsewhere(TestCertificates::primary(), "127.0.0.2");
    ASSERT_TRUE(elsewhere.start());

    WebRequest request = client.get(elsewhere.url("/"));
    waitFor(client, request);

    EXPECT_EQ(request.state(), RequestState::NetworkError);
    EXPECT_EQ(elsewhere.requestCount("/"), 0);
}

TEST_F(WebClientTest, AddressesOtherThanHttpsAreRefusedWithoutLoggingThem) {
    const std::string port = std::to_string(server.port());
    for (const std::string& url :
         {"http://127.0.0.1:" + port + "/secret-path", std::string("ftp://127.0.0.1/secret-path"),
          std::string("file:///secret-path"), std::string("secret-path")}) {
        WebRequest request = client.get(url);
        EXPECT_TRUE(request.isDone()) << url;
        EXPECT_EQ(request.state(), RequestState::NetworkError) << url;
        EXPECT_NE(request.error(), "") << url;
    }
    EXPECT_EQ(client.activeCount(), 0u);
    EXPECT_FALSE(log.contains("secret-path"));
    EXPECT_TRUE(server.received().empty());
}

// curl alone would read "https:///apps" as the host "apps" and fail to resolve it.
TEST_F(WebClientTest, AddressesWithoutAHostAreRefusedAsSuch) {
    for (const char* url : {"https://", "https:///apps/secret-path", "https://?q=1", "https://#x",
                            "https://user@/secret-path", "https://:8443/secret-path"}) {
        SCOPED_TRACE(url);
        EXPECT_THAT(checkHttpsAddress(url).error().message, HasSubstr("has no host"));
        WebRequest request = client.get(url);
        EXPECT_EQ(request.state(), RequestState::NetworkError);
        EXPECT_EQ(request.error(), "the address has no host");
    }
    EXPECT_FALSE(log.contains("secret-path"));
    EXPECT_FALSE(log.contains("resolve"));
    for (const char* url : {"https://127.0.0.1", "HTTPS://example.test:1/x", "https://u@h/"}) {
        EXPECT_TRUE(checkHttpsAddress(url).ok()) << url;
    }
    EXPECT_THAT(checkHttpsAddress("http://example.test").error().message, HasSubstr("https"));
}

// A body that keeps flowing, but slower than the minimum, ends as a network error that says
// what happened; the same trickle above the minimum completes.
TEST_F(WebClientTest, TransferBelowTheMinimumSpeedEndsAsAStall) {
    constexpr std::size_t kSize = 4000;
    const std::string content = pattern(kSize);
    server.get("/trickle", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(
            kSize, "application/octet-stream",
            [this, content](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                // 100 bytes every 100 ms: about 1000 bytes/s.
                if (!server.delay(100ms)) {
                    return false;
                }
                sink.write(content.data() + offset,
                           std::min<std::size_t>(100, content.size() - offset));
                return true;
            });
    });
    RequestOptions slow;
    slow.lowSpeedWindowSeconds = 1;
    slow.minBytesPerSecond = 5000;
    WebRequest stalled = client.get(server.url("/trickle"), slow);
    waitFor(client, stalled);
    EXPECT_EQ(stalled.state(), RequestState::NetworkError);
    EXPECT_THAT(stalled.error(), HasSubstr("stalled: under 5000 bytes/s for 1 s"));
    EXPECT_EQ(stalled.body(), "");

    // A window of a few seconds, so that a loaded machine's pause in the trickle (a slow
    // handshake, a late server thread) is not taken for a stall.
    RequestOptions enough;
    enough.lowSpeedWindowSeconds = 3;
    enough.minBytesPerSecond = 100;
    WebRequest flowing = client.get(server.url("/trickle"), enough);
    waitFor(client, flowing);
    ASSERT_TRUE(flowing.succeeded()) << flowing.error();
    EXPECT_EQ(flowing.body(), content);
}

struct FloorCase {
    const char* name;
    bool announced;  // Content-Length, or chunked
    double floorBytesPerSecond;
    double graceSeconds;
    bool completes;
};

void PrintTo(const FloorCase& floorCase, std::ostream* out) {
    *out << floorCase.name;
}

class WebClientFloorTest : public WebClientTest, public ::testing::WithParamInterface<FloorCase> {};

// A trickle well above the stall speed still ends once it runs under the floor speed for
// longer than its size allows; without an announced size what has come is the measure.
TEST_P(WebClientFloorTest, TrickleUnderTheFloorEndsAsANetworkError) {
    const FloorCase& c = GetParam();
    const std::string content = pattern(2000);
    server.get("/trickle", [&](const httplib::Request&, httplib::Response& response) {
        // 100 bytes every 100 ms: about 1000 bytes/s.
        const auto trickle = [this, content](std::size_t offset, httplib::DataSink& sink) {
            if (!server.delay(100ms)) {
                return false;
            }
            const std::size_t n = std::min<std::size_t>(100, content.size() - offset);
            sink.write(content.data() + offset, n);
            return true;
        };
        if (c.announced) {
            response.set_content_provider(
                content.size(), "application/octet-stream",
                [trickle](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    return trickle(offset, sink);
                });
            return;
        }
        response.set_chunked_content_provider(
            "application/octet-stream",
            [trickle, size = content.size()](std::size_t offset, httplib::DataSink& sink) {
                if (offset == size) {
                    sink.done();
                    return true;
                }
                return trickle(offset, sink);
            });
    });
    RequestOptions options;
    options.floorBytesPerSecond = c.floorBytesPerSecond;
    options.floorGraceSeconds = c.graceSeconds;
    WebRequest request = client.get(server.url("/trickle"), options);
    waitFor(client, request);
    if (c.completes) {
        ASSERT_TRUE(request.succeeded()) << request.error();
        EXPECT_EQ(request.body(), content);
        return;
    }
    EXPECT_EQ(request.state(), RequestState::NetworkError);
    EXPECT_THAT(request.error(), HasSubstr(fmt::format("too slow: under {:g} bytes/s on average",
                                                       c.floorBytesPerSecond)));
    EXPECT_EQ(request.body(), "");
    EXPECT_TRUE(log.contains("too slow")) << "the failure is logged";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WebClientFloorTest,
    ::testing::Values(FloorCase{"ChunkedUnderTheFloor", false, 4000, 0.5, false},
                      FloorCase{"AnnouncedLongerThanItsSizeAllows", true, 4000, 0.5, false},
                      // A grace no loaded machine's handshake outlasts.
                      FloorCase{"ChunkedAboveTheFloor", false, 200, 5.0, true}),
    [](const auto& test) { return std::string(test.param.name); });

// The default limit is for answers; a larger body is refused before it is read in full.
TEST_F(WebClientTest, DefaultLimitRefusesADownloadSizedAnswer) {
    const std::string content = pattern(kDefaultMaxBodyBytes + 1);
    server.get("/big", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(content, "application/octet-stream");
    });
    WebRequest request = client.get(server.url("/big"));
    waitFor(client, request);
    EXPECT_EQ(request.state(), RequestState::NetworkError);
    EXPECT_THAT(request.error(), HasSubstr("limit of " + std::to_string(kDefaultMaxBodyBytes)));
}

TEST_F(WebClientTest, UnusableCaFileIsRefusedAndTrustStaysAsItWas) {
    testing::TempDir dir;
    std::ofstream(dir / "not-a-ca.pem") << "hello\n";

    EXPECT_FALSE(client.addTrustedCaFile(dir / "missing.pem").ok());
    const auto garbage = client.addTrustedCaFile(dir / "not-a-ca.pem");
    ASSERT_FALSE(garbage.ok());
    EXPECT_THAT(garbage.error().message, HasSubstr("no certificate"));

    server.get("/", [](const httplib::Request&, httplib::Response& r) {
        r.set_content("still trusted", "text/plain");
    });
    WebRequest request = client.get(server.url("/"));
    waitFor(client, request);
    EXPECT_TRUE(request.succeeded()) << request.error();
}

TEST(WebRequestTest, EmptyHandleIsDoneWithNothingToRead) {
    WebRequest request;
    EXPECT_FALSE(request.valid());
    EXPECT_TRUE(request.isDone());
    EXPECT_FALSE(request.succeeded());
    EXPECT_EQ(request.state(), RequestState::Cancelled);
    EXPECT_EQ(request.body(), "");
    EXPECT_TRUE(request.takeBody().empty());
    EXPECT_EQ(request.progress(), 0.0f);
    request.cancel();
}

}  // namespace
}  // namespace pel::web
