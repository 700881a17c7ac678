// pelmoras-server: the local content host and shop stand-in for development and tests.
#include <csignal>
#include <cstdio>
#include <string>

#include <pthread.h>

#include <CLI/CLI.hpp>

#include "engine/core/log.h"
#include "engine/storage/file_io.h"
#include "tools/server/local_server.h"

int main(int argc, char** argv) {
    pel::server::ServerOptions options;
    std::string portFile;
    CLI::App app{"Serves a content root over HTTPS and answers account checks."};
    app.add_option("--root", options.contentRoot, "content root folder")
        ->required()
        ->check(CLI::ExistingDirectory);
    app.add_option("--accounts", options.accountsDatabase,
                   "accounts database (made with pelmoras-accounts)")
        ->check(CLI::ExistingFile);
    app.add_option("--cert", options.certificateFile, "server certificate (PEM)")
        ->required()
        ->check(CLI::ExistingFile);
    app.add_option("--key", options.privateKeyFile, "server private key (PEM)")
        ->required()
        ->check(CLI::ExistingFile);
    app.add_option("--host", options.host, "address to listen on")->capture_default_str();
    app.add_option("--port", options.port, "port; 0 picks a free one")
        ->capture_default_str()
        ->check(CLI::Range(0, 65535));
    app.add_option("--port-file", portFile, "write the chosen port to this file");
    app.add_option("--access-log", options.accessLog,
                   "append one line per request: method, path, status");
    app.add_option("--max-body", options.maxBodyBytes, "largest request body in bytes")
        ->capture_default_str()
        ->check(CLI::Range(std::size_t{1}, pel::server::kMaxBodyLimit));
    app.add_option("--threads", options.threads, "threads serving connections")
        ->capture_default_str()
        ->check(CLI::Range(std::size_t{1}, pel::server::kMaxThreads));
    int answerDelayMs = 0;
    app.add_option("--answer-delay-ms", answerDelayMs,
                   "for tests: wait this long before answering each request")
        ->check(CLI::Range(0, 600000));
    CLI11_PARSE(app, argc, argv);
    options.answerDelay = std::chrono::milliseconds(answerDelayMs);

    // Every thread started from here on leaves these signals to the sigwait below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    auto server = pel::server::LocalServer::start(options);
    if (!server) {
        pel::log::error("pelmoras-server: {}", server.error().message);
        return 1;
    }
    if (!portFile.empty()) {
        auto written = pel::writeFileAtomic(portFile, std::to_string((*server)->port()) + "\n");
        if (!written) {
            pel::log::error("pelmoras-server: {}", written.error().message);
            return 1;
        }
    }
    std::printf("listening on %s\n", (*server)->baseUrl().c_str());
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stopSignals, &signal);
    pel::log::info("pelmoras-server: stopping on signal {}", signal);
    (*server)->stop();
    return 0;
}
