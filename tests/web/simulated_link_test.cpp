#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/web/web_client.h"
#include "tests/support/https_server.h"
#include "tests/support/log_capture.h"

namespace pel::web {
namespace {

using testing::TestCertificates;
using testing::TestHttpsServer;
using namespace std::chrono_literals;

constexpr double kFrameStep = 1.0 / 64.0;
// 30 ms, then 125 000 bytes per second.
constexpr SimulatedLink kLink{0.030, 1.0};
constexpr std::size_t kBodyBytes = 250'000;

// What the app sees of one request, frame by frame.
struct Seen {
    std::vector<float> progress;  // while running
    int doneFrame = -1;
    RequestState state = RequestState::Running;
    std::string error;

    bool operator==(const Seen&) const = default;
};

// A client on a simulated clock that frames move on, against a server whose real speed the
// test sets.
class SimulatedLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.get("/body", [this](const httplib::Request&, httplib::Response& response) {
            server.delay(answerDelay);
            response.set_content(std::string(kBodyBytes, 'x'), "application/octet-stream");
        });
        server.get("/missing", [this](const httplib::Request&, httplib::Response& response) {
            server.delay(answerDelay);
            response.status = 404;
            response.set_content(std::string(12'500, 'm'), "text/plain");
        });
        server.get("/silent",
                   [this](const httplib::Request&, httplib::Response&) { server.hold(); });
        server.get("/chunked", [this](const httplib::Request&, httplib::Response& response) {
            server.delay(answerDelay);
            response.set_chunked_content_provider(
                "application/octet-stream", [](std::size_t offset, httplib::DataSink& sink) {
                    if (offset == kBodyBytes) {
                        sink.done();
                        return true;
                    }
                    const std::string piece(std::min<std::size_t>(10'000, kBodyBytes - offset),
                                            'c');
                    sink.write(piece.data(), piece.size());
                    return true;
                });
        });
        ASSERT_TRUE(server.start());
    }

    Seen play(const SimulatedLink& link, const std::string& path,
              const RequestOptions& options = {}) {
        double now = 0;
        WebClient simulated;
        EXPECT_TRUE(simulated.addTrustedCaFile(TestCertificates::primary().caFile).ok());
        simulated.simulate(link, [&now] { return now; });
        WebRequest request = simulated.get(server.url(path), options);
        Seen seen;
        for (int frame = 1; frame <= 64 * 20 && !request.isDone(); ++frame) {
            now = frame * kFrameStep;
            simulated.poll();
            if (request.isDone()) {
                seen.doneFrame = frame;
            } else {
                seen.progress.push_back(request.progress());
            }
        }
        seen.state = request.state();
        seen.error = request.error();
        if (request.succeeded()) {
            EXPECT_EQ(request.body().size(), kBodyBytes);
            EXPECT_EQ(request.progress(), 1.0f);
        }
        return seen;
    }

    TestHttpsServer server;
    testing::LogCapture log;
    std::chrono::milliseconds answerDelay{0};
};

TEST_F(SimulatedLinkTest, AnswersArriveAtTheLinksPaceWhateverTheServersSpeed) {
    const Seen quick = play(kLink, "/body");
    ASSERT_EQ(quick.state, RequestState::Succeeded) << quick.error;
    // 30 ms plus two seconds of bytes: the first frame at or after 2.03 s.
    EXPECT_EQ(quick.doneFrame, 130);
    ASSERT_EQ(quick.progress.size(), 129u);
    EXPECT_EQ(quick.progress[0], 0.0f);  // 15.6 ms: still within the latency
    // At frame 65 (1.0156 s) 0.9856 s of bytes have come: 123 203 of 250 000.
    EXPECT_NEAR(quick.progress[64], 0.4928f, 1e-4);
    for (std::size_t i = 1; i < quick.progress.size(); ++i) {
        EXPECT_GE(quick.progress[i], quick.progress[i - 1]);
        EXPECT_LT(quick.progress[i], 1.0f);
    }

    answerDelay = 400ms;  // longer than the whole simulated transfer's latency
    EXPECT_EQ(play(kLink, "/body"), quick);

    const Seen error = play(kLink, "/missing");
    EXPECT_EQ(error.state, RequestState::HttpError);
    // 12 500 bytes take 0.1 s after the latency: 0.13 s, frame 9.
    EXPECT_EQ(error.doneFrame, 9);
}

TEST_F(SimulatedLinkTest, UnlimitedLinkHandsTheAnswerOverOnTheFirstFrame) {
    answerDelay = 200ms;
    const Seen seen = play({0.0, 0.0}, "/body");
    EXPECT_EQ(seen.state, RequestState::Succeeded) << seen.error;
    EXPECT_EQ(seen.doneFrame, 1);

    // Latency only: the whole body at once after it.
    const Seen late = play({0.5, 0.0}, "/body");
    EXPECT_EQ(late.state, RequestState::Succeeded) << late.error;
    EXPECT_EQ(late.doneFrame, 32);
    EXPECT_EQ(late.progress, std::vector<float>(31, 0.0f));
}

struct TimeoutCase {
    const char* name;
    const char* path;
    double timeoutSeconds;
    int frame;
};

void PrintTo(const TimeoutCase& timeoutCase, std::ostream* out) {
    *out << timeoutCase.name;
}

class SimulatedTimeoutTest : public SimulatedLinkTest,
                             public ::testing::WithParamInterface<TimeoutCase> {};

// A server that never answers, and one whose answer the link cannot carry in time, both end
// at the simulated deadline with the same words.
TEST_P(SimulatedTimeoutTest, TimeOutsFallOnTheSimulatedDeadline) {
    RequestOptions options;
    options.timeoutSeconds = GetParam().timeoutSeconds;
    const Seen seen = play(kLink, GetParam().path, options);
    EXPECT_EQ(seen.state, RequestState::NetworkError);
    EXPECT_EQ(seen.doneFrame, GetParam().frame);
    EXPECT_EQ(seen.error, fmt::format("no answer within {:g} s", GetParam().timeoutSeconds));
    server.releaseHeld();
}

INSTANTIATE_TEST_SUITE_P(Cases, SimulatedTimeoutTest,
                         ::testing::Values(TimeoutCase{"SilentServer", "/silent", 0.5, 32},
                                           TimeoutCase{"LinkTooSlow", "/body", 1.5, 96}),
                         [](const auto& test) { return std::string(test.param.name); });

struct SimulatedFloorCase {
    const char* name;
    const char* path;
    SimulatedLink link;
    double floorBytesPerSecond;
    double graceSeconds;
    int frame;
    const char* limit;
};

void PrintTo(const SimulatedFloorCase& floorCase, std::ostream* out) {
    *out << floorCase.name;
}

class SimulatedFloorTest : public SimulatedLinkTest,
                           public ::testing::WithParamInterface<SimulatedFloorCase> {};

// A link under the floor speed ends the request on the simulated clock, however fast the
// server really is: at grace + size / floor for an announced size, and for a chunked answer
// once what the link has carried falls behind the floor.
TEST_P(SimulatedFloorTest, LinkUnderTheFloorEndsOnTheSimulatedClock) {
    const SimulatedFloorCase& c = GetParam();
    RequestOptions options;
    options.floorBytesPerSecond = c.floorBytesPerSecond;
    options.floorGraceSeconds = c.graceSeconds;
    const Seen seen = play(c.link, c.path, options);
    EXPECT_EQ(seen.state, RequestState::NetworkError);
    EXPECT_EQ(seen.doneFrame, c.frame);
    EXPECT_EQ(seen.error, fmt::format("the transfer is too slow: under {:g} bytes/s on average "
                                      "after {} s; check the network connection and try again",
                                      c.floorBytesPerSecond, c.limit));
    answerDelay = 300ms;
    EXPECT_EQ(play(c.link, c.path, options), seen);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SimulatedFloorTest,
    ::testing::Values(
        // The grace is long enough for any real server, so only the link decides.
        // 5 s + 250 000 / 20 000 bytes/s = 17.5 s, frame 1120; the link (12 500 bytes/s)
        // needs 20.03 s.
        SimulatedFloorCase{"Announced", "/body", {0.030, 0.1}, 20'000, 5.0, 1120, "17.5"},
        // 1250 bytes/s after 30 ms against a floor of 2000 bytes/s after 5 s: the carried
        // bytes fall behind at 13.283 s, frame 851.
        SimulatedFloorCase{"Chunked", "/chunked", {0.030, 0.01}, 2000, 5.0, 851, "13.3"}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace pel::web
