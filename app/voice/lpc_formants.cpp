/*
 * Turns one frame of samples into a loudness and two spectrum peaks, and matches a pair of peaks
 * to the closest of a set of centres. An analysis first sizes its tables for the frame's length
 * and order, then windows and scales the samples, takes their autocorrelation and solves for the
 * predictor. The reversed coefficients go into two shared arrays, which the block evaluation
 * combines with the cosine and sine table. The peak walk asks for bins in rising order, so each
 * block is computed when the walk first needs it. Working buffers are members that every analysed
 * frame overwrites, so one analyser cannot serve two calls at once.
 */
#include "app/voice/lpc_formants.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

namespace pel::app {

namespace {

// Bins evaluated together: two lanes of two doubles each.
constexpr int kBlockBins = 4;
using Pair = double __attribute__((vector_size(2 * sizeof(double))));

// Running sums in double lanes, so the additions do not wait on each other.
double dot(const double* x, const double* y, int count) {
    // The loads go through memcpy because x + k in the autocorrelation can start at any double,
    // while a direct Pair access would require 16-byte alignment.
    Pair s0{}, s1{};
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        Pair a0, a1, b0, b1;
        std::memcpy(&a0, x + i, sizeof a0);
        std::memcpy(&a1, x + i + 2, sizeof a1);
        std::memcpy(&b0, y + i, sizeof b0);
        std::memcpy(&b1, y + i + 2, sizeof b1);
        s0 += a0 * b0;
        s1 += a1 * b1;
    }
    double total = (s0[0] + s1[0]) + (s0[1] + s1[1]);
    // Takes the zero to three products that do not fill a group of four; with count = 10 the
    // vector loop covers 0 to 7 and this one 8 and 9.
    for (; i < count; ++i) {
        total += x[i] * y[i];
    }
    return total;
}

}  // namespace

float frameVolume(std::span<const float> frame) {
    if (frame.empty()) {
        return 0.0f;
    }
    double sum = 0;
    for (float v : frame) {
        sum += static_cast<double>(v) * v;
    }
    // One NaN or infinite sample makes the whole sum non-finite. Finite floats cannot do so, since
    // their squares fit easily in a double.
    if (!std::isfinite(sum)) {
        return 0.0f;
    }
    // The mean can still exceed what a float holds, so it is capped before the narrowing cast.
    // Samples 0.5 and -0.5 give (0.25 + 0.25) / 2 = 0.25.
    return static_cast<float>(std::min(sum / static_cast<double>(frame.size()),
                                       static_cast<double>(std::numeric_limits<float>::max())));
}

void LpcFormantAnalyzer::prepare(int frameLength, int requestedOrder) {
    // An unusable length leaves the existing tables as they are; analyze rejects the same lengths
    // before it gets here.
    if (frameLength < 3 || frameLength > kMaxFrameLength) {
        return;
    }
    const int order = std::clamp(requestedOrder, 1, std::min(frameLength - 1, kMaxOrder));
    // Compares against the clamped order, so repeated requests above the limit also count as
    // unchanged and keep the tables.
    if (frameLength == mFrameLength && order == mOrder) {
        return;
    }
    mFrameLength = frameLength;
    mOrder = order;
    mHalf = frameLength / 2;
    const auto n = static_cast<std::size_t>(frameLength);
    const auto terms = static_cast<std::size_t>(order + 1);
    mWindow.assign(n, 0.0);
    // The first and last samples keep weight 0 from the assign above, as the loop skips them. For
    // a length of 5, i = 2 gets 0.54 + 0.46 = 1.
    for (int i = 1; i + 1 < frameLength; ++i) {
        mWindow[static_cast<std::size_t>(i)] =
            0.54 - 0.46 * std::cos(2.0 * std::numbers::pi * i / (frameLength - 1));
    }
    // Rounds up so that bin N / 2 is included. A length of 1024 gives mHalf = 512 and 129 blocks,
    // or 516 bins; the last three are padding that the walk never reads.
    const int blocks = mHalf / kBlockBins + 1;
    mTable.assign(static_cast<std::size_t>(blocks) * terms * 2 * kBlockBins, 0.0);
    double* entry = mTable.data();
    // The nesting order is the table's layout: block, then m, then four cosines followed by four
    // sines. evaluateBlock steps through it in the same strides of eight, so both must change
    // together.
    for (int block = 0; block < blocks; ++block) {
        for (int m = 0; m <= order; ++m) {
            for (int j = 0; j < kBlockBins; ++j) {
                // n * m reduced first keeps the angle exact for long frames.
                const long long bin = static_cast<long long>(block) * kBlockBins + j;
                const double angle = 2.0 * std::numbers::pi *
                                     static_cast<double>((bin * m) % frameLength) / frameLength;
                entry[j] = std::cos(angle);
                entry[kBlockBins + j] = std::sin(angle);
            }
            entry += 2 * kBlockBins;
        }
    }
    mSamples.assign(n, 0.0);
    mR.assign(terms, 0.0);
    mA.assign(terms, 0.0);
    mE.assign(terms, 0.0);
    mPower.assign(static_cast<std::size_t>(blocks * kBlockBins), 0.0);
    mNumerator.assign(terms, 0.0);
    mDenominator.assign(terms, 0.0);
}

void LpcFormantAnalyzer::evaluateBlock(int block) {
    // Needs the table from prepare and the coefficients of the current frame. The table holds plus
    // the sine where the formula has a minus; that flips the sign of the imaginary sums, which
    // squaring removes.
    const int terms = mOrder + 1;
    const double* entry = mTable.data() + static_cast<std::size_t>(block) * terms * 2 * kBlockBins;
    // Real and imaginary parts of numerator and denominator, for bins 0-1 and 2-3 of the block.
    Pair numRe0{}, numRe1{}, numIm0{}, numIm1{}, denRe0{}, denRe1{}, denIm0{}, denIm1{};
    for (int m = 0; m < terms; ++m) {
        Pair c0, c1, s0, s1;
        std::memcpy(&c0, entry, sizeof c0);
        std::memcpy(&c1, entry + 2, sizeof c1);
        std::memcpy(&s0, entry + 4, sizeof s0);
        std::memcpy(&s1, entry + 6, sizeof s1);
        const Pair num = Pair{} + mNumerator[static_cast<std::size_t>(m)];
        const Pair den = Pair{} + mDenominator[static_cast<std::size_t>(m)];
        numRe0 += num * c0;
        numRe1 += num * c1;
        numIm0 += num * s0;
        numIm1 += num * s1;
        denRe0 += den * c0;
        denRe1 += den * c1;
        denIm0 += den * s0;
        denIm1 += den * s1;
        entry += 2 * kBlockBins;
    }
    // Squares of |numerator| / |denominator|: the same order, without square roots.
    const Pair power0 = (numRe0 * numRe0 + numIm0 * numIm0) / (denRe0 * denRe0 + denIm0 * denIm0);
    const Pair power1 = (numRe1 * numRe1 + numIm1 * numIm1) / (denRe1 * denRe1 + denIm1 * denIm1);
    double* out = mPower.data() + static_cast<std::size_t>(block) * kBlockBins;
    std::memcpy(out, &power0, sizeof power0);
    std::memcpy(out + 2, &power1, sizeof power1);
}

FormantBins LpcFormantAnalyzer::analyze(std::span<const float> frame, int order) {
    if (frame.size() < 3 || frame.size() > static_cast<std::size_t>(kMaxFrameLength)) {
        return {};
    }
    const int length = static_cast<int>(frame.size());
    const int p = std::clamp(order, 1, std::min(length - 1, kMaxOrder));
    // Has to come before any buffer is touched, because it gives them their sizes; p is already
    // clamped the same way, so mOrder equals p afterwards.
    prepare(length, p);

    double high = 0;
    double low = 0;
    for (int i = 0; i < length; ++i) {
        const double v = frame[static_cast<std::size_t>(i)] * mWindow[static_cast<std::size_t>(i)];
        mSamples[static_cast<std::size_t>(i)] = v;
        // high starts at 0 and can't fall, low starts at 0 and can't rise. A NaN fails both tests
        // and so leaves them alone, but it still enters mSamples and is caught at mR[0].
        if (v > high) {
            high = v;
        }
        if (v < low) {
            low = v;
        }
    }
    // Stays 1 when both extremes have the same magnitude, which includes silence, where a division
    // would be by zero.
    double scale = 1;
    if (std::abs(high) > std::abs(low)) {
        scale = 1 / std::abs(high);
    } else if (std::abs(high) < std::abs(low)) {
        scale = 1 / std::abs(low);
    }
    for (double& v : mSamples) {
        v *= scale;
    }

    const double* x = mSamples.data();
    for (int k = 0; k <= p; ++k) {
        // p is at most length - 1, so at least one product remains for the largest lag and x + k
        // stays inside the buffer.
        mR[static_cast<std::size_t>(k)] = dot(x, x + k, length - k);
    }
    // Written as a negated comparison so that NaN is turned away along with zero.
    if (!(mR[0] > 0) || !std::isfinite(mR[0])) {
        return {};
    }

    // The in-place update below reads a[k + 1] before the step has set it and relies on finding 0
    // there.
    std::fill(mA.begin(), mA.end(), 0.0);
    std::fill(mE.begin(), mE.end(), 0.0);
    mA[0] = mE[0] = 1;
    // First-order solution that the loop then extends. With R = 2, 1, 0.2 it gives a[1] = -0.5 and
    // e[1] = 2 - 0.5 = 1.5.
    mA[1] = -mR[1] / mR[0];
    mE[1] = mR[0] + mR[1] * mA[1];
    for (int k = 1; k < p; ++k) {
        if (!(mE[static_cast<std::size_t>(k)] > 0)) {
            return {};
        }
        // Continuing R = 2, 1, 0.2 with k = 1: sum = 0.2 - 0.5 = -0.3 and lambda = 0.2, so a
        // becomes 1, -0.6, 0.2 and e[2] = 0.96 * 1.5 = 1.44.
        double sum = 0;
        for (int j = 0; j <= k; ++j) {
            sum += mA[static_cast<std::size_t>(j)] * mR[static_cast<std::size_t>(k + 1 - j)];
        }
        const double lambda = -sum / mE[static_cast<std::size_t>(k)];
        if (!std::isfinite(lambda)) {
            return {};
        }
        // a[i] + lambda a[k + 1 - i], updated in place pair by pair.
        for (int i = 0, j = k + 1; i <= j; ++i, --j) {
            const double ai = mA[static_cast<std::size_t>(i)];
            const double aj = mA[static_cast<std::size_t>(j)];
            mA[static_cast<std::size_t>(i)] = ai + lambda * aj;
            // For an even k + 1 the two indices meet in the middle, and that coefficient must be
            // updated once, not twice.
            if (i != j) {
                mA[static_cast<std::size_t>(j)] = aj + lambda * ai;
            }
        }
        mE[static_cast<std::size_t>(k + 1)] =
            (1 - lambda * lambda) * mE[static_cast<std::size_t>(k)];
    }
    for (int m = 0; m <= p; ++m) {
        mNumerator[static_cast<std::size_t>(m)] = mE[static_cast<std::size_t>(p - m)];
        mDenominator[static_cast<std::size_t>(m)] = mA[static_cast<std::size_t>(p - m)];
    }

    // Peaks, evaluating blocks of bins only as the walk reaches them.
    mEvaluatedBlocks = 0;
    const auto power = [&](int bin) {
        // Bins above N / 2 read their mirror image: with a length of 8, bin 5 uses bin 3.
        const int mirrored = bin <= mHalf ? bin : length - bin;
        while (mEvaluatedBlocks * kBlockBins <= mirrored) {
            evaluateBlock(mEvaluatedBlocks++);
        }
        return mPower[static_cast<std::size_t>(mirrored)];
    };
    FormantBins bins;
    double before = power(0);
    double here = power(1);
    for (int n = 1; n + 1 < length; ++n) {
        const double after = power(n + 1);
        // Both comparisons are strict, so a flat top is no peak, and a NaN neighbour rules one out
        // too. The walk goes on into the mirrored half: a single peak at bin 100 of 1024 is found
        // again as second = 924.
        if (here > before && here > after) {
            // The walk starts at 1, which leaves 0 free to mean that no peak has been found yet.
            if (bins.first == 0) {
                bins.first = n;
            } else {
                bins.second = n;
                break;
            }
        }
        before = here;
        here = after;
    }
    return bins;
}

int nearestFormantCentre(float f1, float f2, std::span<const Vec2> centres) {
    int nearest = -1;
    float best = 0;
    for (std::size_t i = 0; i < centres.size(); ++i) {
        const float d1 = f1 - centres[i].x;
        const float d2 = f2 - centres[i].y;
        const float distance = d1 * d1 + d2 * d2;
        // The nearest < 0 test lets the first usable distance in whatever its size, since best has
        // no meaning before that.
        if (!std::isnan(distance) && (nearest < 0 || distance < best)) {
            nearest = static_cast<int>(i);
            best = distance;
        }
    }
    return nearest;
}

}  // namespace pel::app
