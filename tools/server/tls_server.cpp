#include "tools/server/tls_server.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <variant>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include "engine/core/log.h"

namespace pel::server {

namespace {

using Clock = std::chrono::steady_clock;
constexpr Clock::time_point kNever = Clock::time_point::max();

// The most one TLS record carries: an answer up to this size leaves in one record.
constexpr std::size_t kRecordBytes = 16 * 1024;
// File bytes read at a time for an answer.
constexpr std::size_t kFileChunk = 64 * 1024;
// How long a connection closed after a refusal takes in what its peer still sends, so that
// the peer reads the refusal rather than a reset.
constexpr std::chrono::milliseconds kLinger{1000};
// How long the server stops taking connections when it has as many as it may hold, or no
// descriptor left for another.
constexpr std::chrono::milliseconds kAcceptPause{100};
// Workers for work too slow for a serving thread.
constexpr std::size_t kWorkers = 4;
constexpr int kEventsPerWait = 128;
// Connections taken from the kernel's queue at one wake, so that serving goes on between.
constexpr int kAcceptsPerWake = 64;
// Epoll keys below kFirstConnection name the server's own descriptors.
constexpr std::uint64_t kListenerKey = 0;
constexpr std::uint64_t kWakeKey = 1;
constexpr std::uint64_t kStopKey = 2;
constexpr std::uint64_t kFirstConnection = 16;

const char* reasonPhrase(int status) {
    static constexpr std::pair<int, const char*> kPhrases[] = {
        {100, "Continue"},
        {200, "OK"},
        {206, "Partial Content"},
        {400, "Bad Request"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {411, "Length Required"},
        {413, "Payload Too Large"},
        {416, "Range Not Satisfiable"},
        {417, "Expectation Failed"},
        {431, "Request Header Fields Too Large"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {505, "HTTP Version Not Supported"},
    };
    for (const auto& [code, phrase] : kPhrases) {
        if (code == status) {
            return phrase;
        }
    }
    return "Unknown";
}

// Runs work handed over by serving threads, starting workers as the work needs them.
class WorkerPool {
public:
    explicit WorkerPool(std::size_t limit) : mLimit(limit) {}
    ~WorkerPool() { shutdown(); }
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void enqueue(std::function<void()> job) {
        std::lock_guard lock(mMutex);
        mJobs.push_back(std::move(job));
        if (mJobs.size() > mIdle && mThreads.size() < mLimit) {
            mThreads.emplace_back([this] { work(); });
        } else {
            mWake.notify_one();
        }
    }

    // Runs what is queued, then joins every worker.
    void shutdown() {
        {
            std::lock_guard lock(mMutex);
            mStopping = true;
        }
        mWake.notify_all();
        for (std::thread& thread : mThreads) {
            if (thread.joinable()) {
                thread.join();
            }
        }
    }

private:
    void work() {
        std::unique_lock lock(mMutex);
        for (;;) {
            ++mIdle;
            mWake.wait(lock, [this] { return !mJobs.empty() || mStopping; });
            --mIdle;
            if (mJobs.empty()) {
                return;
            }
            std::function<void()> job = std::move(mJobs.front());
            mJobs.pop_front();
            lock.unlock();
            job();
            lock.lock();
        }
    }

    const std::size_t mLimit;
    std::mutex mMutex;
    std::condition_variable mWake;
    std::deque<std::function<void()>> mJobs;
    std::vector<std::thread> mThreads;
    std::size_t mIdle = 0;
    bool mStopping = false;
};

struct ContextFree {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
using ContextHandle = std::unique_ptr<SSL_CTX, ContextFree>;

Result<ContextHandle> makeContext(const TlsServerSettings& settings) {
    ContextHandle context(SSL_CTX_new(TLS_server_method()));
    const Error refused{fmt::format("cannot use the certificate {} with the key {}",
                                    settings.certificateFile.string(),
                                    settings.privateKeyFile.string())};
    if (!context) {
        return refused;
    }
    SSL_CTX* raw = context.get();
    SSL_CTX_set_min_proto_version(raw, TLS1_2_VERSION);
    SSL_CTX_set_options(raw, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
    // Writes may end part way and go on from where they stopped; idle connections give back
    // their buffers.
    SSL_CTX_set_mode(raw, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER |
                              SSL_MODE_RELEASE_BUFFERS);
    // One read takes in what has arrived instead of a record's header and body apart.
    SSL_CTX_set_read_ahead(raw, 1);
    if (SSL_CTX_use_certificate_chain_file(raw, settings.certificateFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(raw, settings.privateKeyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(raw) != 1) {
        ERR_clear_error();
        return refused;
    }
    return context;
}

Result<FileHandle> listenOn(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const Error failed{fmt::format("cannot listen on {} port {}", host, port)};
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
        return failed;
    }
    std::unique_ptr<addrinfo, void (*)(addrinfo*)> addresses(found, ::freeaddrinfo);
    for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
        FileHandle socket(::socket(address->ai_family,
                                   address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                                   address->ai_protocol));
        if (!socket) {
            continue;
        }
        // Not SO_REUSEPORT: a second server must not share the port.
        const int yes = 1;
        ::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        // A burst of connections queues in the kernel instead of being refused.
        if (::bind(socket.get(), address->ai_addr, address->ai_addrlen) == 0 &&
            ::listen(socket.get(), SOMAXCONN) == 0) {
            return socket;
        }
    }
    return failed;
}

int boundPort(int socket) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return -1;
    }
    if (address.ss_family == AF_INET6) {
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    }
    return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
}

class Loop;

// One peer: its TLS session and the request it is sending or being answered.
class Connection {
public:
    Connection(Loop& loop, std::uint64_t id, FileHandle socket, SSL* ssl, std::size_t maxBodyBytes)
        : mLoop(loop), mId(id), mSocket(std::move(socket)), mSsl(ssl), mReader(maxBodyBytes) {}
    ~Connection() { release(); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    std::uint64_t id() const { return mId; }
    int socket() const { return mSocket.get(); }

    void onEvent(std::uint32_t events);
    void onDeadline();
    void onWorkDone(Answer answer);
    // The server stops: peers that are not being answered are cut.
    void onStop();

    // Kept by the loop's timers.
    Clock::time_point deadline = kNever;
    // The epoll events asked for; the connection is registered from its start.
    std::uint32_t interest = EPOLLIN;

private:
    enum class Phase { Handshake, Idle, Reading, Delayed, Working, Writing, Lingering, Done };

    const TlsServerSettings& settings() const;

    void advance();
    bool handshake();
    bool readRequest();
    bool writeOut();
    bool drain();
    // After a TLS call that did not complete: waits for the socket as it asks, or closes.
    bool waitFor(int result);
    void dispatch(HttpRequest request);
    void respond();
    void startAnswer(Answer answer);
    // Reads the file's next bytes after a copy of `before`.
    bool readFile(std::string_view before);
    bool finishWrite();
    bool awaitNextRequest();
    void refuse(int status);
    void closeAfterAnswer();
    void close();
    void release();
    void setDeadline(Clock::time_point when);
    void want(std::uint32_t events);

    Loop& mLoop;
    const std::uint64_t mId;
    FileHandle mSocket;
    SSL* mSsl;
    Phase mPhase = Phase::Handshake;

    std::string mIn;
    RequestReader mReader;
    HttpRequest mRequest;
    Clock::time_point mRequestDeadline = kNever;
    std::size_t mServed = 0;
    bool mCloseAfter = false;
    // The peer may still be sending what the server will not read.
    bool mLingerAfter = false;
    bool mContinueSent = false;
    // What is being written is "100 Continue", and the request's body is still to come.
    bool mInterim = false;

    // The head, and a body that is not a file.
    std::string mOut;
    // A file's bytes, the first of them after a copy of the head.
    std::unique_ptr<char[]> mChunk;
    // What is still to be written, in mOut or mChunk.
    std::string_view mPending;
    FileHandle mFile;
    std::uint64_t mFileOffset = 0;
    std::uint64_t mFileLeft = 0;
};

// One serving thread: its connections, their deadlines, and the answers workers hand back.
class Loop {
public:
    explicit Loop(TlsServer::Shared& shared);
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;

    // The loop's own descriptors could be made.
    bool ready() const { return mEpoll && mWake; }
    void run();

    // From a worker: the answer for connection `id`.
    void post(std::uint64_t id, Answer answer);

    // For this loop's connections.
    const TlsServerSettings& settings() const;
    Reply handle(const HttpRequest& request);
    void log(const HttpRequest& request, int status);
    void submit(std::uint64_t id, Work work);
    void watch(Connection& connection, std::uint32_t events);
    void setDeadline(Connection& connection, Clock::time_point when);
    void closed(Connection& connection);
    bool stopping() const { return mStopping; }
    // The Date header's value, made once a second.
    const std::string& date();

private:
    void accept();
    void pauseAccepting(bool outOfDescriptors);
    void deliverWork();
    void beginStop();
    void expireDeadlines();
    void control(int operation, int fd, std::uint32_t events, std::uint64_t key);

    TlsServer::Shared& mShared;
    FileHandle mEpoll;
    FileHandle mWake;
    std::unordered_map<std::uint64_t, std::unique_ptr<Connection>> mConnections;
    // Closed during this pass: freed after it, when no call of theirs is running.
    std::vector<std::unique_ptr<Connection>> mClosed;
    std::set<std::pair<Clock::time_point, std::uint64_t>> mDeadlines;
    std::uint64_t mNextId = kFirstConnection;
    bool mListening = true;
    bool mStopping = false;
    Clock::time_point mAcceptResume = kNever;
    Clock::time_point mLastDescriptorWarning{};
    std::time_t mDateSecond = 0;
    std::string mDate;

    std::mutex mWorkMutex;
    std::vector<std::pair<std::uint64_t, Answer>> mWorkDone;
};

std::string formatHead(const Answer& answer, std::uint64_t contentLength, bool close,
                       const std::string& date) {
    std::string head = fmt::format("HTTP/1.1 {} {}\r\nDate: {}\r\n", answer.status,
                                   reasonPhrase(answer.status), date);
    if (!answer.contentType.empty()) {
        fmt::format_to(std::back_inserter(head), "Content-Type: {}\r\n", answer.contentType);
    }
    for (const auto& [name, value] : answer.headers) {
        fmt::format_to(std::back_inserter(head), "{}: {}\r\n", name, value);
    }
    fmt::format_to(std::back_inserter(head), "Content-Length: {}\r\n{}\r\n", contentLength,
                   close ? "Connection: close\r\n" : "");
    return head;
}

}  // namespace

struct TlsServer::Shared {
    TlsServerSettings settings;
    Handler handler;
    Logger logger;
    ContextHandle context;
    FileHandle listener;
    FileHandle stopEvent;
    int port = -1;
    std::atomic<std::size_t> open{0};
    WorkerPool workers{kWorkers};
    std::vector<std::unique_ptr<Loop>> loops;
    std::vector<std::thread> threads;
    bool stopped = false;
};

namespace {

const TlsServerSettings& Connection::settings() const {
    return mLoop.settings();
}

void Connection::onEvent(std::uint32_t events) {
    if (mPhase == Phase::Delayed || mPhase == Phase::Working) {
        // Nothing is read meanwhile; a peer that is gone gets no answer.
        if ((events & (EPOLLHUP | EPOLLERR)) != 0) {
            close();
        }
        return;
    }
    advance();
}

void Connection::onDeadline() {
    if (mPhase == Phase::Delayed) {
        respond();
        advance();
        return;
    }
    // A handshake, request or idle wait that took too long, or a peer that does not read:
    // dropped without an answer.
    close();
}

void Connection::onWorkDone(Answer answer) {
    if (mPhase != Phase::Working) {
        return;
    }
    startAnswer(std::move(answer));
    advance();
}

void Connection::onStop() {
    switch (mPhase) {
        case Phase::Delayed:
            mCloseAfter = true;
            respond();
            advance();
            return;
        case Phase::Working:
            mCloseAfter = true;
            return;
        case Phase::Writing:
            if (!mInterim) {
                mCloseAfter = true;
                return;
            }
            break;
        default:
            break;
    }
    close();
}

void Connection::advance() {
    for (;;) {
        bool goOn = false;
        switch (mPhase) {
            case Phase::Handshake:
                goOn = handshake();
                break;
            case Phase::Idle:
            case Phase::Reading:
                goOn = readRequest();
                break;
            case Phase::Writing:
                goOn = writeOut();
                break;
            case Phase::Lingering:
                goOn = drain();
                break;
            case Phase::Delayed:
            case Phase::Working:
            case Phase::Done:
                return;
        }
        if (!goOn) {
            return;
        }
    }
}

bool Connection::handshake() {
    ERR_clear_error();
    const int result = SSL_do_handshake(mSsl);
    if (result != 1) {
        return waitFor(result);
    }
    return awaitNextRequest();
}

bool Connection::readRequest() {
    switch (mReader.update(mIn)) {
        case RequestReader::State::Complete:
            dispatch(mReader.take(mIn));
            return true;
        case RequestReader::State::Refused:
            refuse(mReader.refusal());
            return true;
        case RequestReader::State::Incomplete:
            break;
    }
    if (mReader.awaitsContinue() && !mContinueSent) {
        mContinueSent = true;
        mInterim = true;
        mOut = "HTTP/1.1 100 Continue\r\n\r\n";
        mPending = mOut;
        mPhase = Phase::Writing;
        return true;
    }
    char buffer[kRecordBytes];
    ERR_clear_error();
    const int got = SSL_read(mSsl, buffer, sizeof buffer);
    if (got > 0) {
        if (mPhase == Phase::Idle) {
            mPhase = Phase::Reading;
            mRequestDeadline = Clock::now() + settings().limits.request;
            setDeadline(mRequestDeadline);
        }
        mIn.append(buffer, static_cast<std::size_t>(got));
        return true;
    }
    if (SSL_get_error(mSsl, got) == SSL_ERROR_ZERO_RETURN) {
        close();
        return false;
    }
    return waitFor(got);
}

bool Connection::waitFor(int result) {
    switch (SSL_get_error(mSsl, result)) {
        case SSL_ERROR_WANT_READ:
            want(EPOLLIN);
            return false;
        case SSL_ERROR_WANT_WRITE:
            want(EPOLLOUT);
            return false;
        default:
            ERR_clear_error();
            close();
            return false;
    }
}

void Connection::dispatch(HttpRequest request) {
    mRequest = std::move(request);
    mContinueSent = false;
    ++mServed;
    if (!mRequest.keepAlive || mServed >= settings().limits.requestsPerConnection ||
        mLoop.stopping()) {
        mCloseAfter = true;
    }
    if (settings().answerDelay.count() > 0 && !mLoop.stopping()) {
        mPhase = Phase::Delayed;
        want(0);
        setDeadline(Clock::now() + settings().answerDelay);
        return;
    }
    respond();
}

void Connection::respond() {
    Reply reply = mLoop.handle(mRequest);
    if (Work* work = std::get_if<Work>(&reply)) {
        mPhase = Phase::Working;
        want(0);
        setDeadline(kNever);
        mLoop.submit(mId, std::move(*work));
        return;
    }
    startAnswer(std::get<Answer>(std::move(reply)));
}

void Connection::startAnswer(Answer answer) {
    mLoop.log(mRequest, answer.status);
    const std::uint64_t length = answer.file ? answer.length : answer.body.size();
    mOut = formatHead(answer, length, mCloseAfter, mLoop.date());
    mPhase = Phase::Writing;
    setDeadline(Clock::now() + settings().limits.write);
    const bool headOnly = mRequest.method == "HEAD";
    if (!answer.file || headOnly) {
        if (!headOnly) {
            mOut += answer.body;
        }
        mPending = mOut;
        return;
    }
    mFile = std::move(answer.file);
    mFileOffset = answer.offset;
    mFileLeft = answer.length;
    // The head goes with the first bytes, so that a small file leaves in one record.
    if (!readFile(mOut)) {
        close();
    }
}

bool Connection::readFile(std::string_view before) {
    if (!mChunk) {
        mChunk = std::make_unique_for_overwrite<char[]>(kFileChunk);
    }
    if (!before.empty()) {
        std::memcpy(mChunk.get(), before.data(), before.size());
    }
    const std::size_t room = kFileChunk - before.size();
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(mFileLeft, room));
    ssize_t got = -1;
    do {
        got = ::pread(mFile.get(), mChunk.get() + before.size(), wanted,
                      static_cast<off_t>(mFileOffset));
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        // The file shrank or cannot be read: the promised length cannot be kept.
        log::warning("server: a file being served could not be read to its end");
        return false;
    }
    mFileOffset += static_cast<std::uint64_t>(got);
    mFileLeft -= static_cast<std::uint64_t>(got);
    mPending = std::string_view(mChunk.get(), before.size() + static_cast<std::size_t>(got));
    return true;
}

bool Connection::writeOut() {
    for (;;) {
        if (mPending.empty()) {
            if (mFileLeft == 0) {
                return finishWrite();
            }
            if (!readFile({})) {
                close();
                return false;
            }
        }
        ERR_clear_error();
        const int sent =
            SSL_write(mSsl, mPending.data(),
                      static_cast<int>(std::min<std::size_t>(mPending.size(), INT_MAX)));
        if (sent <= 0) {
            return waitFor(sent);
        }
        mPending.remove_prefix(static_cast<std::size_t>(sent));
        // The peer reads: its wait starts again. An interim answer runs on the request's time.
        if (!mInterim) {
            setDeadline(Clock::now() + settings().limits.write);
        }
    }
}

bool Connection::finishWrite() {
    mOut.clear();
    if (mInterim) {
        mInterim = false;
        mPhase = Phase::Reading;
        setDeadline(mRequestDeadline);
        return true;
    }
    mFile.reset();
    // An idle connection holds no file buffer.
    mChunk.reset();
    if (mCloseAfter) {
        closeAfterAnswer();
        return mPhase != Phase::Done;
    }
    if (!mIn.empty()) {
        // A request that came in behind this one is on its time from now.
        mPhase = Phase::Reading;
        mRequestDeadline = Clock::now() + settings().limits.request;
        setDeadline(mRequestDeadline);
        return true;
    }
    return awaitNextRequest();
}

bool Connection::awaitNextRequest() {
    mPhase = Phase::Idle;
    setDeadline(Clock::now() + settings().limits.keepAlive);
    // Bytes the TLS layer holds already are read at once; otherwise the socket says when
    // more come, which spares a read that would find nothing.
    if (SSL_has_pending(mSsl) != 0) {
        return true;
    }
    want(EPOLLIN);
    return false;
}

void Connection::refuse(int status) {
    mRequest = HttpRequest{};
    mCloseAfter = true;
    mLingerAfter = true;
    std::string text = reasonPhrase(status);
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    startAnswer(Answer::text(status, text + "\n"));
}

void Connection::closeAfterAnswer() {
    // A close notice, sent and not waited for.
    ERR_clear_error();
    SSL_shutdown(mSsl);
    ERR_clear_error();
    if (!mLingerAfter && mIn.empty() && SSL_has_pending(mSsl) == 0) {
        close();
        return;
    }
    ::shutdown(mSocket.get(), SHUT_WR);
    mPhase = Phase::Lingering;
    want(EPOLLIN);
    setDeadline(Clock::now() + kLinger);
}

bool Connection::drain() {
    char buffer[kRecordBytes];
    for (;;) {
        const ssize_t got = ::recv(mSocket.get(), buffer, sizeof buffer, 0);
        if (got > 0 || (got < 0 && errno == EINTR)) {
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            want(EPOLLIN);
            return false;
        }
        close();
        return false;
    }
}

void Connection::close() {
    if (mPhase == Phase::Done) {
        return;
    }
    mPhase = Phase::Done;
    release();
    mLoop.closed(*this);
}

void Connection::release() {
    if (mSsl != nullptr) {
        SSL_free(mSsl);
        mSsl = nullptr;
    }
    mSocket.reset();
    mFile.reset();
}

void Connection::setDeadline(Clock::time_point when) {
    mLoop.setDeadline(*this, when);
}

void Connection::want(std::uint32_t events) {
    if (interest != events) {
        mLoop.watch(*this, events);
    }
}

Loop::Loop(TlsServer::Shared& shared)
    : mShared(shared),
      mEpoll(::epoll_create1(EPOLL_CLOEXEC)),
      mWake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    // Every loop waits on the one listening socket; each connection wakes only one of them.
    control(EPOLL_CTL_ADD, mShared.listener.get(), EPOLLIN | EPOLLEXCLUSIVE, kListenerKey);
    control(EPOLL_CTL_ADD, mWake.get(), EPOLLIN, kWakeKey);
    control(EPOLL_CTL_ADD, mShared.stopEvent.get(), EPOLLIN, kStopKey);
}

void Loop::control(int operation, int fd, std::uint32_t events, std::uint64_t key) {
    epoll_event event{};
    event.events = events;
    event.data.u64 = key;
    ::epoll_ctl(mEpoll.get(), operation, fd, &event);
}

const TlsServerSettings& Loop::settings() const {
    return mShared.settings;
}

Reply Loop::handle(const HttpRequest& request) {
    try {
        return mShared.handler(request);
    } catch (const std::exception& error) {
        log::error("server: a request failed unexpectedly: {}", error.what());
        return Answer::text(500, "internal error\n");
    }
}

void Loop::log(const HttpRequest& request, int status) {
    if (mShared.logger) {
        mShared.logger(request, status);
    }
}

void Loop::submit(std::uint64_t id, Work work) {
    mShared.workers.enqueue([this, id, work = std::move(work)] {
        Answer answer;
        try {
            answer = work();
        } catch (const std::exception& error) {
            log::error("server: a request failed unexpectedly: {}", error.what());
            answer = Answer::text(500, "internal error\n");
        }
        post(id, std::move(answer));
    });
}

void Loop::post(std::uint64_t id, Answer answer) {
    {
        std::lock_guard lock(mWorkMutex);
        mWorkDone.emplace_back(id, std::move(answer));
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(mWake.get(), &one, sizeof one);
}

void Loop::watch(Connection& connection, std::uint32_t events) {
    connection.interest = events;
    control(EPOLL_CTL_MOD, connection.socket(), events, connection.id());
}

void Loop::setDeadline(Connection& connection, Clock::time_point when) {
    if (connection.deadline == when) {
        return;
    }
    if (connection.deadline != kNever) {
        mDeadlines.erase({connection.deadline, connection.id()});
    }
    connection.deadline = when;
    if (when != kNever) {
        mDeadlines.emplace(when, connection.id());
    }
}

void Loop::closed(Connection& connection) {
    setDeadline(connection, kNever);
    const auto found = mConnections.find(connection.id());
    if (found != mConnections.end()) {
        mClosed.push_back(std::move(found->second));
        mConnections.erase(found);
        --mShared.open;
    }
}

const std::string& Loop::date() {
    const std::time_t now = std::time(nullptr);
    if (now != mDateSecond) {
        mDateSecond = now;
        std::tm parts{};
        ::gmtime_r(&now, &parts);
        char text[64];
        const std::size_t length =
            std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
        mDate.assign(text, length);
    }
    return mDate;
}

void Loop::run() {
    epoll_event events[kEventsPerWait];
    while (!mStopping || !mConnections.empty()) {
        Clock::time_point next = mDeadlines.empty() ? kNever : mDeadlines.begin()->first;
        next = std::min(next, mAcceptResume);
        int timeout = -1;
        if (next != kNever) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now());
            timeout = static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, INT_MAX));
        }
        const int ready = ::epoll_wait(mEpoll.get(), events, kEventsPerWait, timeout);
        if (ready < 0 && errno != EINTR) {
            log::error("server: waiting for connections failed: {}", std::strerror(errno));
            return;
        }
        for (int i = 0; i < ready; ++i) {
            const std::uint64_t key = events[i].data.u64;
            if (key == kListenerKey) {
                accept();
            } else if (key == kWakeKey) {
                deliverWork();
            } else if (key == kStopKey) {
                beginStop();
            } else if (const auto found = mConnections.find(key); found != mConnections.end()) {
                found->second->onEvent(events[i].events);
            }
        }
        expireDeadlines();
        if (!mListening && !mStopping && Clock::now() >= mAcceptResume) {
            control(EPOLL_CTL_ADD, mShared.listener.get(), EPOLLIN | EPOLLEXCLUSIVE, kListenerKey);
            mListening = true;
            mAcceptResume = kNever;
        }
        mClosed.clear();
    }
}

void Loop::accept() {
    const ConnectionLimits& limits = mShared.settings.limits;
    for (int taken = 0; taken < kAcceptsPerWake; ++taken) {
        if (mShared.open.load() >= limits.connections) {
            pauseAccepting(false);
            return;
        }
        const int fd =
            ::accept4(mShared.listener.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                pauseAccepting(true);
            }
            return;
        }
        FileHandle socket(fd);
        // Answers go out as soon as they are written, not after the peer's delayed
        // acknowledgement of the one before.
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        SSL* ssl = SSL_new(mShared.context.get());
        if (ssl == nullptr) {
            continue;
        }
        SSL_set_fd(ssl, fd);
        SSL_set_accept_state(ssl);
        const std::uint64_t id = mNextId++;
        auto connection = std::make_unique<Connection>(*this, id, std::move(socket), ssl,
                                                       mShared.settings.maxBodyBytes);
        control(EPOLL_CTL_ADD, fd, connection->interest, id);
        setDeadline(*connection, Clock::now() + limits.handshake);
        ++mShared.open;
        mConnections.emplace(id, std::move(connection));
    }
}

void Loop::pauseAccepting(bool outOfDescriptors) {
    const Clock::time_point now = Clock::now();
    if (outOfDescriptors && now - mLastDescriptorWarning > std::chrono::seconds(10)) {
        mLastDescriptorWarning = now;
        log::warning("server: out of descriptors for connections ({}); {} open",
                     std::strerror(errno), mShared.open.load());
    }
    if (mListening) {
        control(EPOLL_CTL_DEL, mShared.listener.get(), 0, kListenerKey);
        mListening = false;
    }
    mAcceptResume = now + kAcceptPause;
}

void Loop::deliverWork() {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = ::read(mWake.get(), &count, sizeof count);
    std::vector<std::pair<std::uint64_t, Answer>> done;
    {
        std::lock_guard lock(mWorkMutex);
        done.swap(mWorkDone);
    }
    for (auto& [id, answer] : done) {
        if (const auto found = mConnections.find(id); found != mConnections.end()) {
            found->second->onWorkDone(std::move(answer));
        }
    }
}

void Loop::beginStop() {
    if (mStopping) {
        return;
    }
    mStopping = true;
    control(EPOLL_CTL_DEL, mShared.stopEvent.get(), 0, kStopKey);
    if (mListening) {
        control(EPOLL_CTL_DEL, mShared.listener.get(), 0, kListenerKey);
        mListening = false;
    }
    mAcceptResume = kNever;
    std::vector<std::uint64_t> ids;
    ids.reserve(mConnections.size());
    for (const auto& entry : mConnections) {
        ids.push_back(entry.first);
    }
    for (const std::uint64_t id : ids) {
        if (const auto found = mConnections.find(id); found != mConnections.end()) {
            found->second->onStop();
        }
    }
}

void Loop::expireDeadlines() {
    const Clock::time_point now = Clock::now();
    while (!mDeadlines.empty() && mDeadlines.begin()->first <= now) {
        const std::uint64_t id = mDeadlines.begin()->second;
        mDeadlines.erase(mDeadlines.begin());
        if (const auto found = mConnections.find(id); found != mConnections.end()) {
            found->second->deadline = kNever;
            found->second->onDeadline();
        }
    }
}

}  // namespace

Answer Answer::text(int status, std::string_view text) {
    Answer answer;
    answer.status = status;
    answer.contentType = "text/plain; charset=utf-8";
    answer.body = text;
    return answer;
}

Result<std::unique_ptr<TlsServer>> TlsServer::start(const TlsServerSettings& settings,
                                                    Handler handler, Logger logger) {
    auto shared = std::make_unique<Shared>();
    shared->settings = settings;
    shared->handler = std::move(handler);
    shared->logger = std::move(logger);
    auto context = makeContext(settings);
    if (!context) {
        return context.error();
    }
    shared->context = std::move(context.value());
    auto listener = listenOn(settings.host, settings.port);
    if (!listener) {
        return listener.error();
    }
    shared->listener = std::move(listener.value());
    shared->port = boundPort(shared->listener.get());
    shared->stopEvent = FileHandle(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (shared->port <= 0 || !shared->stopEvent) {
        return Error{fmt::format("cannot listen on {} port {}", settings.host, settings.port)};
    }
    for (std::size_t i = 0; i < settings.threads; ++i) {
        shared->loops.push_back(std::make_unique<Loop>(*shared));
        if (!shared->loops.back()->ready()) {
            return Error{fmt::format("cannot wait on connections: {}", std::strerror(errno))};
        }
    }
    for (auto& loop : shared->loops) {
        shared->threads.emplace_back([raw = loop.get()] { raw->run(); });
    }
    std::unique_ptr<TlsServer> server(new TlsServer());
    server->mShared = std::move(shared);
    return server;
}

TlsServer::~TlsServer() {
    stop();
}

int TlsServer::port() const {
    return mShared->port;
}

void TlsServer::stop() {
    if (mShared->stopped) {
        return;
    }
    mShared->stopped = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(mShared->stopEvent.get(), &one, sizeof one);
    for (std::thread& thread : mShared->threads) {
        thread.join();
    }
    mShared->workers.shutdown();
    // Peers that come now are refused at once instead of waiting in the queue for nobody.
    mShared->listener.reset();
}

}  // namespace pel::server
