#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/result.h"
#include "engine/core/routine.h"
#include "engine/web/form.h"

// HTTPS requests that run while the frame loop polls them. Only https addresses are taken and
// certificate and host checks are always on. Everything here belongs to one thread.
namespace pel::web {

// The default body limit: enough for any answer of a few records, far too little for a
// download, which sets the size it expects.
inline constexpr std::size_t kDefaultMaxBodyBytes = std::size_t{1} << 20;

struct RequestOptions {
    // The whole request, from the start to the last byte; 0 means no limit.
    double timeoutSeconds = 0;
    double connectTimeoutSeconds = 15;
    // A transfer that moves fewer than minBytesPerSecond for lowSpeedWindowSeconds in a row
    // ends as a network error that says it stalled.
    long lowSpeedWindowSeconds = 30;
    long minBytesPerSecond = 1024;
    // An overall limit that a trickle above the stall speed cannot dodge: the request ends as a
    // network error once it has run floorGraceSeconds + size / floorBytesPerSecond, the size
    // being the one the answer announces or, while it announces none, what has arrived so far.
    // 0 turns it off.
    double floorBytesPerSecond = 8 * 1024;
    double floorGraceSeconds = 30;
    // A larger response body ends the request as a network error, at once when the answer
    // announces its size.
    std::size_t maxBodyBytes = kDefaultMaxBodyBytes;
    bool followRedirects = false;
};

// A network on a simulated clock, for headless runs: each answer reaches the app `latency`
// after its request started and its bytes (request body, then response body) at the link's
// speed, so what the app sees depends on the simulated time only. Frames wait for real bytes
// the simulation says have arrived.
struct SimulatedLink {
    double latencySeconds = 0.030;
    // 0: the whole answer at once, after the latency.
    double megabitsPerSecond = 20;
};

// An https address with a host; a clear error for anything else ("https://" has no host).
Result<void> checkHttpsAddress(std::string_view url);

enum class RequestState {
    Running,
    Succeeded,     // a 2xx answer arrived whole
    NetworkError,  // no usable answer: refused, timed out, TLS failure, body too large
    HttpError,     // the server answered with another status (redirects not followed, >= 400)
    Cancelled,
};

struct Header {
    std::string name;
    std::string value;
};

namespace detail {
struct Transfer;
struct Core;
}  // namespace detail

// A shared handle to one request. Dropping every handle (or cancel()) ends the transfer; the
// results stay readable for as long as a handle lives. Routines co_await it.
class WebRequest : public Awaitable<WebRequest> {
public:
    // An empty handle: done, cancelled, with nothing to read.
    WebRequest();

    bool valid() const { return mTransfer != nullptr; }
    RequestState state() const;
    bool isDone() const { return state() != RequestState::Running; }
    bool succeeded() const { return state() == RequestState::Succeeded; }
    bool isNetworkError() const { return state() == RequestState::NetworkError; }
    bool isHttpError() const { return state() == RequestState::HttpError; }

    // 0 to 1 over the response body; exactly 1 only once the request has succeeded. Stays at 0
    // while the body's size is unknown.
    float progress() const;
    // The final status code, 0 when none arrived.
    long statusCode() const;
    // Why the request failed ("404 Not Found" style status line or the transport's words);
    // empty unless it failed.
    const std::string& error() const;
    // The response body. Kept for successes and HTTP errors, empty after network errors.
    std::string_view body() const;
    // Moves the body out without a copy, for downloads.
    std::vector<std::uint8_t> takeBody();
    // Headers of the final response, in the order received.
    const std::vector<Header>& headers() const;
    // The first header of that name, compared without case.
    std::optional<std::string> header(std::string_view name) const;

    // Ends a running request at once as cancelled; does nothing once it is done.
    void cancel();

private:
    friend class WebClient;
    explicit WebRequest(std::shared_ptr<detail::Transfer> transfer);
    const detail::Transfer& data() const;

    std::shared_ptr<detail::Transfer> mTransfer;
};

static_assert(Request<WebRequest>);

class WebClient {
public:
    WebClient();
    // Running requests end as cancelled.
    ~WebClient();
    WebClient(const WebClient&) = delete;
    WebClient& operator=(const WebClient&) = delete;

    // Trusts the certificate authorities in this PEM file in addition to the system's, for
    // requests started afterwards. An unreadable file or one without certificates is refused
    // and the trust stays as it was.
    Result<void> addTrustedCaFile(const std::filesystem::path& file);

    WebRequest get(std::string_view url, const RequestOptions& options = {});
    // A POST with an application/x-www-form-urlencoded body.
    WebRequest postForm(std::string_view url, const std::vector<FormField>& fields,
                        const RequestOptions& options = {});

    // Moves every request on as far as it goes without blocking; call once per frame.
    void poll();
    // Blocks until a request has something to do or maxWait has passed (for tools and tests;
    // the frame loop only polls).
    void waitForActivity(std::chrono::milliseconds maxWait);
    // Requests still on the wire. A dropped handle leaves this count at the next poll().
    std::size_t activeCount() const;

    // From now on requests live on `clock` (seconds) as the link says: poll() hands over what
    // has arrived by the clock's time, blocking for real bytes that are due but not yet here.
    // Time-outs count on the clock too. For requests started afterwards.
    void simulate(const SimulatedLink& link, std::function<double()> clock);

private:
    // A POST when `formBody` is given; the transfer keeps it and curl sends it from there.
    WebRequest start(std::string_view url, std::optional<Secret> formBody,
                     const RequestOptions& options);

    std::shared_ptr<detail::Core> mCore;
};

}  // namespace pel::web
