// A warm start of the program to its title (every system bundle in the cache already), as a
// ratio to the curl program fetching the same six system manifests in the same run
// ("vs_curl_manifests": 0.5 means the start costs twice the fetch). Both talk to the local
// content server; the program runs headless and stops as soon as the title scene is loaded.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/anchor.h"
#include "tests/server/server_fixture.h"
#include "tests/support/program_run.h"
#include "tools/server/local_server.h"

namespace {

namespace fs = std::filesystem;
using pel::bench::recordAnchor;
using pel::bench::reportAgainst;
using pel::bench::SpeedMeter;

const char* const kSystem = "/apps/pelmoras/assetbundles_ver1.2.0/android/system/";
const std::vector<std::string> kBundles = {"_sys_common",      "_sys_font",
                                           "_sys_spray",       "_sys_item_icon",
                                           "_sys_maintenance", "_sys_versioncheck"};

// The content server and a data folder whose cache a first start has filled.
struct Site {
    std::unique_ptr<pel::server::LocalServer> server;
    fs::path scratch;
    fs::path script;

    Site() {
        std::string dir = (fs::temp_directory_path() / "pelmoras-startup-XXXXXX").string();
        if (mkdtemp(dir.data()) == nullptr) {
            throw std::runtime_error("cannot create a temporary folder");
        }
        scratch = dir;
        auto started =
            pel::server::LocalServer::start(pel::testing::serverOptions(PELMORAS_CONTENT_DIR));
        if (!started) {
            throw std::runtime_error(started.error().message);
        }
        server = std::move(*started);
        script = scratch / "title.session";
        std::ofstream(script) << "wait-scene Title 60\nstop\n";
        if (start().exitCode != 0) {
            throw std::runtime_error("the first start did not reach the title");
        }
    }
    ~Site() {
        server.reset();
        std::error_code ignored;
        fs::remove_all(scratch, ignored);
    }

    pel::testing::ProgramRun start() const {
        return pel::testing::runProgram(
            PELMORAS_PROGRAM,
            {"--headless", "--script", script.string(), "--content-url", server->baseUrl(),
             "--ca-file", pel::testing::TestCertificates::primary().caFile.string(), "--data-dir",
             (scratch / "data").string(), "--log", (scratch / "app.log").string()},
            scratch);
    }
};

Site& site() {
    static Site instance;
    return instance;
}

// Anchor: the curl program fetching the six manifests over one connection, as a person would
// check the server from a shell.
void BM_CurlFetchesTheSystemManifests(benchmark::State& state) {
    // curl's options hold per URL, so each manifest repeats them after "--next".
    std::vector<std::string> args;
    for (const std::string& bundle : kBundles) {
        if (!args.empty()) {
            args.push_back("--next");
        }
        args.insert(args.end(), {"--silent", "--fail", "--output", "/dev/null", "--cacert",
                                 pel::testing::TestCertificates::primary().caFile.string(),
                                 site().server->baseUrl() + kSystem + bundle + ".manifest"});
    }
    SpeedMeter meter;
    for (auto _ : state) {
        if (pel::testing::runProgram("curl", args, site().scratch).exitCode != 0) {
            state.SkipWithError("a manifest did not come");
            break;
        }
    }
    recordAnchor("curl_manifests", meter.bytesPerSecond(state, 1));
}
BENCHMARK(BM_CurlFetchesTheSystemManifests)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WarmStartToTheTitle(benchmark::State& state) {
    SpeedMeter meter;
    for (auto _ : state) {
        if (site().start().exitCode != 0) {
            state.SkipWithError("the start did not reach the title");
            break;
        }
    }
    reportAgainst(state, "curl_manifests", meter.bytesPerSecond(state, 1));
}
BENCHMARK(BM_WarmStartToTheTitle)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
