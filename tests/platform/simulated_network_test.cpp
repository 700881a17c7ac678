/*
 * Checks that a headless run on a simulated link gives the same results frame by frame, however
 * long the real work takes. Each download gets a new world and its own temporary data folder,
 * fetches a bundle from a local HTTPS server, and is stepped one frame at a time with its progress
 * noted before each step. The second test holds worker tasks to the same rule: while such a world
 * exists, their outcomes show only once a frame has run.
 */
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "engine/assets/manifest.h"
#include "engine/core/world.h"
#include "engine/platform/platform.h"
#include "engine/tasks/task.h"
#include "tests/support/https_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace pel {
namespace {

using namespace std::chrono_literals;
using testing::TestCertificates;
using testing::TestHttpsServer;

// A world of a headless run: the frame loop at 1/64 s, the network on a 1 Mbit/s link with
// 30 ms latency (125 000 bytes a second).
class SimulatedNetworkTest : public ::testing::Test {
protected:
    void SetUp() override {
        assets::BundleWriter writer("_sys_font");
        ASSERT_TRUE(writer.add("payload", assets::AssetKind::Text, std::string(120'000, 'f')));
        served = *writer.toBytes();
        // The handler reads answerDelay at each request, so a test can change it between downloads
        // without restarting the server.
        server.get("/b/_sys_font", [this](const httplib::Request&, httplib::Response& r) {
            server.delay(answerDelay);
            r.set_content(std::string(served.begin(), served.end()), "application/octet-stream");
        });
        ASSERT_TRUE(server.start());
    }

    std::unique_ptr<World> startWorld(const testing::TempDir& data) {
        auto world = std::make_unique<World>();
        world->setFrameStep(1.0f / 64.0f);
        PlatformSettings settings;
        settings.folders.dataDir = data.path();
        settings.extraCaFile = TestCertificates::primary().caFile;
        settings.contentUrl = server.url("");
        settings.simulatedNetwork = web::SimulatedLink{0.030, 1.0};
        // EXPECT rather than ASSERT, because ASSERT macros return without a value and this
        // function returns the world.
        EXPECT_TRUE(world->service<Platform>().configure(settings).ok());
        return world;
    }

    // The frame in which a fresh install's download is done, with the progress before it.
    std::pair<std::int64_t, std::vector<float>> download() {
        testing::TempDir data;
        auto world = startWorld(data);
        auto request = world->service<Platform>().requestCachedBundle(
            server.url("/b/_sys_font"), "_sys_font", 1, assets::crc32(served));
        std::vector<float> progress;
        // The cap of 640 frames is 10 simulated seconds; a download that never ends then fails the
        // check below instead of hanging the test.
        while (!request->isDone() && world->time().frameCount < 64 * 10) {
            // Sampled before the step, so entry n holds the progress after n frames and entry 0
            // the value before any frame.
            progress.push_back(request->progress());
            world->runFrames(1);
        }
        EXPECT_TRUE(request->succeeded()) << request->error();
        return {world->time().frameCount, progress};
    }

    TestHttpsServer server;
    assets::Bytes served;
    // Real time spent in the server, not simulated time.
    std::chrono::milliseconds answerDelay{0};
    testing::LogCapture log;
};

TEST_F(SimulatedNetworkTest, DownloadsEndOnTheSameFrameHoweverSlowTheServerIs) {
    const auto [frame, progress] = download();
    // About a second of bytes after the latency.
    const double seconds = 0.030 + static_cast<double>(served.size()) / 125'000.0;
    // The 120 000 payload bytes alone would give 0.030 + 0.96 = 0.99 s, or 63.36 frames; the real
    // size of the bundle is used here.
    EXPECT_NEAR(static_cast<double>(frame), seconds * 64.0, 1.5);
    // Rising in steps of one frame's bytes, never reaching 1 before the end.
    EXPECT_EQ(progress.front(), 0.0f);
    // After 40 frames 0.625 s have passed, 0.595 s of them after the latency, which makes 74 375
    // bytes.
    EXPECT_NEAR(progress[40],
                (40.0 / 64.0 - 0.030) * 125'000.0 / static_cast<double>(served.size()), 1.0 / 64.0);
    EXPECT_LT(progress.back(), 1.0f);

    answerDelay = 300ms;
    // Compares every progress sample exactly, not just the last frame, so real waiting must not
    // leak into any step.
    EXPECT_EQ(download(), std::make_pair(frame, progress));
}

TEST_F(SimulatedNetworkTest, AWorkerTaskIsHandedOverInTheFrameAfterItStarted) {
    testing::TempDir data;
    auto world = startWorld(data);
    for (auto work : {0ms, 80ms}) {
        Task<int> task =
            startTask(work, [](std::chrono::milliseconds duration, const CancelToken&) {
                std::this_thread::sleep_for(duration);
                return 7;
            });
        task.wait();
        EXPECT_FALSE(task.isDone()) << "shown before the frame hands it over";
        Task<int> slow =
            startTask(work, [](std::chrono::milliseconds duration, const CancelToken&) {
                std::this_thread::sleep_for(duration * 2);
                return 8;
            });
        // The slow task may still be sleeping, up to 160 ms, so this one frame has to wait for it
        // as well as hand over the finished one.
        world->runFrames(1);
        ASSERT_TRUE(task.succeeded());
        ASSERT_TRUE(slow.succeeded());
        EXPECT_EQ(*slow.result(), 8);
    }
    // Without the simulated network (the window, tests) outcomes show when they are there.
    world.reset();
    // No frame can run any more, so wait() alone must make the outcome visible.
    Task<int> free = startTask(1, [](int value, const CancelToken&) { return value; });
    free.wait();
    EXPECT_TRUE(free.succeeded());
}

}  // namespace
}  // namespace pel
