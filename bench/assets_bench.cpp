// Loading a 50 MB bundle from the bundle cache and de-scrambling 50 MB, each reported as a
// ratio to a plain memcpy of the same size in the same run ("vs_memcpy" into a warm buffer,
// "vs_memcpy_new" into a fresh one); the load also against a plain read(2) of the same file
// into a fresh buffer ("vs_read", which must stay at 1 or above).
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include "bench/anchor.h"
#include "engine/assets/bundle_cache.h"
#include "engine/crypto/scrambler.h"

namespace {

namespace fs = std::filesystem;
using pel::assets::Bytes;
using pel::bench::recordAnchor;
using pel::bench::reportAgainst;
using pel::bench::SpeedMeter;

constexpr std::size_t kSize = 50u << 20;
constexpr std::uint32_t kVersion = 1;
const char* const kName = "bench_figure";

Bytes pattern(std::size_t size) {
    Bytes bytes(size);
    std::uint32_t x = 12345;
    for (auto& b : bytes) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    return bytes;
}

// A cache folder holding one bundle of 50 MB in total, removed at exit.
struct CacheFixture {
    fs::path folder;
    std::size_t bundleBytes = 0;

    CacheFixture() {
        std::string dir = (fs::temp_directory_path() / "pelmoras-bench-XXXXXX").string();
        if (mkdtemp(dir.data()) == nullptr) {
            throw std::runtime_error("cannot create a temporary folder");
        }
        folder = dir;
        pel::assets::BundleWriter writer(kName);
        const Bytes data = pattern(kSize - 4096);
        if (!writer.add("figure", pel::assets::AssetKind::Text, data) ||
            !writer.add("icon", pel::assets::AssetKind::Image, pattern(4000))) {
            throw std::runtime_error("cannot build the bundle");
        }
        auto bytes = writer.toBytes();
        auto cache = pel::assets::BundleCache::open(folder / "bundles");
        if (!bytes || !cache) {
            throw std::runtime_error("cannot open the cache");
        }
        bundleBytes = bytes->size();
        if (!cache->store(kName, kVersion, std::move(bytes).value())) {
            throw std::runtime_error("cannot store the bundle");
        }
    }
    ~CacheFixture() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

CacheFixture& fixture() {
    static CacheFixture instance;
    return instance;
}

// Anchors first: a copy into a warm buffer, and one into a fresh buffer of the same size.
void BM_Memcpy(benchmark::State& state) {
    const Bytes source = pattern(kSize);
    Bytes target(kSize);
    SpeedMeter meter;
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), kSize);
        benchmark::ClobberMemory();
    }
    recordAnchor("memcpy", meter.bytesPerSecond(state, kSize));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

void BM_MemcpyIntoNewBuffer(benchmark::State& state) {
    const Bytes source = pattern(kSize);
    SpeedMeter meter;
    for (auto _ : state) {
        Bytes target(kSize);
        std::memcpy(target.data(), source.data(), kSize);
        benchmark::DoNotOptimize(target.data());
    }
    recordAnchor("memcpy_new", meter.bytesPerSecond(state, kSize));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}
BENCHMARK(BM_MemcpyIntoNewBuffer)->Unit(benchmark::kMillisecond);

// The cached bundle's file read with plain read(2) into a fresh buffer: what a load must not
// be slower than.
void BM_PlainReadOfTheCachedFile(benchmark::State& state) {
    const fs::path file =
        fixture().folder / "bundles" / kName / (std::to_string(kVersion) + ".bundle");
    SpeedMeter meter;
    for (auto _ : state) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            state.SkipWithError("cannot open the cached file");
            break;
        }
        std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[fixture().bundleBytes]);
        std::size_t done = 0;
        while (done < fixture().bundleBytes) {
            const ssize_t got = ::read(fd, buffer.get() + done, fixture().bundleBytes - done);
            if (got <= 0) {
                break;
            }
            done += static_cast<std::size_t>(got);
        }
        ::close(fd);
        benchmark::DoNotOptimize(buffer.get());
    }
    recordAnchor("read", meter.bytesPerSecond(state, static_cast<double>(fixture().bundleBytes)));
}
BENCHMARK(BM_PlainReadOfTheCachedFile)->Unit(benchmark::kMillisecond);

void report(benchmark::State& state, double speed) {
    reportAgainst(state, "memcpy", speed);
    reportAgainst(state, "memcpy_new", speed);
    reportAgainst(state, "read", speed);
}

void BM_LoadBundleFromCache(benchmark::State& state) {
    auto cache = pel::assets::BundleCache::open(fixture().folder / "bundles");
    SpeedMeter meter;
    for (auto _ : state) {
        auto bundle = cache->load(kName, kVersion);
        if (!bundle) {
            state.SkipWithError(bundle.error().message.c_str());
            break;
        }
        benchmark::DoNotOptimize(bundle->asset("figure")->bytes().data());
    }
    const double bytes = static_cast<double>(fixture().bundleBytes);
    report(state, meter.bytesPerSecond(state, bytes));
    state.counters["GB/s"] = meter.bytesPerSecond(state, bytes) / 1e9;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fixture().bundleBytes));
}
BENCHMARK(BM_LoadBundleFromCache)->Unit(benchmark::kMillisecond);

// The copying form that returns a vector (zero-filled first).
void BM_Descramble(benchmark::State& state) {
    const Bytes data = pattern(kSize);
    SpeedMeter meter;
    for (auto _ : state) {
        auto plain = pel::crypto::scramble(data, pel::crypto::kContentKey);
        benchmark::DoNotOptimize(plain.data());
    }
    report(state, meter.bytesPerSecond(state, kSize));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}
BENCHMARK(BM_Descramble)->Unit(benchmark::kMillisecond);

// The load path's form: into a new buffer that is then parsed, in one pass.
void BM_DescrambleIntoNewBuffer(benchmark::State& state) {
    const Bytes data = pattern(kSize);
    SpeedMeter meter;
    for (auto _ : state) {
        pel::LargeBuffer plain(kSize);
        pel::crypto::scrambleInto(data, plain.bytes(), pel::crypto::kContentKey);
        benchmark::DoNotOptimize(plain.data());
    }
    report(state, meter.bytesPerSecond(state, kSize));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}
BENCHMARK(BM_DescrambleIntoNewBuffer)->Unit(benchmark::kMillisecond);

void BM_DescrambleInPlace(benchmark::State& state) {
    Bytes data = pattern(kSize);
    SpeedMeter meter;
    for (auto _ : state) {
        pel::crypto::scrambleInPlace(data, pel::crypto::kContentKey);
        benchmark::ClobberMemory();
    }
    report(state, meter.bytesPerSecond(state, kSize));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}
BENCHMARK(BM_DescrambleInPlace)->Unit(benchmark::kMillisecond);

}  // namespace
