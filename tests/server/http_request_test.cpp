// How the local server frames and reads requests: what it takes and what it refuses.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/server/http_request.h"

namespace pel::server {
namespace {

using State = RequestReader::State;

constexpr std::size_t kMaxBody = 16;

struct Case {
    const char* name;
    std::string input;
    // 0: a complete request; otherwise the status it is refused with.
    int refusal = 0;
    std::string method = "GET";
    std::string path = "/";
    std::string body = "";
    bool keepAlive = true;
};

// The reader's verdict on `input`, given all at once or a byte at a time.
struct Verdict {
    State state = State::Incomplete;
    HttpRequest request;
    int refusal = 0;
    std::string left;
};

Verdict readAll(const std::string& input, bool byteByByte) {
    RequestReader reader(kMaxBody);
    Verdict verdict;
    std::string received;
    for (std::size_t given = 0; given < input.size();) {
        const std::size_t step = byteByByte ? 1 : input.size();
        received += input.substr(given, step);
        given += step;
        verdict.state = reader.update(received);
        if (verdict.state == State::Refused) {
            verdict.refusal = reader.refusal();
            return verdict;
        }
        if (verdict.state == State::Complete) {
            verdict.request = reader.take(received);
            verdict.left = received + input.substr(given);
            return verdict;
        }
    }
    return verdict;
}

TEST(RequestReader, TakesWellFormedRequestsAndRefusesTheRest) {
    const std::string host = "Host: 127.0.0.1\r\n";
    const std::vector<Case> cases = {
        {"plain", "GET / HTTP/1.1\r\n" + host + "\r\n"},
        {"query and escapes", "GET /a%20b%2Fc?t=1%202 HTTP/1.1\r\n" + host + "\r\n", 0, "GET",
         "/a b/c"},
        {"line feeds alone", "GET / HTTP/1.1\nHost: x\n\n"},
        {"empty lines before it", "\r\n\r\nGET / HTTP/1.1\r\n" + host + "\r\n"},
        {"HTTP/1.0 closes", "GET / HTTP/1.0\r\n\r\n", 0, "GET", "/", "", false},
        {"HTTP/1.0 asking to stay open", "GET / HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n"},
        {"asked to close", "GET / HTTP/1.1\r\n" + host + "Connection: keep-alive, Close\r\n\r\n", 0,
         "GET", "/", "", false},
        {"a body", "POST /f HTTP/1.1\r\n" + host + "Content-Length: 5\r\n\r\nhello", 0, "POST",
         "/f", "hello"},
        {"the same length twice",
         "POST /f HTTP/1.1\r\n" + host + "Content-Length: 2\r\ncontent-length: 2\r\n\r\nhi", 0,
         "POST", "/f", "hi"},
        {"a body as large as allowed",
         "POST /f HTTP/1.1\r\n" + host + "Content-Length: 16\r\n\r\n0123456789abcdef", 0, "POST",
         "/f", "0123456789abcdef"},
        {"no Host on HTTP/1.1", "GET / HTTP/1.1\r\n\r\n", 400},
        {"two Hosts", "GET / HTTP/1.1\r\n" + host + host + "\r\n", 400},
        {"two spaces", "GET  / HTTP/1.1\r\n" + host + "\r\n", 400},
        {"no version", "GET /\r\n" + host + "\r\n", 400},
        {"version misspelt", "GET / HTTX/1.1\r\n" + host + "\r\n", 400},
        {"version too long", "GET / HTTP/1.10\r\n" + host + "\r\n", 400},
        {"HTTP/2.0", "GET / HTTP/2.0\r\n" + host + "\r\n", 505},
        {"HTTP/1.2", "GET / HTTP/1.2\r\n" + host + "\r\n", 505},
        {"a method that is no token", "G(T / HTTP/1.1\r\n" + host + "\r\n", 400},
        {"an absolute target", "GET https://127.0.0.1/ HTTP/1.1\r\n" + host + "\r\n", 400},
        {"an asterisk target", "OPTIONS * HTTP/1.1\r\n" + host + "\r\n", 400},
        {"a control byte in the target", "GET /a\x7f HTTP/1.1\r\n" + host + "\r\n", 400},
        {"a broken escape", "GET /a%zz HTTP/1.1\r\n" + host + "\r\n", 400},
        {"a cut escape", "GET /a%2 HTTP/1.1\r\n" + host + "\r\n", 400},
        {"a space before the colon", "GET / HTTP/1.1\r\nHost : x\r\n\r\n", 400},
        {"a folded line", "GET / HTTP/1.1\r\n" + host + "X-A: a\r\n b\r\n\r\n", 400},
        {"a field without a colon", "GET / HTTP/1.1\r\n" + host + "X-A\r\n\r\n", 400},
        {"a carriage return inside a value", "GET / HTTP/1.1\r\n" + host + "X-A: a\rb\r\n\r\n",
         400},
        {"a control byte inside a value",
         "GET / HTTP/1.1\r\n" + host + std::string("X-A: a\x01z\r\n\r\n"), 400},
        {"a signed length", "POST / HTTP/1.1\r\n" + host + "Content-Length: +1\r\n\r\nx", 400},
        {"a listed length", "POST / HTTP/1.1\r\n" + host + "Content-Length: 1, 1\r\n\r\nx", 400},
        {"two lengths",
         "POST / HTTP/1.1\r\n" + host + "Content-Length: 1\r\nContent-Length: 2\r\n\r\nxy", 400},
        {"a length past any number",
         "POST / HTTP/1.1\r\n" + host + "Content-Length: 99999999999999999999999\r\n\r\n", 400},
        {"a body over the limit", "POST / HTTP/1.1\r\n" + host + "Content-Length: 17\r\n\r\n", 413},
        {"a chunked body", "POST / HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n",
         411},
        {"another coding", "POST / HTTP/1.1\r\n" + host + "Transfer-Encoding: gzip\r\n\r\n", 501},
        {"an unknown expectation", "GET / HTTP/1.1\r\n" + host + "Expect: miracles\r\n\r\n", 417},
        {"a head past its limit",
         "GET / HTTP/1.1\r\n" + host + "X-A: " + std::string(17 * 1024, 'a') + "\r\n\r\n", 431},
    };
    for (const Case& c : cases) {
        for (const bool byteByByte : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (byteByByte ? ", a byte at a time" : ""));
            const Verdict verdict = readAll(c.input, byteByByte);
            if (c.refusal != 0) {
                EXPECT_EQ(verdict.state, State::Refused);
                EXPECT_EQ(verdict.refusal, c.refusal);
                continue;
            }
            ASSERT_EQ(verdict.state, State::Complete) << verdict.refusal;
            EXPECT_EQ(verdict.request.method, c.method);
            EXPECT_EQ(verdict.request.path, c.path);
            EXPECT_EQ(verdict.request.body, c.body);
            EXPECT_EQ(verdict.request.keepAlive, c.keepAlive);
            EXPECT_EQ(verdict.left, "");
        }
    }
}

TEST(RequestReader, ManyFieldsAreRefusedLikeALargeHead) {
    std::string input = "GET / HTTP/1.1\r\nHost: x\r\n";
    for (int i = 0; i < 100; ++i) {
        input += "X-" + std::to_string(i) + ": 1\r\n";
    }
    const Verdict verdict = readAll(input + "\r\n", false);
    EXPECT_EQ(verdict.state, State::Refused);
    EXPECT_EQ(verdict.refusal, 431);
}

TEST(RequestReader, RequestsSentTogetherAreTakenOneByOne) {
    RequestReader reader(kMaxBody);
    std::string input =
        "POST /one HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabcGET /two HTTP/1.1\r\n"
        "Host: x\r\n\r\nGET /thr";
    ASSERT_EQ(reader.update(input), State::Complete);
    const HttpRequest first = reader.take(input);
    EXPECT_EQ(first.path, "/one");
    EXPECT_EQ(first.body, "abc");
    EXPECT_EQ(first.target, "/one");
    ASSERT_EQ(reader.update(input), State::Complete);
    EXPECT_EQ(reader.take(input).path, "/two");
    EXPECT_EQ(reader.update(input), State::Incomplete);
    input += "ee HTTP/1.1\r\nHost: x\r\n\r\n";
    ASSERT_EQ(reader.update(input), State::Complete);
    EXPECT_EQ(reader.take(input).path, "/three");
    EXPECT_EQ(input, "");
}

TEST(RequestReader, AskingToContinueWaitsForLeaveOnlyWhenABodyIsDue) {
    RequestReader reader(kMaxBody);
    std::string input =
        "POST / HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n";
    EXPECT_EQ(reader.update(input), State::Incomplete);
    EXPECT_TRUE(reader.awaitsContinue());
    input += "hi";
    ASSERT_EQ(reader.update(input), State::Complete);
    EXPECT_EQ(reader.take(input).body, "hi");

    input = "GET / HTTP/1.1\r\nHost: x\r\nExpect: 100-Continue\r\n\r\n";
    ASSERT_EQ(reader.update(input), State::Complete);
    EXPECT_FALSE(reader.awaitsContinue());
}

TEST(RequestReader, FieldsAreFoundWithoutLetterCase) {
    RequestReader reader(kMaxBody);
    std::string input = "GET / HTTP/1.1\r\nhost: x\r\nRANGE:  bytes=0-1 \r\n\r\n";
    ASSERT_EQ(reader.update(input), State::Complete);
    const HttpRequest request = reader.take(input);
    EXPECT_EQ(request.header("Range"), "bytes=0-1");
    EXPECT_EQ(request.header("Host"), "x");
    EXPECT_EQ(request.header("Cookie"), "");
}

TEST(PercentDecode, DecodesEachEscapeOnce) {
    EXPECT_EQ(percentDecode("/a%2Fb%252e%41"), "/a/b%2eA");
    EXPECT_EQ(percentDecode("%00"), std::string(1, '\0'));
    EXPECT_EQ(percentDecode("plain+text"), "plain+text");
    EXPECT_EQ(percentDecode("%"), std::nullopt);
    EXPECT_EQ(percentDecode("%g0"), std::nullopt);
}

}  // namespace
}  // namespace pel::server
