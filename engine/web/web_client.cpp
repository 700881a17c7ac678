#include "engine/web/web_client.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <mutex>
#include <optional>

#include <curl/curl.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "engine/core/log.h"

namespace pel::web {

namespace detail {

struct Transfer {
    std::weak_ptr<Core> core;
    CURL* easy = nullptr;
    curl_slist* requestHeaders = nullptr;
    // The trusted authorities the transfer's TLS context shares.
    std::shared_ptr<X509_STORE> caStore;
    // Scheme, host, port and path only: queries and user names may carry secrets.
    std::string logUrl;
    std::size_t maxBodyBytes = 0;
    bool bodyTooLarge = false;
    long minBytesPerSecond = 0;
    long lowSpeedWindowSeconds = 0;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    // The body size the answer announced; -1 while unknown.
    curl_off_t announcedBytes = -1;

    // On a simulated link: when the request started on the clock, what it sends, its own
    // time-out, and the real outcome, held until the link has carried it.
    bool simulated = false;
    double startedAt = 0;
    std::size_t uploadBytes = 0;
    double timeoutSeconds = 0;
    double connectTimeoutSeconds = 0;
    struct Arrival {
        RequestState state;
        std::string error;
        // Handed over once the link has carried this many body bytes, or at this time.
        double bodyBytes = 0;
        std::optional<double> at;
    };
    std::optional<Arrival> arrival;

    RequestState state = RequestState::Running;
    float progress = 0.0f;
    long status = 0;
    std::string statusLine;
    std::string error;
    std::vector<std::uint8_t> body;
    std::vector<Header> headers;
};

struct Core {
    CURLM* multi = nullptr;
    std::vector<std::shared_ptr<Transfer>> active;
    // The system's authorities plus the extra ones, parsed once and shared by every transfer's
    // TLS context; null while only the system's are trusted (curl caches those itself).
    std::shared_ptr<X509_STORE> caStore;
    struct Simulation {
        SimulatedLink link;
        std::function<double()> clock;
    };
    std::optional<Simulation> simulation;

    void release(Transfer& transfer);
    void collect();
    void finish(Transfer& transfer, CURLcode code);
    void end(Transfer& transfer, RequestState state, std::string error);

    // The simulated link. Body bytes carried by `time` (infinite once an unlimited link's
    // latency has passed, negative before the body's first byte).
    double carried(const Transfer& transfer, double time) const;
    // When the link has carried that many body bytes.
    double carriedBy(const Transfer& transfer, double bodyBytes) const;
    // The clock time up to which the request counts: its deadline cuts it.
    double horizon(const Transfer& transfer, double now) const;
    bool awaitsRealBytes(const Transfer& transfer, double now) const;
    void handOver(double now);
};

}  // namespace detail

namespace {

using detail::Core;
using detail::Transfer;

// Stays below 1 until the request has succeeded, whatever the byte counts say.
constexpr float kBelowOne = 0.999f;

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

long toMilliseconds(double seconds) {
    return seconds > 0 ? static_cast<long>(std::ceil(seconds * 1000.0)) : 0L;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    if (bytes > transfer.maxBodyBytes - transfer.body.size()) {
        transfer.bodyTooLarge = true;
        return 0;  // a short count aborts the transfer
    }
    curl_off_t total = -1;
    curl_easy_getinfo(transfer.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
    if (transfer.body.empty() && total > 0 &&
        static_cast<std::uint64_t>(total) <= transfer.maxBodyBytes) {
        // One block of the announced size: growing by doubling would hold two copies at once.
        transfer.body.reserve(static_cast<std::size_t>(total));
    }
    transfer.body.insert(transfer.body.end(), data, data + bytes);
    transfer.announcedBytes = total;
    // On a simulated link progress follows the simulated bytes (Core::handOver).
    if (total > 0 && !transfer.simulated) {
        const float ratio = static_cast<float>(static_cast<double>(transfer.body.size()) /
                                               static_cast<double>(total));
        transfer.progress = std::max(transfer.progress, std::min(ratio, kBelowOne));
    }
    return bytes;
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::string_view line = trim(std::string_view(data, size * count));
    if (line.starts_with("HTTP/")) {
        // A new response begins (after 100 Continue or a followed redirect).
        transfer.statusLine = line;
        transfer.headers.clear();
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
        transfer.headers.push_back(
            {std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
    }
    return size * count;
}

// "https://host:port/path" of a URL, or an error when it is no https address.
Result<std::string> loggableUrl(const std::string& url) {
    if (auto checked = checkHttpsAddress(url); !checked) {
        return checked.error();
    }
    CURLU* handle = curl_url();
    if (handle == nullptr) {
        return Error{"out of memory"};
    }
    Result<std::string> result = Error{"not a valid address"};
    char* scheme = nullptr;
    char* host = nullptr;
    char* path = nullptr;
    char* port = nullptr;
    if (curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(handle, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(handle, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(handle, CURLUPART_PATH, &path, 0) == CURLUE_OK) {
        if (std::string_view(scheme) != "https") {
            result = Error{"only https addresses are allowed"};
        } else {
            std::string text = std::string(scheme) + "://" + host;
            if (curl_url_get(handle, CURLUPART_PORT, &port, 0) == CURLUE_OK) {
                text += std::string(":") + port;
            }
            result = text + path;
        }
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(path);
    curl_free(port);
    curl_url_cleanup(handle);
    return result;
}

Result<std::string> readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return Error{"cannot open " + file.string()};
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        return Error{"cannot read " + file.string()};
    }
    return text;
}

// Adds every certificate of `pem` to `store`; the number added.
int addCertificates(X509_STORE* store, const std::string& pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (bio == nullptr) {
        return 0;
    }
    int count = 0;
    STACK_OF(X509_INFO)* infos = PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr);
    if (infos != nullptr) {
        for (int i = 0; i < sk_X509_INFO_num(infos); ++i) {
            X509* certificate = sk_X509_INFO_value(infos, i)->x509;
            if (certificate != nullptr && X509_STORE_add_cert(store, certificate) == 1) {
                ++count;
            }
        }
        sk_X509_INFO_pop_free(infos, X509_INFO_free);
    }
    BIO_free(bio);
    return count;
}

// The CA file curl would use on its own; empty when it names none.
std::string systemCaFile() {
    CURL* easy = curl_easy_init();
    if (easy == nullptr) {
        return {};
    }
    char* path = nullptr;
    std::string file;
    if (curl_easy_getinfo(easy, CURLINFO_CAINFO, &path) == CURLE_OK && path != nullptr) {
        file = path;
    }
    curl_easy_cleanup(easy);
    return file;
}

std::shared_ptr<X509_STORE> newStore() {
    return std::shared_ptr<X509_STORE>(X509_STORE_new(), X509_STORE_free);
}

// Gives the transfer's TLS context the shared store instead of parsing the authorities again.
CURLcode useSharedStore(CURL*, void* sslContext, void* store) {
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(sslContext), static_cast<X509_STORE*>(store));
    return CURLE_OK;
}

}  // namespace

Result<void> checkHttpsAddress(std::string_view url) {
    constexpr std::string_view kScheme = "https://";
    const bool https =
        url.size() >= kScheme.size() && equalsIgnoringCase(url.substr(0, kScheme.size()), kScheme);
    if (!https) {
        return Error{"only https addresses are allowed"};
    }
    // curl would read "https:///apps" as the host "apps".
    const std::string_view rest = url.substr(kScheme.size());
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    const std::string_view host = authority.substr(authority.rfind('@') + 1);
    if (host.empty() || host.front() == ':') {
        // Not the address itself: its path and query may carry secrets.
        return Error{"the address has no host"};
    }
    return {};
}

namespace detail {

void Core::release(Transfer& transfer) {
    if (transfer.easy != nullptr) {
        curl_multi_remove_handle(multi, transfer.easy);
        curl_easy_cleanup(transfer.easy);
        transfer.easy = nullptr;
    }
    curl_slist_free_all(transfer.requestHeaders);
    transfer.requestHeaders = nullptr;
    transfer.caStore.reset();
}

void Core::end(Transfer& transfer, RequestState state, std::string error) {
    const auto keep = std::find_if(active.begin(), active.end(),
                                   [&](const auto& entry) { return entry.get() == &transfer; });
    std::shared_ptr<Transfer> holder;
    if (keep != active.end()) {
        holder = std::move(*keep);
        active.erase(keep);
    }
    release(transfer);
    transfer.state = state;
    transfer.error = std::move(error);
    if (state == RequestState::Succeeded) {
        transfer.progress = 1.0f;
    } else if (state != RequestState::HttpError) {
        transfer.body = {};  // frees a partial download at once
    }
    if (state == RequestState::NetworkError || state == RequestState::HttpError) {
        log::info("web request {} failed: {}", transfer.logUrl, transfer.error);
    }
}

void Core::collect() {
    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg != CURLMSG_DONE) {
            continue;
        }
        const CURLcode code = message->data.result;
        Transfer* transfer = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
        if (transfer != nullptr) {
            finish(*transfer, code);
        }
    }
}

void Core::finish(Transfer& transfer, CURLcode code) {
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &transfer.status);
    Transfer::Arrival arrival{
        RequestState::Succeeded, {}, static_cast<double>(transfer.body.size()), std::nullopt};
    if (code != CURLE_OK) {
        arrival.state = RequestState::NetworkError;
        const bool stalled =
            code == CURLE_OPERATION_TIMEDOUT &&
            std::string_view(transfer.errorBuffer).starts_with("Operation too slow");
        if (transfer.bodyTooLarge || code == CURLE_FILESIZE_EXCEEDED) {
            arrival.error = fmt::format("response body larger than the limit of {} bytes",
                                        transfer.maxBodyBytes);
            // Found out at the headers when announced, else once the limit is passed.
            arrival.bodyBytes =
                transfer.bodyTooLarge ? static_cast<double>(transfer.maxBodyBytes) : 0.0;
        } else if (stalled) {
            arrival.error = fmt::format(
                "the transfer stalled: under {} bytes/s for {} s; check the network "
                "connection and try again",
                transfer.minBytesPerSecond, transfer.lowSpeedWindowSeconds);
            if (transfer.simulated) {
                arrival.at = carriedBy(transfer, arrival.bodyBytes) +
                             static_cast<double>(transfer.lowSpeedWindowSeconds);
            }
        } else if (code == CURLE_OPERATION_TIMEDOUT && transfer.simulated) {
            // Curl's words carry real milliseconds; the simulated answer names its own limit.
            curl_off_t connected = 0;
            curl_easy_getinfo(transfer.easy, CURLINFO_APPCONNECT_TIME_T, &connected);
            double limit = transfer.timeoutSeconds;
            if (connected == 0 && transfer.connectTimeoutSeconds > 0 &&
                (limit <= 0 || transfer.connectTimeoutSeconds < limit)) {
                limit = transfer.connectTimeoutSeconds;
                arrival.error = fmt::format("no connection within {:g} s", limit);
            } else {
                arrival.error = fmt::format("no answer within {:g} s", limit);
            }
            arrival.at = transfer.startedAt + limit;
        } else if (transfer.errorBuffer[0] != '\0') {
            arrival.error = transfer.errorBuffer;
        } else {
            arrival.error = curl_easy_strerror(code);
        }
    } else if (transfer.status < 200 || transfer.status >= 300) {
        arrival.state = RequestState::HttpError;
        arrival.error = transfer.statusLine.empty() ? fmt::format("HTTP status {}", transfer.status)
                                                    : transfer.statusLine;
    }
    if (!transfer.simulated) {
        end(transfer, arrival.state, std::move(arrival.error));
        return;
    }
    release(transfer);
    transfer.arrival = std::move(arrival);
}

double Core::carried(const Transfer& transfer, double time) const {
    const SimulatedLink& link = simulation->link;
    const double sinceFirstByte = time - transfer.startedAt - link.latencySeconds;
    if (link.megabitsPerSecond <= 0) {
        return sinceFirstByte >= 0 ? std::numeric_limits<double>::infinity() : -1.0;
    }
    const double rate = link.megabitsPerSecond * 1e6 / 8;
    return sinceFirstByte * rate - static_cast<double>(transfer.uploadBytes);
}

double Core::carriedBy(const Transfer& transfer, double bodyBytes) const {
    const SimulatedLink& link = simulation->link;
    const double sent = static_cast<double>(transfer.uploadBytes) + bodyBytes;
    return transfer.startedAt + link.latencySeconds +
           (link.megabitsPerSecond > 0 ? sent / (link.megabitsPerSecond * 1e6 / 8) : 0.0);
}

double Core::horizon(const Transfer& transfer, double now) const {
    return transfer.timeoutSeconds > 0 ? std::min(now, transfer.startedAt + transfer.timeoutSeconds)
                                       : now;
}

bool Core::awaitsRealBytes(const Transfer& transfer, double now) const {
    // The link has carried every byte that arrived so far: the next frame needs more of them,
    // or the outcome.
    return transfer.simulated && !transfer.arrival &&
           carried(transfer, horizon(transfer, now)) >= static_cast<double>(transfer.body.size());
}

void Core::handOver(double now) {
    const std::vector<std::shared_ptr<Transfer>> current = active;
    for (const std::shared_ptr<Transfer>& transfer : current) {
        if (!transfer->simulated) {
            continue;
        }
        const double until = horizon(*transfer, now);
        const double carriedBytes = carried(*transfer, until);
        if (transfer->arrival &&
            (transfer->arrival->at ? *transfer->arrival->at <= until
                                   : carriedBytes >= transfer->arrival->bodyBytes)) {
            Transfer::Arrival arrival = std::move(*transfer->arrival);
            transfer->arrival.reset();
            end(*transfer, arrival.state, std::move(arrival.error));
        } else if (transfer->timeoutSeconds > 0 &&
                   now >= transfer->startedAt + transfer->timeoutSeconds) {
            end(*transfer, RequestState::NetworkError,
                fmt::format("no answer within {:g} s", transfer->timeoutSeconds));
        } else if (transfer->announcedBytes > 0 && carriedBytes > 0) {
            const double shown = std::min(carriedBytes, static_cast<double>(transfer->body.size()));
            const auto ratio =
                static_cast<float>(shown / static_cast<double>(transfer->announcedBytes));
            transfer->progress = std::max(transfer->progress, std::min(ratio, kBelowOne));
        }
    }
}

}  // namespace detail

// ---- WebRequest ----

WebRequest::WebRequest() = default;

WebRequest::WebRequest(std::shared_ptr<detail::Transfer> transfer)
    : mTransfer(std::move(transfer)) {}

const detail::Transfer& WebRequest::data() const {
    static const Transfer kEmpty = [] {
        Transfer empty;
        empty.state = RequestState::Cancelled;
        empty.error = "no request";
        return empty;
    }();
    return mTransfer ? *mTransfer : kEmpty;
}

RequestState WebRequest::state() const {
    return data().state;
}
float WebRequest::progress() const {
    return data().progress;
}
long WebRequest::statusCode() const {
    return data().status;
}
const std::string& WebRequest::error() const {
    return data().error;
}
std::string_view WebRequest::body() const {
    const std::vector<std::uint8_t>& body = data().body;
    return {reinterpret_cast<const char*>(body.data()), body.size()};
}
const std::vector<Header>& WebRequest::headers() const {
    return data().headers;
}

std::vector<std::uint8_t> WebRequest::takeBody() {
    return mTransfer ? std::move(mTransfer->body) : std::vector<std::uint8_t>();
}

std::optional<std::string> WebRequest::header(std::string_view name) const {
    for (const Header& header : data().headers) {
        if (equalsIgnoringCase(header.name, name)) {
            return header.value;
        }
    }
    return std::nullopt;
}

void WebRequest::cancel() {
    if (!mTransfer || mTransfer->state != RequestState::Running) {
        return;
    }
    if (auto core = mTransfer->core.lock()) {
        core->end(*mTransfer, RequestState::Cancelled, "cancelled");
    }
}

// ---- WebClient ----

WebClient::WebClient() : mCore(std::make_shared<Core>()) {
    initCurlOnce();
    mCore->multi = curl_multi_init();
}

WebClient::~WebClient() {
    while (!mCore->active.empty()) {
        const std::shared_ptr<Transfer> transfer = mCore->active.back();
        mCore->end(*transfer, RequestState::Cancelled, "the web client was shut down");
    }
    if (mCore->multi != nullptr) {
        curl_multi_cleanup(mCore->multi);
    }
}

Result<void> WebClient::addTrustedCaFile(const std::filesystem::path& file) {
    auto extra = readFile(file);
    if (!extra) {
        return extra.error();
    }
    std::shared_ptr<X509_STORE> store = mCore->caStore;
    if (store == nullptr) {
        store = newStore();
        if (store == nullptr) {
            return Error{"no memory for the certificate store"};
        }
        if (const std::string system = systemCaFile();
            !system.empty() && X509_STORE_load_file(store.get(), system.c_str()) != 1) {
            log::warning("web: system certificate bundle {} unreadable", system);
        }
    }
    if (addCertificates(store.get(), *extra) == 0) {
        return Error{"no certificate in " + file.string()};
    }
    mCore->caStore = std::move(store);
    return {};
}

WebRequest WebClient::get(std::string_view url, const RequestOptions& options) {
    return start(url, nullptr, options);
}

WebRequest WebClient::postForm(std::string_view url, const std::vector<FormField>& fields,
                               const RequestOptions& options) {
    const std::string body = urlEncodeForm(fields);
    return start(url, &body, options);
}

WebRequest WebClient::start(std::string_view url, const std::string* formBody,
                            const RequestOptions& options) {
    auto transfer = std::make_shared<Transfer>();
    transfer->core = mCore;
    transfer->maxBodyBytes = options.maxBodyBytes;
    transfer->minBytesPerSecond = std::max(1L, options.minBytesPerSecond);
    transfer->lowSpeedWindowSeconds = std::max(1L, options.lowSpeedWindowSeconds);
    if (mCore->simulation) {
        transfer->simulated = true;
        transfer->startedAt = mCore->simulation->clock();
        transfer->uploadBytes = formBody != nullptr ? formBody->size() : 0;
        transfer->timeoutSeconds = std::max(0.0, options.timeoutSeconds);
        transfer->connectTimeoutSeconds = std::max(0.0, options.connectTimeoutSeconds);
    }
    const std::string address(url);

    // A request that cannot start is done at once, as a network error.
    const auto refuse = [&](std::string error) {
        mCore->release(*transfer);
        transfer->state = RequestState::NetworkError;
        transfer->error = std::move(error);
        log::info("web request {} failed: {}", transfer->logUrl, transfer->error);
        return WebRequest(std::move(transfer));
    };

    transfer->logUrl = "(address withheld)";
    auto logUrl = loggableUrl(address);
    if (!logUrl) {
        return refuse(logUrl.error().message);
    }
    transfer->logUrl = std::move(*logUrl);

    CURL* easy = curl_easy_init();
    if (easy == nullptr || mCore->multi == nullptr) {
        curl_easy_cleanup(easy);
        return refuse("cannot start a transfer");
    }
    transfer->easy = easy;

    curl_easy_setopt(easy, CURLOPT_URL, address.c_str());
    curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "Pelmoras");
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->errorBuffer);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, options.followRedirects ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (mCore->caStore) {
        // No file for curl to read: the context gets the store parsed once.
        transfer->caStore = mCore->caStore;
        curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, useSharedStore);
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, transfer->caStore.get());
    }
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, toMilliseconds(options.timeoutSeconds));
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     toMilliseconds(options.connectTimeoutSeconds));
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, transfer->minBytesPerSecond);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, transfer->lowSpeedWindowSeconds);
    if (options.maxBodyBytes <= static_cast<std::size_t>(std::numeric_limits<curl_off_t>::max())) {
        curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE,
                         static_cast<curl_off_t>(options.maxBodyBytes));
    }
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
    if (formBody != nullptr) {
        // No "Expect: 100-continue" round trip for larger forms.
        transfer->requestHeaders = curl_slist_append(nullptr, "Expect:");
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->requestHeaders);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(formBody->size()));
        curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, formBody->c_str());
    }

    if (curl_multi_add_handle(mCore->multi, easy) != CURLM_OK) {
        return refuse("cannot start a transfer");
    }
    mCore->active.push_back(transfer);
    return WebRequest(std::move(transfer));
}

void WebClient::poll() {
    if (mCore->multi == nullptr) {
        return;
    }
    // Requests whose every handle was dropped: only the client still holds them.
    std::erase_if(mCore->active, [&](const std::shared_ptr<Transfer>& transfer) {
        if (transfer.use_count() > 1) {
            return false;
        }
        mCore->release(*transfer);
        return true;
    });

    mCore->collect();
    if (!mCore->simulation) {
        return;
    }
    const double now = mCore->simulation->clock();
    const auto behind = [&] {
        return std::any_of(mCore->active.begin(), mCore->active.end(), [&](const auto& transfer) {
            return mCore->awaitsRealBytes(*transfer, now);
        });
    };
    // The frame waits for the real bytes: real timing never shows in what the app sees.
    // Every transfer ends in real time by itself (time-outs, stall detection).
    while (behind()) {
        curl_multi_poll(mCore->multi, nullptr, 0, 50, nullptr);
        mCore->collect();
    }
    mCore->handOver(now);
}

void WebClient::simulate(const SimulatedLink& link, std::function<double()> clock) {
    mCore->simulation = Core::Simulation{link, std::move(clock)};
}

void WebClient::waitForActivity(std::chrono::milliseconds maxWait) {
    if (mCore->multi == nullptr || mCore->active.empty()) {
        return;
    }
    curl_multi_poll(mCore->multi, nullptr, 0, static_cast<int>(maxWait.count()), nullptr);
}

std::size_t WebClient::activeCount() const {
    return mCore->active.size();
}

}  // namespace pel::web
