#include "tools/server/tls_server.h"

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace pel::server {

namespace {

using Clock = std::chrono::steady_clock;

// Workers are started as connections need them, up to a limit, so that peers which keep a
// worker waiting do not keep the others from being served.
class WorkerPool final : public httplib::TaskQueue {
public:
    explicit WorkerPool(std::size_t limit) : mLimit(std::max<std::size_t>(limit, 1)) {}
    ~WorkerPool() override { shutdown(); }

    void enqueue(std::function<void()> job) override {
        std::lock_guard lock(mMutex);
        mJobs.push_back(std::move(job));
        if (mJobs.size() > mIdle && mThreads.size() < mLimit) {
            mThreads.emplace_back([this] { work(); });
        } else {
            mWake.notify_one();
        }
    }

    // Runs what is queued, then joins every worker.
    void shutdown() override {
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

void socketAddress(int socket, bool peer, std::string& ip, int& port) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    auto* raw = reinterpret_cast<sockaddr*>(&address);
    if ((peer ? getpeername(socket, raw, &length) : getsockname(socket, raw, &length)) != 0) {
        return;
    }
    char host[NI_MAXHOST];
    char service[NI_MAXSERV];
    if (getnameinfo(raw, length, host, sizeof host, service, sizeof service,
                    NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
        ip = host;
        port = std::atoi(service);
    }
}

// One accepted connection: TLS on a non-blocking socket, every wait bounded by a deadline.
// Writes collect up to one TLS record and go out together, so a small answer leaves in one
// record and one segment instead of its headers and body apart.
class TlsConnection final : public httplib::Stream {
public:
    TlsConnection(int socket, SSL* ssl, int stopEvent, const ConnectionLimits& limits)
        : mSocket(socket), mSsl(ssl), mStopEvent(stopEvent), mLimits(limits) {
        SSL_set_fd(mSsl, mSocket);
        SSL_set_mode(mSsl, SSL_MODE_ENABLE_PARTIAL_WRITE);
    }
    ~TlsConnection() override {
        // A close notice only when the exchange ended in order; it is sent, not waited for.
        if (!mBroken && mHandshaken) {
            SSL_shutdown(mSsl);
        }
        SSL_free(mSsl);
        ::shutdown(mSocket, SHUT_RDWR);
        ::close(mSocket);
    }
    TlsConnection(const TlsConnection&) = delete;
    TlsConnection& operator=(const TlsConnection&) = delete;

    bool handshake() {
        int result = 0;
        mHandshaken = drive([this] { return SSL_accept(mSsl); }, Clock::now() + mLimits.handshake,
                            true, result);
        return mHandshaken;
    }

    // True once the peer has begun its next request.
    bool awaitRequest() {
        if (SSL_pending(mSsl) > 0) {
            return true;
        }
        return await(SSL_ERROR_WANT_READ, Clock::now() + mLimits.keepAlive, true);
    }

    void startRequest() { mReadDeadline = Clock::now() + mLimits.request; }

    bool flush() {
        const bool sent = mOut.empty() || sendAll(mOut.data(), mOut.size());
        mOut.clear();
        return sent;
    }

    // Reads wait for data themselves, within the request's deadline.
    bool is_readable() const override { return !mBroken; }
    bool is_writable() const override { return !mBroken; }

    ssize_t read(char* ptr, size_t size) override {
        if (!flush()) {
            return -1;
        }
        int result = 0;
        const int wanted = static_cast<int>(std::min<size_t>(size, INT_MAX));
        if (!drive([&] { return SSL_read(mSsl, ptr, wanted); }, mReadDeadline, true, result)) {
            return -1;
        }
        return result;
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (mBroken) {
            return -1;
        }
        const size_t room = kRecordBytes - mOut.size();
        if (size <= room) {
            mOut.append(ptr, size);
            return static_cast<ssize_t>(size);
        }
        mOut.append(ptr, room);
        if (!flush()) {
            return -1;
        }
        const size_t rest = size - room;
        if (rest < kRecordBytes) {
            mOut.append(ptr + room, rest);
        } else if (!sendAll(ptr + room, rest)) {
            return -1;
        }
        return static_cast<ssize_t>(size);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        socketAddress(mSocket, true, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        socketAddress(mSocket, false, ip, port);
    }
    socket_t socket() const override { return mSocket; }

private:
    // The most a TLS record carries.
    static constexpr size_t kRecordBytes = 16 * 1024;

    bool sendAll(const char* data, size_t size) {
        while (size > 0) {
            int sent = 0;
            const int chunk = static_cast<int>(std::min<size_t>(size, INT_MAX));
            // Answers in progress are finished when the server stops; a peer that stops
            // reading is dropped.
            if (!drive([&] { return SSL_write(mSsl, data, chunk); }, Clock::now() + mLimits.write,
                       false, sent) ||
                sent <= 0) {
                mBroken = true;
                return false;
            }
            data += sent;
            size -= static_cast<size_t>(sent);
        }
        return true;
    }

    // Repeats a TLS operation until it completes, waiting for the socket in between. The
    // result is the operation's own (0 when the peer closed the TLS session in order).
    template <class Operation>
    bool drive(Operation operation, Clock::time_point deadline, bool stoppable, int& result) {
        for (;;) {
            ERR_clear_error();
            const int done = operation();
            if (done > 0) {
                result = done;
                return true;
            }
            const int error = SSL_get_error(mSsl, done);
            if (error == SSL_ERROR_ZERO_RETURN) {
                result = 0;
                return true;
            }
            if ((error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) ||
                !await(error, deadline, stoppable)) {
                mBroken = true;
                return false;
            }
        }
    }

    // Until the socket is ready as OpenSSL wants it; false at the deadline, or when the
    // server stops and the wait may be cut.
    bool await(int want, Clock::time_point deadline, bool stoppable) const {
        pollfd fds[2] = {
            {mSocket, static_cast<short>(want == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN), 0},
            {mStopEvent, POLLIN, 0},
        };
        for (;;) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) {
                return false;
            }
            const int ready = ::poll(fds, stoppable ? 2 : 1, static_cast<int>(left));
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            if (ready <= 0 || (stoppable && fds[1].revents != 0)) {
                return false;
            }
            if (fds[0].revents != 0) {
                // Errors and hang-ups are for the TLS operation to report.
                return true;
            }
        }
    }

    const int mSocket;
    SSL* const mSsl;
    const int mStopEvent;
    const ConnectionLimits& mLimits;
    Clock::time_point mReadDeadline = Clock::now();
    std::string mOut;
    bool mHandshaken = false;
    bool mBroken = false;
};

}  // namespace

TlsServer::TlsServer(const char* certificateFile, const char* privateKeyFile,
                     const ConnectionLimits& limits)
    : httplib::SSLServer(certificateFile, privateKeyFile),
      mLimits(limits),
      mStopEvent(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    const std::size_t workers = mLimits.workers;
    new_task_queue = [workers] { return new WorkerPool(workers); };
}

TlsServer::~TlsServer() {
    if (mStopEvent >= 0) {
        ::close(mStopEvent);
    }
}

void TlsServer::widenBacklog() {
    // Listening again on a listening socket only changes its queue length.
    ::listen(svr_sock_, SOMAXCONN);
}

void TlsServer::stopServing() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(mStopEvent, &one, sizeof one);
    stop();
}

bool TlsServer::process_and_close_socket(socket_t socket) {
    // Answers go out as soon as they are written: without this a body written after its
    // headers waits for the peer's delayed acknowledgement.
    const int on = 1;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    fcntl(socket, F_SETFL, fcntl(socket, F_GETFL) | O_NONBLOCK);
    SSL* ssl = SSL_new(ssl_context());
    if (ssl == nullptr) {
        ::close(socket);
        return false;
    }
    TlsConnection connection(socket, ssl, mStopEvent, mLimits);
    if (!connection.handshake()) {
        return false;
    }
    for (std::size_t left = mLimits.requestsPerConnection; left > 0; --left) {
        if (!connection.awaitRequest()) {
            break;
        }
        connection.startRequest();
        bool closed = false;
        // Byte ranges are the file handler's own business: the library's range handling
        // takes a range past the end for a huge part.
        const bool answered =
            process_request(connection, left == 1, closed,
                            [](httplib::Request& request) { request.ranges.clear(); });
        if (!connection.flush() || !answered || closed) {
            break;
        }
    }
    return true;
}

}  // namespace pel::server
