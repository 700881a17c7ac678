/*
 * Turns one frame of samples into the bins of two spectral peaks, and those bins into a vowel
 * index. formantIndices is one fixed chain in which each stage reads what the earlier ones left in
 * local vectors, and vowelOf takes the resulting pair together with the bin width in hertz.
 * Neither function keeps anything between calls. A silent frame raises no error: it turns into NaN
 * values that fail the peak comparisons and so gives no peaks.
 */
#pragma once

// The formant analysis written plainly, step by step as its formulas read, in doubles, with
// no table, no mirrored half and no early stop: what the analyser in app/voice is checked and
// measured against.

#include <cmath>
#include <complex>
#include <numbers>
#include <span>
#include <utility>
#include <vector>

namespace pel::testing::literal {

// (F1 bin, F2 bin) of a frame, 0 for a missing peak.
inline std::pair<int, int> formantIndices(std::span<const float> input, int p) {
    // The order p must be at least 1, because r[1], a[1] and e[1] are used unconditionally. An
    // empty input is allowed and gives (0, 0).
    const int n = static_cast<int>(input.size());
    std::vector<double> x(input.begin(), input.end());
    // Hamming window.
    for (int i = 1; i <= n - 2; ++i) {
        x[static_cast<std::size_t>(i)] *=
            0.54 - 0.46 * std::cos(2 * std::numbers::pi * i / (n - 1));
    }
    // The two ends become exactly 0, where the window formula would leave 0.08 of the sample.
    if (n > 0) {
        x[0] = 0;
        x[static_cast<std::size_t>(n - 1)] = 0;
    }
    // Normalise to the larger of the highest and the lowest sample.
    double max = 0, min = 0;
    for (double v : x) {
        if (v > max) {
            max = v;
        }
        if (v < min) {
            min = v;
        }
    }
    // The factor stays 1 when both extremes have the same size, which also keeps silence from
    // dividing by zero. The scale matters later: e[0] is fixed at 1 while the other errors grow
    // with the signal's power, so it changes the numerator of the spectrum.
    double factor = 1;
    if (std::abs(max) > std::abs(min)) {
        factor = 1 / std::abs(max);
    } else if (std::abs(max) < std::abs(min)) {
        factor = 1 / std::abs(min);
    }
    for (double& v : x) {
        v *= factor;
    }
    // Autocorrelation.
    std::vector<double> r(static_cast<std::size_t>(p + 1), 0.0);
    for (int k = 0; k <= p; ++k) {
        for (int i = 0; i <= n - k - 1; ++i) {
            r[static_cast<std::size_t>(k)] +=
                x[static_cast<std::size_t>(i)] * x[static_cast<std::size_t>(i + k)];
        }
    }
    // Levinson-Durbin.
    std::vector<double> a(static_cast<std::size_t>(p + 1), 0.0);
    std::vector<double> e(static_cast<std::size_t>(p + 1), 0.0);
    a[0] = e[0] = 1;
    // For silence r[0] is 0, so this is 0 / 0 and NaN spreads through a, e and h.
    a[1] = -r[1] / r[0];
    e[1] = r[0] + r[1] * a[1];
    for (int k = 1; k <= p - 1; ++k) {
        double lambda = 0;
        for (int j = 0; j <= k; ++j) {
            lambda -= a[static_cast<std::size_t>(j)] * r[static_cast<std::size_t>(k + 1 - j)];
        }
        lambda /= e[static_cast<std::size_t>(k)];
        // u is the current predictor with a 0 appended and v is the same predictor reversed. For k
        // = 1 they are [1, a1, 0] and [0, a1, 1], so the new a is [1, a1 + lambda * a1, lambda].
        std::vector<double> u(static_cast<std::size_t>(k + 2), 0.0);
        std::vector<double> v(static_cast<std::size_t>(k + 2), 0.0);
        u[0] = 1;
        for (int i = 1; i <= k; ++i) {
            u[static_cast<std::size_t>(i)] = a[static_cast<std::size_t>(i)];
            v[static_cast<std::size_t>(k + 1 - i)] = a[static_cast<std::size_t>(i)];
        }
        v[static_cast<std::size_t>(k + 1)] = 1;
        for (int i = 0; i <= k + 1; ++i) {
            a[static_cast<std::size_t>(i)] =
                u[static_cast<std::size_t>(i)] + lambda * v[static_cast<std::size_t>(i)];
        }
        e[static_cast<std::size_t>(k + 1)] = (1 - lambda * lambda) * e[static_cast<std::size_t>(k)];
    }
    // Spectrum.
    std::vector<double> h(static_cast<std::size_t>(n), 0.0);
    for (int bin = 0; bin < n; ++bin) {
        std::complex<double> numerator, denominator;
        // Taking the coefficients from p down to 0 changes only the phase, as they are real, so
        // the magnitudes are those of the usual order.
        for (int m = 0; m <= p; ++m) {
            const double theta = -2 * std::numbers::pi * bin * m / n;
            const std::complex<double> z(std::cos(theta), std::sin(theta));
            numerator += e[static_cast<std::size_t>(p - m)] * z;
            denominator += a[static_cast<std::size_t>(p - m)] * z;
        }
        h[static_cast<std::size_t>(bin)] = std::abs(numerator) / std::abs(denominator);
    }
    // The first two peaks.
    std::pair<int, int> bins{0, 0};
    bool first = true;
    // The scan covers the mirrored upper half too. With a lone peak at bin 20 of 376, its mirror
    // at bin 356 becomes the second one.
    for (int i = 1; i <= n - 2; ++i) {
        const auto at = static_cast<std::size_t>(i);
        if (h[at] > h[at - 1] && h[at] > h[at + 1]) {
            if (first) {
                bins.first = i;
                first = false;
            } else {
                bins.second = i;
                break;
            }
        }
    }
    return bins;
}

// The vowel index whose centre is nearest to the bins' frequencies; -1 when none compares.
inline int vowelOf(std::pair<int, int> bins, double hzPerBin,
                   std::span<const std::pair<double, double>> centres) {
    const double f1 = bins.first * hzPerBin;
    const double f2 = bins.second * hzPerBin;
    std::vector<double> distances;
    for (const auto& [c1, c2] : centres) {
        distances.push_back((f1 - c1) * (f1 - c1) + (f2 - c2) * (f2 - c2));
    }
    double smallest = distances.empty() ? 0 : distances[0];
    for (double d : distances) {
        if (d < smallest) {
            smallest = d;
        }
    }
    // Exact equality works because smallest is a copy of one of the distances. The first match
    // wins, so a tie goes to the lower index.
    for (std::size_t i = 0; i < distances.size(); ++i) {
        if (distances[i] == smallest) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

}  // namespace pel::testing::literal
