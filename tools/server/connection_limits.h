#pragma once

#include <chrono>
#include <cstddef>

namespace pel::server {

// How long a peer may keep the server waiting, and how many it serves at once.
struct ConnectionLimits {
    // From taking the connection up to the end of its TLS handshake.
    std::chrono::milliseconds handshake{5000};
    // From a request's first byte to its last.
    std::chrono::milliseconds request{10000};
    // Longest wait for a peer that does not read its answer.
    std::chrono::milliseconds write{10000};
    // Longest wait for the next request on an open connection.
    std::chrono::milliseconds keepAlive{5000};
    std::size_t requestsPerConnection = 1000;
    // Connections open at once; more wait in the kernel's queue until one closes.
    std::size_t connections = 8192;
};

}  // namespace pel::server
