#pragma once

#include <chrono>
#include <cstddef>

namespace pel::server {

// How long a peer may keep one of the server's workers waiting, and how many there are.
struct ConnectionLimits {
    // From a worker taking the connection up to the end of its TLS handshake.
    std::chrono::milliseconds handshake{5000};
    // From a request's first byte to its last.
    std::chrono::milliseconds request{10000};
    // Longest wait for a peer that does not read its answer.
    std::chrono::milliseconds write{10000};
    // Longest wait for the next request on an open connection.
    std::chrono::milliseconds keepAlive{5000};
    std::size_t requestsPerConnection = 100;
    // Connections served at once; more wait for a free worker.
    std::size_t workers = 128;
};

}  // namespace pel::server
