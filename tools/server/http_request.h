#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// HTTP/1.1 requests as the local server reads them off a connection: strict about framing, so
// that what it answers is exactly what the peer asked.
namespace pel::server {

struct HttpRequest {
    std::string method;
    // As sent: path and query, still percent-encoded.
    std::string target;
    // The target's path, percent-decoded once.
    std::string path;
    // 0 for HTTP/1.0, 1 for HTTP/1.1.
    int minorVersion = 1;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The peer asked for the connection to stay open (HTTP/1.1 unless "close", HTTP/1.0 only
    // with "keep-alive").
    bool keepAlive = true;
    // The peer waits for "100 Continue" before it sends the body.
    bool expectsContinue = false;

    // The first field of that name (names compare without letter case); empty when absent.
    std::string_view header(std::string_view name) const;
};

// The request line and header fields (everything before the empty line), as `parseRequestHead`
// found them, or the status that refuses them.
struct HeadParse {
    std::optional<HttpRequest> request;
    std::size_t bodyLength = 0;
    int refusal = 0;
};

// Parses a request head without its final empty line. Refuses with 400 (malformed, a missing
// or repeated Host on HTTP/1.1, a bad Content-Length, a path that does not decode), 411 (a
// chunked body), 413 (a body over maxBodyBytes), 417 (an expectation other than
// 100-continue), 501 (another transfer coding) or 505 (an HTTP version other than 1.0 and 1.1).
HeadParse parseRequestHead(std::string_view head, std::size_t maxBodyBytes);

// Percent-decodes once; none when a "%" is not followed by two hex digits.
std::optional<std::string> percentDecode(std::string_view text);

// Gathers a request from the bytes a connection receives, one request at a time.
class RequestReader {
public:
    // The most a request line and its header fields may take together.
    static constexpr std::size_t kMaxHeadBytes = 16 * 1024;

    enum class State { Incomplete, Complete, Refused };

    explicit RequestReader(std::size_t maxBodyBytes) : mMaxBodyBytes(maxBodyBytes) {}

    // `input` holds every byte received since the last request taken. Complete: take() the
    // request. Refused: refusal() is the status to answer with, and nothing more can be read
    // on this connection.
    State update(std::string_view input);
    // The head is in, and the peer waits for leave to send the body.
    bool awaitsContinue() const;
    // The complete request; its bytes leave `input`, and the reader waits for the next one.
    HttpRequest take(std::string& input);
    int refusal() const { return mRefusal; }

private:
    std::size_t mMaxBodyBytes;
    // Empty lines before a request line are skipped.
    std::size_t mSkipped = 0;
    // Where the search for the head's end goes on.
    std::size_t mScanned = 0;
    // Up to the end of the empty line; 0 until the head is complete.
    std::size_t mHeadBytes = 0;
    std::size_t mBodyLength = 0;
    std::optional<HttpRequest> mRequest;
    int mRefusal = 0;
};

}  // namespace pel::server
