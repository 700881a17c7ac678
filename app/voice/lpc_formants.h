#pragma once

#include <span>
#include <vector>

#include "engine/math/math.h"

namespace pel::app {

// The first and second formant of a frame as spectrum bins; 0 for a peak the frame lacks.
struct FormantBins {
    int first = 0;
    int second = 0;
    friend bool operator==(const FormantBins&, const FormantBins&) = default;
};

// The mean of the squared samples; 0 for an empty frame or one holding a non-number, and at
// most the largest float, so a loudness is always a usable number.
float frameVolume(std::span<const float> frame);

// Formants by linear prediction. The frame of N samples is Hamming-windowed and normalised
// to a peak of 1, its autocorrelation up to `order` gives the predictor a and the error
// series e (Levinson-Durbin), and the first two local maxima of
// H[n] = |sum e[p-m] z^m| / |sum a[p-m] z^m| at z = exp(-2 pi i n / N) are the formants.
//
// The spectrum is real-coefficient, so only bins 0..N/2 are evaluated (the upper half mirrors
// them), in blocks of bins from precomputed cosines, and only until the second peak is known.
// A frame whose prediction breaks down (silence, a non-number, a perfectly predictable signal)
// has no peaks. Tables and buffers are kept between frames: one analyser per thread.
class LpcFormantAnalyzer {
public:
    // Bounds that keep the tables small (a few megabytes at most).
    static constexpr int kMaxFrameLength = 4096;
    static constexpr int kMaxOrder = 100;

    // `order` is clamped to 1..min(N-1, kMaxOrder); frames of fewer than 3 or more than
    // kMaxFrameLength samples have no peaks.
    FormantBins analyze(std::span<const float> frame, int order);
    // Makes the tables for frames of this length and order ahead of the first frame, so
    // analysing one allocates nothing.
    void prepare(int frameLength, int order);

private:
    // Fills the squared spectrum of one block of bins.
    void evaluateBlock(int block);

    int mFrameLength = 0;
    int mOrder = 0;
    int mHalf = 0;  // the last bin evaluated directly: N / 2
    std::vector<double> mWindow;
    std::vector<double> mTable;  // per block of bins, per m: their cosines, then their sines
    std::vector<double> mSamples;
    std::vector<double> mR;
    std::vector<double> mA;
    std::vector<double> mE;
    std::vector<double> mNext;
    std::vector<double> mNumerator;    // e[p - m], for the spectrum
    std::vector<double> mDenominator;  // a[p - m]
    std::vector<double> mPower;        // H[n] squared, n = 0..N/2
    int mEvaluatedBlocks = 0;
};

// The index of the centre nearest to (f1, f2), the earlier one on a tie; -1 when no distance
// is a number.
int nearestFormantCentre(float f1, float f2, std::span<const Vec2> centres);

}  // namespace pel::app
