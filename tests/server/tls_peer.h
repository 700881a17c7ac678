#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/ssl.h>

namespace pel::testing {

// A peer driven byte by byte: plain TCP, optionally with TLS on top (no certificate check: the
// peer's behaviour is under test, not the server's identity).
class Peer {
public:
    explicit Peer(int port) : mSocket(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        mConnected = ::connect(mSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        // A server that never answers fails the test instead of hanging it.
        timeval limit{10, 0};
        setsockopt(mSocket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        setsockopt(mSocket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    }
    ~Peer() {
        if (mSsl) {
            SSL_free(mSsl);
        }
        if (mContext) {
            SSL_CTX_free(mContext);
        }
        ::close(mSocket);
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    bool connected() const { return mConnected; }
    int socket() const { return mSocket; }

    // TLS 1.2 without session tickets: after the handshake nothing arrives that the server
    // did not send as an answer or a close.
    bool startTls() {
        mContext = SSL_CTX_new(TLS_client_method());
        SSL_CTX_set_max_proto_version(mContext, TLS1_2_VERSION);
        SSL_CTX_set_options(mContext, SSL_OP_NO_TICKET);
        mSsl = SSL_new(mContext);
        SSL_set_fd(mSsl, mSocket);
        return SSL_connect(mSsl) == 1;
    }

    bool send(std::string_view bytes) {
        if (mSsl) {
            return SSL_write(mSsl, bytes.data(), static_cast<int>(bytes.size())) > 0;
        }
        return ::send(mSocket, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    }

    // One read: with TLS at most one record. Empty when the server closed the connection
    // (or after the peer's own 10 s limit).
    std::string readOnce() {
        if (!mReceived.empty()) {
            return std::exchange(mReceived, std::string());
        }
        return readMore();
    }

    // One whole answer: its head and as many body bytes as its Content-Length says (none for
    // an answer to HEAD when `headOnly`). What came after it is kept for the next read. Empty
    // when the connection closed first.
    std::string readAnswer(bool headOnly = false) {
        for (;;) {
            const std::size_t headEnd = mReceived.find("\r\n\r\n");
            if (headEnd != std::string::npos) {
                std::size_t length = 0;
                const std::size_t field = mReceived.find("Content-Length: ");
                if (!headOnly && field != std::string::npos && field < headEnd) {
                    length = std::stoull(mReceived.substr(field + 16));
                }
                const std::size_t total = headEnd + 4 + length;
                if (mReceived.size() >= total) {
                    std::string answer = mReceived.substr(0, total);
                    mReceived.erase(0, total);
                    return answer;
                }
            }
            const std::string more = readMore();
            if (more.empty()) {
                return {};
            }
            mReceived += more;
        }
    }

    // True when the server has sent something, or closed, within the time given.
    bool heardWithin(std::chrono::milliseconds wait) const {
        if (!mReceived.empty() || (mSsl && SSL_pending(mSsl) > 0)) {
            return true;
        }
        pollfd fd{mSocket, POLLIN, 0};
        return ::poll(&fd, 1, static_cast<int>(wait.count())) > 0;
    }

private:
    std::string readMore() {
        char buffer[64 * 1024];
        const int got = mSsl ? SSL_read(mSsl, buffer, sizeof buffer)
                             : static_cast<int>(::recv(mSocket, buffer, sizeof buffer, 0));
        return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
    }

    int mSocket;
    bool mConnected = false;
    SSL_CTX* mContext = nullptr;
    SSL* mSsl = nullptr;
    std::string mReceived;
};

// What a real TLS client sends first, for peers that send it a byte at a time.
inline std::string tlsClientHello() {
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL* ssl = SSL_new(context);
    BIO* in = BIO_new(BIO_s_mem());
    BIO* out = BIO_new(BIO_s_mem());
    SSL_set_bio(ssl, in, out);
    SSL_connect(ssl);
    char* data = nullptr;
    const long size = BIO_get_mem_data(out, &data);
    std::string hello(data, static_cast<std::size_t>(size));
    SSL_free(ssl);
    SSL_CTX_free(context);
    return hello;
}

}  // namespace pel::testing
