/*
 * Checks the production formant analysis against the plain one, on spoken lines, synthetic vowels
 * and noise, and then on its own with input that has no sensible answer. compareFrames carries the
 * comparison: it cuts a sound into frames, runs both analyses on each and compares bins and
 * vowels. The two sides share one list of vowel centres, so a difference in vowel can come only
 * from the bins or from the nearest-centre search. The remaining tests pin the tie rule, the
 * loudness formula and the bounds of the answer.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/voice/lip_sync_core.h"
#include "app/voice/lpc_formants.h"
#include "tests/voice/literal_lpc.h"
#include "tests/voice/voice_fixture.h"
#include "tools/figures/voice.h"

namespace pel::testing {
namespace {

using app::FormantBins;
using app::LipSyncCore;
using app::LpcFormantAnalyzer;

// The position in this list is the vowel index, so the order must stay A, I, U, E, O: the tests
// index it with LipSyncCore::A and its siblings and compare it with the returned index.
const std::vector<Vec2>& defaultCentres() {
    static const std::vector<Vec2> centres{{LipSyncCore::aCenterMeiF1, LipSyncCore::aCenterMeiF2},
                                           {LipSyncCore::iCenterMeiF1, LipSyncCore::iCenterMeiF2},
                                           {LipSyncCore::uCenterMeiF1, LipSyncCore::uCenterMeiF2},
                                           {LipSyncCore::eCenterMeiF1, LipSyncCore::eCenterMeiF2},
                                           {LipSyncCore::oCenterMeiF1, LipSyncCore::oCenterMeiF2}};
    return centres;
}

// The same centres widened to double for the plain implementation, derived from defaultCentres()
// so that the two lists cannot drift apart.
std::vector<std::pair<double, double>> literalCentres() {
    std::vector<std::pair<double, double>> out;
    for (const Vec2& c : defaultCentres()) {
        out.emplace_back(c.x, c.y);
    }
    return out;
}

// Every frame of `samples` against the plain implementation: the same vowel at the default
// centres, each formant within one bin. Returns the frames compared.
int compareFrames(const std::vector<float>& samples, int frameLength, int order, int rate,
                  const std::string& what) {
    // One analyzer serves all frames of the sound, so anything it carried over from one frame to
    // the next would show up as a difference.
    LpcFormantAnalyzer analyzer;
    // At 44100 Hz and 376 samples a bin is about 117.3 Hz wide, which is also the error that the
    // tolerance of one bin allows.
    const double hzPerBin = static_cast<double>(rate) / frameLength;
    const auto centres = literalCentres();
    int compared = 0;
    // Frames follow each other without overlap, and a remainder shorter than a frame is left out.
    // With 1000 samples and frames of 376, the starts are 0 and 376.
    for (std::size_t start = 0; start + static_cast<std::size_t>(frameLength) <= samples.size();
         start += static_cast<std::size_t>(frameLength)) {
        const std::span<const float> frame(samples.data() + start,
                                           static_cast<std::size_t>(frameLength));
        const auto expected = literal::formantIndices(frame, order);
        const FormantBins got = analyzer.analyze(frame, order);
        SCOPED_TRACE(what + " frame at " + std::to_string(start));
        EXPECT_LE(std::abs(got.first - expected.first), 1);
        EXPECT_LE(std::abs(got.second - expected.second), 1);
        // The vowel has no tolerance: even where a bin differs by one, both sides must land on the
        // same centre.
        EXPECT_EQ(
            app::nearestFormantCentre(static_cast<float>(got.first * hzPerBin),
                                      static_cast<float>(got.second * hzPerBin), defaultCentres()),
            literal::vowelOf(expected, hzPerBin, centres));
        ++compared;
    }
    return compared;
}

TEST(LpcFormants, MatchThePlainImplementationOnSpokenFrames) {
    int compared = 0;
    for (const figures::SpeakingVoice& voice :
         {figures::SpeakingVoice{"ja+f1", 60, 160}, figures::SpeakingVoice{"ja+f2", 35, 160}}) {
        for (const std::string line :
             {"ソラだよ！よろしくね。", "あいうえお", "おちゃをいれましょうか。"}) {
            auto spoken = figures::speak(line, voice);
            ASSERT_TRUE(spoken) << spoken.error().message;
            compared +=
                compareFrames(*spoken, 376, 36, figures::kVoiceRate, voice.voice + " " + line);
        }
    }
    // Guards against passing on nothing: sounds shorter than one frame would compare no frames at
    // all and raise no failure in the loop.
    EXPECT_GT(compared, 1000);
}

TEST(LpcFormants, MatchThePlainImplementationOnSyntheticFrames) {
    struct Case {
        int frameLength;
        int order;
        int rate;
    };
    int compared = 0;
    // The cases vary length, order and rate together. The length of 375 is the odd one, where no
    // bin lies exactly at half the sample rate.
    for (const Case c : {Case{376, 36, 44100}, Case{376, 18, 22050}, Case{188, 12, 22050},
                         Case{512, 24, 48000}, Case{375, 36, 44100}}) {
        for (const Vec2& vowel : defaultCentres()) {
            for (float pitch : {110.0f, 220.0f}) {
                compared += compareFrames(vowelSound(vowel, c.frameLength * 6, pitch, 0.3f, c.rate),
                                          c.frameLength, c.order, c.rate,
                                          "vowel " + std::to_string(vowel.x));
            }
        }
        for (unsigned seed = 1; seed <= 10; ++seed) {
            compared += compareFrames(
                colouredNoise(200.0f + 300.0f * seed, c.frameLength * 4, seed, c.rate),
                c.frameLength, c.order, c.rate, "noise " + std::to_string(seed));
        }
    }
    // Each of the 5 cases gives 5 vowels * 2 pitches * 6 frames = 60 and 10 noises * 4 frames =
    // 40, so 500 means that no frame was skipped.
    EXPECT_GE(compared, 500);
}

TEST(LpcFormants, TheNearestCentreDecidesAndTiesGoToTheEarlierVowel) {
    struct Case {
        Vec2 formants;
        int vowel;
    };
    const std::vector<Vec2>& centres = defaultCentres();
    // Halfway between U and E, so both are equally far away and the lower index, U, has to win.
    const Vec2 tie = (centres[LipSyncCore::U] + centres[LipSyncCore::E]) * 0.5f;
    for (const Case c : {Case{{850, 2200}, LipSyncCore::A}, Case{{420, 2650}, LipSyncCore::I},
                         Case{{700, 3600}, LipSyncCore::O}, Case{centres[2], LipSyncCore::U},
                         Case{tie, LipSyncCore::U}}) {
        EXPECT_EQ(app::nearestFormantCentre(c.formants.x, c.formants.y, centres), c.vowel)
            << c.formants.x << ", " << c.formants.y;
    }
    // A centre that is not a number never wins; all of them not being numbers gives none.
    std::vector<Vec2> broken = centres;
    broken[LipSyncCore::A] = Vec2(std::numeric_limits<float>::quiet_NaN());
    // With all centres intact, a point this close to A gives A. With A unusable the search must
    // move on to the next nearest, E, even though the broken centre comes first in the list.
    EXPECT_EQ(app::nearestFormantCentre(850, 2200, broken), LipSyncCore::E);
    // A NaN frequency makes the distance to each centre NaN, so there is no nearest one.
    EXPECT_EQ(app::nearestFormantCentre(std::numeric_limits<float>::quiet_NaN(), 0, centres), -1);
}

TEST(LpcFormants, LoudnessIsTheMeanSquareAndAlwaysANumber) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        std::vector<float> frame;
        float volume;
    };
    // The second frame is 0.1 * 0.1 / 4 = 0.0025. An empty frame, or one holding NaN or infinity,
    // counts as 0, while finite samples whose squares overflow a float are held at the largest
    // float.
    for (const Case& c : std::vector<Case>{{{0.5f, -0.5f, 0.5f, -0.5f}, 0.25f},
                                           {{0.1f, 0, 0, 0}, 0.0025f},
                                           {{}, 0},
                                           {{0.5f, nan, 0.5f}, 0},
                                           {{inf, 0}, 0},
                                           {{3e38f, 3e38f}, std::numeric_limits<float>::max()}}) {
        EXPECT_FLOAT_EQ(app::frameVolume(c.frame), c.volume);
    }
}

// Silence, perfectly predictable signals, non-numbers and odd sizes or orders: the analysis
// always answers bins inside the frame, as the plain one does where it answers at all.
TEST(LpcFormants, DegenerateFramesGiveBinsInsideTheFrame) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const auto filled = [](int n, auto f) {
        std::vector<float> v(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            v[static_cast<std::size_t>(i)] = f(i);
        }
        return v;
    };
    struct Case {
        std::string what;
        std::vector<float> frame;
        int order;
    };
    // Silence and the constant, sine and alternating signals strain the prediction, the tiny and
    // huge ones strain the number range, and the last entries strain the sizes. The order may be
    // zero, negative or larger than the frame.
    const std::vector<Case> cases{
        {"silence", std::vector<float>(376, 0.0f), 36},
        {"constant", std::vector<float>(376, 0.5f), 36},
        {"sine", filled(376, [](int i) { return std::sin(0.1f * i); }), 36},
        {"impulse", filled(376, [](int i) { return i == 100 ? 1.0f : 0.0f; }), 36},
        {"Nyquist", filled(376, [](int i) { return i % 2 == 0 ? 1.0f : -1.0f; }), 36},
        {"denormal", std::vector<float>(376, 1e-40f), 36},
        {"huge", filled(376, [](int i) { return i % 3 == 0 ? 3e38f : -3e38f; }), 36},
        {"not a number", filled(376, [&](int i) { return i == 7 ? nan : std::sin(0.3f * i); }), 36},
        {"infinite", filled(376, [&](int i) { return i == 7 ? inf : std::sin(0.3f * i); }), 36},
        {"order 0", vowelSound({850, 2200}, 376), 0},
        {"negative order", vowelSound({850, 2200}, 376), -5},
        {"order beyond the frame", vowelSound({850, 2200}, 64), 1000},
        {"order beyond the limit", vowelSound({850, 2200}, 2048), 2000},
        {"frame beyond the limit", vowelSound({850, 2200}, 5000), 36},
        {"three samples", {0.1f, 0.5f, -0.2f}, 36},
        {"two samples", {0.1f, 0.5f}, 36},
        {"no samples", {}, 36},
    };
    // Shared by all the cases on purpose: the frames of 3, 2 and 0 samples come after one of 5000,
    // so leftovers of a longer frame would show as bins out of range.
    LpcFormantAnalyzer analyzer;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FormantBins bins = analyzer.analyze(c.frame, c.order);
        const int n = static_cast<int>(c.frame.size());
        EXPECT_GE(bins.first, 0);
        EXPECT_GE(bins.second, 0);
        // For the empty frame the bound becomes 1 instead of 0, so bin 0 is the one accepted
        // answer.
        EXPECT_LT(bins.first, std::max(n, 1));
        EXPECT_LT(bins.second, std::max(n, 1));
        EXPECT_TRUE(std::isfinite(app::frameVolume(c.frame)));
    }
    // Silence is analysed again after all the other cases and must still give the empty result.
    EXPECT_EQ(analyzer.analyze(cases[0].frame, 36), FormantBins{});
    // A frame of 5000 samples is refused as a whole and gives the empty result, not the bins of a
    // shortened frame.
    EXPECT_EQ(analyzer.analyze(vowelSound({850, 2200}, 5000), 36), FormantBins{});
    const auto silent = literal::formantIndices(cases[0].frame, 36);
    EXPECT_EQ(silent, std::make_pair(0, 0)) << "the plain analysis of silence has no peaks either";
}

}  // namespace
}  // namespace pel::testing
