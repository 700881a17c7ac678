#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "app/voice/lpc_formants.h"
#include "bench/anchor.h"
#include "tests/voice/literal_lpc.h"
#include "tools/figures/voice.h"

// The lip sync's analysis of one frame on the audio thread: 376 samples at order 36, the
// defaults, on frames of a sample figure's line. The anchor is the plain implementation of the
// same formulas in the same run; "vs_literal_formants" is how many times faster the analyser
// is, and "us_per_frame" its time per frame (the audio thread has about 23 ms per buffer).
namespace {

constexpr int kFrame = 376;
constexpr int kOrder = 36;

// The voiced frames of a spoken line.
const std::vector<std::vector<float>>& frames() {
    static const std::vector<std::vector<float>> out = [] {
        std::vector<std::vector<float>> voiced;
        auto line = pel::figures::speak("おちゃをいれましょうか。", {"ja+f2", 35, 160});
        if (!line) {
            return voiced;
        }
        for (std::size_t start = 0; start + kFrame <= line->size(); start += kFrame) {
            std::vector<float> frame(line->begin() + static_cast<std::ptrdiff_t>(start),
                                     line->begin() + static_cast<std::ptrdiff_t>(start + kFrame));
            if (pel::app::frameVolume(frame) > 1e-5f) {
                voiced.push_back(std::move(frame));
            }
        }
        return voiced;
    }();
    return out;
}

void BM_LiteralFormants(benchmark::State& state) {
    const auto& all = frames();
    if (all.empty()) {
        state.SkipWithError("espeak-ng spoke nothing (run scripts/setup)");
        return;
    }
    pel::bench::SpeedMeter meter;
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(pel::testing::literal::formantIndices(all[next], kOrder));
        next = (next + 1) % all.size();
    }
    pel::bench::recordAnchor("literal_formants", meter.bytesPerSecond(state, 1));
}
BENCHMARK(BM_LiteralFormants)->Unit(benchmark::kMicrosecond);

void BM_Formants(benchmark::State& state) {
    const auto& all = frames();
    if (all.empty()) {
        state.SkipWithError("espeak-ng spoke nothing (run scripts/setup)");
        return;
    }
    pel::app::LpcFormantAnalyzer analyzer;
    analyzer.prepare(kFrame, kOrder);
    pel::bench::SpeedMeter meter;
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(analyzer.analyze(all[next], kOrder));
        next = (next + 1) % all.size();
    }
    const double framesPerSecond = meter.bytesPerSecond(state, 1);
    pel::bench::reportAgainst(state, "literal_formants", framesPerSecond);
    state.counters["us_per_frame"] = framesPerSecond > 0 ? 1e6 / framesPerSecond : 0;
}
BENCHMARK(BM_Formants)->Unit(benchmark::kMicrosecond);

}  // namespace
