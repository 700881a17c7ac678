#pragma once

#include <httplib.h>

#include "tools/server/connection_limits.h"

// The HTTPS side of the local server: the library's routing and request parsing, with the
// connections handled here so that a slow or silent peer cannot hold the server up.
namespace pel::server {

class TlsServer final : public httplib::SSLServer {
public:
    TlsServer(const char* certificateFile, const char* privateKeyFile,
              const ConnectionLimits& limits);
    ~TlsServer() override;

    // After binding: lets a burst of connections queue in the kernel instead of being
    // refused or retried by the peers.
    void widenBacklog();
    // Ends the accept loop and cuts every wait for a peer that is not being answered.
    void stopServing();

private:
    bool process_and_close_socket(socket_t socket) override;

    ConnectionLimits mLimits;
    // Readable once the server stops; every wait on a peer watches it.
    int mStopEvent = -1;
};

}  // namespace pel::server
