#pragma once

// Figures against an anchor from the same run. An anchor benchmark records its speed under a
// name; a benchmark registered after it reports its own speed as "vs_NAME", a ratio above 1
// meaning faster than the anchor. Speeds come from the wall time of the whole loop.
#include <chrono>
#include <map>
#include <string>

#include <benchmark/benchmark.h>

namespace pel::bench {

class SpeedMeter {
public:
    SpeedMeter() : mStart(std::chrono::steady_clock::now()) {}
    // Bytes per second since construction for `bytesPerIteration` times the iterations.
    double bytesPerSecond(const benchmark::State& state, double bytesPerIteration) const {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - mStart).count();
        return seconds > 0 ? bytesPerIteration * static_cast<double>(state.iterations()) / seconds
                           : 0.0;
    }

private:
    std::chrono::steady_clock::time_point mStart;
};

inline std::map<std::string, double>& anchors() {
    static std::map<std::string, double> speeds;
    return speeds;
}

inline void recordAnchor(const std::string& name, double bytesPerSecond) {
    anchors()[name] = bytesPerSecond;
}

// Sets the counter when the anchor ran before; says so in the output when it did not.
inline void reportAgainst(benchmark::State& state, const std::string& name, double bytesPerSecond) {
    const auto it = anchors().find(name);
    if (it == anchors().end() || it->second <= 0) {
        state.SetLabel("anchor " + name + " not measured in this run");
        return;
    }
    state.counters["vs_" + name] = bytesPerSecond / it->second;
}

}  // namespace pel::bench
