/*
 * Plays synthetic vowel sounds through a lip-sync speaker and follows them from the audio tap to
 * vowel estimates, morph targets, eased weights and the blend shapes of a face. Much of the
 * checking compares the events the speaker reports with estimates computed here directly from the
 * same samples. Time passes only when a test runs the speaker's world, so clips, delays and easing
 * advance frame by frame. Other tests cover refused clips and settings, calibration, file loading
 * and input that contains non-numbers.
 */
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/voice/lpc_formants.h"
#include "engine/audio/audio_mixer.h"
#include "engine/render/mesh.h"
#include "tests/audio/audio_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/voice/voice_fixture.h"

namespace pel::testing {
namespace {

using app::LipSyncCore;

// What OnTalkUpdate reported, in order.
struct Heard {
    std::string vowel;
    float volume = 0;
};

// The handler keeps a reference to the vector, so the vector has to stay alive for as long as the
// world runs and reports. The return value is the same vector.
std::vector<Heard>& listen(app::PomuchanLipSync& lips, std::vector<Heard>& heard) {
    lips.OnTalkUpdate.add([&heard](const std::string& v, float volume) {
        heard.push_back({v, volume});
    });
    return heard;
}

// What the audio thread should make of each filter block of a mono clip: the first sampleNum
// samples' loudness and vowel.
std::vector<Heard> expectedEstimates(const std::vector<float>& samples, const LipSyncCore& lips) {
    app::LpcFormantAnalyzer analyzer;
    // The order a, i, u, e, o must match morphNames, because the index of the nearest centre is
    // used to pick the name.
    const std::vector<Vec2> centres{{lips.aCenterF1, lips.aCenterF2},
                                    {lips.iCenterF1, lips.iCenterF2},
                                    {lips.uCenterF1, lips.uCenterF2},
                                    {lips.eCenterF1, lips.eCenterF2},
                                    {lips.oCenterF1, lips.oCenterF2}};
    // The analyzer answers in bins while the centres are in hertz. With 376 samples at 44100 Hz a
    // bin is about 117.29 Hz wide.
    const float hzPerBin = static_cast<float>(kVoiceTestRate) / lips.sampleNum;
    std::vector<Heard> out;
    // The step is a whole filter block but only the first sampleNum samples of it are analysed;
    // the rest of the block has no influence on the estimate.
    for (std::size_t block = 0; block < samples.size(); block += kFilterBlockFrames) {
        // Starting from zeros pads a frame that would run past the end of the clip.
        std::vector<float> frame(static_cast<std::size_t>(lips.sampleNum), 0.0f);
        for (std::size_t i = 0; i < frame.size() && block + i < samples.size(); ++i) {
            frame[i] = samples[block + i];
        }
        const app::FormantBins bins = analyzer.analyze(frame, lips.lpcOrder);
        const int vowel =
            app::nearestFormantCentre(static_cast<float>(bins.first) * hzPerBin,
                                      static_cast<float>(bins.second) * hzPerBin, centres);
        out.push_back({lips.morphNames[static_cast<std::size_t>(vowel)], app::frameVolume(frame)});
    }
    return out;
}

// Five vowels in a row, a whole number of filter blocks long.
std::vector<float> fiveVowels(int blocksEach) {
    std::vector<float> out;
    // One formant pair for each vowel. Giving each a whole number of blocks means that no block
    // mixes two vowels.
    for (const Vec2 f :
         {Vec2{853, 2183}, Vec2{416, 2656}, Vec2{423, 2078}, Vec2{550, 2053}, Vec2{696, 3660}}) {
        const auto part = vowelSound(f, blocksEach * kFilterBlockFrames);
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

TEST(LipSync, TimingFollowsTheClip) {
    Speaker speaker;
    speaker.lips->Play(clipOf(std::vector<float>(kVoiceTestRate, 0.1f)));
    EXPECT_NEAR(speaker.lips->hzPerBin(), 117.29f, 0.01f);
    // One estimate stands for 376 samples, about 8.53 ms. The delay of 0.1 s holds 11.7 of these,
    // and 11 whole ones are counted.
    EXPECT_NEAR(speaker.lips->updateMouthTime(), 376.0f / 44100.0f, 1e-6f);
    EXPECT_EQ(speaker.lips->delayCount(), 11);
    // Both states hold right after Play, before a frame has run.
    EXPECT_TRUE(speaker.lips->isTalking());
    EXPECT_TRUE(speaker.lips->isPlaying());
}

// The tap measures every block the mixer hands it, the fixed step releases the estimates in
// order, one block's duration each, 0.1 s behind the sound, and the last block is faded out.
TEST(LipSync, EstimatesOfEveryBlockAreReleasedInPlaybackTime) {
    Speaker speaker;
    std::vector<Heard> heard;
    listen(*speaker.lips, heard);
    int starts = 0, ends = 0;
    speaker.lips->OnTalkStart.add([&] { ++starts; });
    speaker.lips->OnTalkEnd.add([&] { ++ends; });
    const std::vector<float> samples = fiveVowels(8);
    const std::vector<Heard> expected = expectedEstimates(samples, *speaker.lips);
    // Discards what was captured before the clip, so that the mix read at the end belongs to this
    // line.
    speaker.audio.takeCaptured();
    speaker.lips->Play(clipOf(samples));

    const double block = static_cast<double>(kFilterBlockFrames) / kVoiceTestRate;
    const double started = speaker.world.time().time;
    const double length = static_cast<double>(samples.size()) / kVoiceTestRate;
    // The loop goes on for at least half a second past the clip's length, even if talking ends
    // earlier, so the capture includes the fade and the silence after it.
    while (speaker.lips->isTalking() || speaker.world.time().time - started < length + 0.5) {
        speaker.world.runFrames(1);
        const double elapsed = speaker.world.time().time - started;
        // The first 0.3 s are left out because the start delay and the first blocks are still
        // settling, and after the clip's end the closing resets would add to the count.
        if (elapsed > 0.3 && elapsed < length) {
            // Behind the sound by the start delay, within two blocks and a fixed step.
            EXPECT_NEAR(static_cast<double>(heard.size()) * block, elapsed - 0.1, 2 * block + 0.02)
                << "at " << elapsed << " s";
        }
        // Ends the test if talking never stops, where the loop would otherwise run forever.
        ASSERT_LT(elapsed, length + 2) << "the clip never ended";
    }
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(ends, 1);
    // The clip's estimates, then the closing reset of every morph.
    ASSERT_EQ(heard.size(), expected.size() + speaker.lips->morphNames.size());
    // The estimates must match block for block: a lost, doubled or swapped one shifts the
    // comparison and names the block.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(heard[i].vowel, expected[i].vowel) << "block " << i;
        EXPECT_FLOAT_EQ(heard[i].volume, expected[i].volume) << "block " << i;
    }
    // Whatever follows the estimates may only close the mouth, hence zero loudness.
    for (std::size_t i = expected.size(); i < heard.size(); ++i) {
        EXPECT_EQ(heard[i].volume, 0.0f);
    }
    EXPECT_EQ(speaker.targets(), std::vector<float>(5, 0.0f));

    // The last block falls linearly to silence in the mix (48 kHz stereo).
    const std::vector<float> mix = speaker.audio.takeCaptured();
    // Searches backwards for the last audible sample, because the capture runs on into silence.
    std::size_t last = mix.size();
    while (last > 0 && std::abs(mix[last - 1]) < 1e-7f) {
        --last;
    }
    // Peaks over the last 100 output frames and over 600 frames two blocks earlier.
    const auto peak = [&](std::size_t end, std::size_t frames) {
        float high = 0;
        // The mix is interleaved stereo, so a number of frames covers twice as many samples.
        for (std::size_t i = end - 2 * frames; i < end; ++i) {
            high = std::max(high, std::abs(mix[i]));
        }
        return high;
    };
    // Length of one filter block in output samples: two channels, converted from the clip's rate
    // to 48 kHz.
    const std::size_t blockOut = 2 * kFilterBlockFrames * 48000 / kVoiceTestRate;
    // The indices are unsigned, so without enough sound the subtraction below would wrap round.
    ASSERT_GT(last, 3 * blockOut);
    // The final 100 frames lie at the foot of the ramp, while the window two blocks earlier is
    // still at full level.
    EXPECT_LT(peak(last, 100), 0.15f * peak(last - 2 * blockOut, 600));
}

TEST(LipSync, TargetsFollowTheLoudnessOfTheReleasedVowel) {
    Speaker speaker;
    // Loudness is divided by 1e-4: 5e-05 gives 0.5 and 1e-04 gives 1. At 2e-04 the quotient of 2
    // is capped at 1.2, and 1e-05 is too quiet to open the mouth at all. An empty vowel matches no
    // morph, however loud it is.
    struct Case {
        std::string vowel;
        float volume;
        std::vector<float> targets;
    };
    // Each update replaces the last one's targets (the damping rate is 0).
    for (const Case& c : std::vector<Case>{{"あ", 5e-05f, {0.5f, 0, 0, 0, 0}},
                                           {"い", 2e-04f, {0, 1.2f, 0, 0, 0}},
                                           {"お", 1e-05f, {0, 0, 0, 0, 0}},
                                           {"", 1.0f, {0, 0, 0, 0, 0}},
                                           {"え", 1e-04f, {0, 0, 0, 1, 0}}}) {
        speaker.lips->UpdateMouth(c.vowel, c.volume);
        const std::vector<float> targets = speaker.targets();
        for (std::size_t i = 0; i < targets.size(); ++i) {
            EXPECT_NEAR(targets[i], c.targets[i], 1e-5f) << c.vowel << " " << c.volume << " " << i;
        }
    }
    // The last case left E at 1. A damping rate of 0.5 keeps half of that, and the silent update
    // adds nothing.
    speaker.lips->morphDampingRate = 0.5f;
    speaker.lips->UpdateMouth("あ", 0);
    EXPECT_NEAR(speaker.targets()[LipSyncCore::E], 0.5f, 1e-6f);
}

// With morphSpeed 0.1 at 60 frames a second a morph moves at most 1/6 a frame, and the last
// stretch halves what is left.
TEST(LipSync, MorphsEaseTowardsTheirTargets) {
    Speaker speaker;
    speaker.world.setFrameStep(1.0f / 60.0f);
    // The driver starts disabled, and the weights would not move without it.
    speaker.mouth->setEnabled(true);
    auto& helper = *speaker.lips->morphHelpers()[LipSyncCore::A];
    // Setting the target directly leaves sound and analysis out of the test.
    helper.morphWeight = 0.9f;
    std::vector<float> weights;
    for (int frame = 0; frame < 8; ++frame) {
        speaker.world.runFrames(1);
        weights.push_back(helper.currentWeight());
    }
    // Five full steps of 1/6 reach 0.8333. The remaining 0.0667 is less than a step, so the
    // halving begins there.
    for (int frame = 0; frame < 5; ++frame) {
        EXPECT_NEAR(weights[static_cast<std::size_t>(frame)], (frame + 1) / 6.0f, 1e-5f);
    }
    // The sixth frame covers half of what is left and gives 0.8667; the seventh covers half of the
    // rest, three quarters in total, and gives 0.8833.
    EXPECT_NEAR(weights[5], 5.0f / 6 + (0.9f - 5.0f / 6) / 2, 1e-5f);
    EXPECT_NEAR(weights[6], 5.0f / 6 + (0.9f - 5.0f / 6) * 3 / 4, 1e-5f);
    // The face follows a frame's morph at 100 per unit; the other shapes stay.
    EXPECT_NEAR(speaker.weight("blendShape1.MTH_A"), 100 * weights[7], 1e-3f);
    EXPECT_EQ(speaker.weight("blendShape1.MTH_I"), 0.0f);
    EXPECT_EQ(speaker.weight("blendShape1.MTH_Smile"), 0.0f);
}

// A fake mouth mark, counting the copies to its targets.
class CountingMark : public app::CsFaicialBlendShapeTargets {
public:
    const std::vector<int>& GetUseBSList() const override { return mList; }
    void CopyTarget(int) override { ++copies; }
    void CopyTargetAll() override { ++copiesAll; }
    int copies = 0;
    int copiesAll = 0;

private:
    std::vector<int> mList{1, 1, 2};
};

// Outside voice mode the driver is off and writes nothing; while it is on, every frame writes
// the morphs and copies them to the mark's targets.
TEST(LipSync, TheMouthDriverWritesOnlyWhileEnabled) {
    Speaker speaker;
    auto* mark = speaker.world.createObject("MouthMark")->addComponent<CountingMark>();
    speaker.mouth->FaicialBlendShapeControl = mark;
    EXPECT_FALSE(speaker.mouth->enabled());
    // The shape indices must already be resolved against the face by now. At least 1 means that no
    // vowel landed on the face's first shape.
    for (const app::Morph& morph : speaker.mouth->morphs) {
        ASSERT_EQ(morph.shapes.size(), 1u);
        EXPECT_EQ(morph.shapes[0].index, speaker.face->blendShapeIndex(morph.shapes[0].name))
            << morph.name;
        EXPECT_GE(morph.shapes[0].index, 1);
    }
    // The target is set while the driver is off, so the zero weight below shows a driver at rest
    // and not a missing target.
    speaker.lips->morphHelpers()[LipSyncCore::O]->morphWeight = 1;
    speaker.world.runFrames(10);
    EXPECT_EQ(speaker.weight("blendShape1.MTH_O"), 0.0f);
    EXPECT_EQ(mark->copiesAll, 0);

    speaker.mouth->setEnabled(true);
    speaker.world.runFrames(10);
    EXPECT_GT(speaker.weight("blendShape1.MTH_O"), 50.0f);
    // Exactly one copy for each enabled frame, and none made up for the ten frames before.
    EXPECT_EQ(mark->copiesAll, 10);
}

TEST(LipSync, ShapesTheFaceLacksStayUnresolved) {
    Speaker speaker;
    // The preset index of 7 makes the check meaningful: InitMorphs has to replace it with -1, not
    // merely leave it. The new shape is at position 1, after the one the morph already has.
    speaker.mouth->morphs[0].shapes.push_back({"blendShape1.MTH_Missing", 7, 1});
    LogCapture log;
    speaker.mouth->InitMorphs();
    EXPECT_EQ(speaker.mouth->morphs[0].shapes[1].index, -1);
    EXPECT_TRUE(log.contains("blendShape1.MTH_Missing"));
}

TEST(LipSync, PlayingWhileTalkingKeepsTheFirstClip) {
    Speaker speaker;
    auto first = clipOf(vowelSound({853, 2183}, kVoiceTestRate));
    auto second = clipOf(vowelSound({416, 2656}, kVoiceTestRate));
    speaker.lips->Play(first);
    // Capturing starts after the first Play, so the message can only come from the second.
    LogCapture log;
    speaker.lips->Play(second);
    EXPECT_TRUE(log.contains("Now talking!"));
    // The pointers are compared, so a copy or a reload of the first clip would fail as well.
    EXPECT_EQ(speaker.lips->playClip(), first);
    EXPECT_EQ(speaker.lips->audioSource()->clip(), first);
    // Without clearing, the check on Talk would be met by the earlier message.
    log.clear();
    speaker.lips->Talk("あ");
    EXPECT_TRUE(log.contains("Now talking!"));
}

TEST(LipSync, ClipsWithoutSoundAreRefusedWithAnError) {
    Speaker speaker;
    LogCapture log;
    // Four ways to have nothing to play: a null pointer, a clip without samples, a file that does
    // not exist, and no argument with no clips set. The empty clip and the missing file share one
    // message, which is why it is counted twice.
    speaker.lips->Play(std::shared_ptr<AudioClip>());
    speaker.lips->Play(clipOf({}));
    speaker.lips->Play(AudioClip::loadFileAsync("file:///nonexistent/line.wav"));
    speaker.lips->Play();
    EXPECT_FALSE(speaker.lips->isTalking());
    EXPECT_FALSE(speaker.lips->isPlaying());
    EXPECT_EQ(log.count("no clip to play"), 1);
    EXPECT_EQ(log.count("has no sound to play"), 2);
    EXPECT_TRUE(log.contains("No audio clips is set"));
    speaker.lips->Talk("");
    EXPECT_TRUE(log.contains("No word is set!"));
    // Running on shows that a refused call left nothing behind that would move the mouth later.
    speaker.world.runFrames(5);
    EXPECT_EQ(speaker.targets(), std::vector<float>(5, 0.0f));
}

TEST(LipSync, FrameLengthsTheAnalysisCannotTakeAreRefused) {
    for (int frame : {2, 0, -376, 100000}) {
        SCOPED_TRACE(frame);
        // The frame length goes in through the speaker's settings callback, so each length is
        // tried on a new speaker.
        Speaker speaker([frame](app::PomuchanLipSync& lips) { lips.sampleNum = frame; });
        LogCapture log;
        const float before = speaker.lips->aCenterF1;
        speaker.lips->Play(clipOf(vowelSound({853, 2183}, kVoiceTestRate)));
        speaker.lips->Callibration(clipOf(vowelSound({700, 1200}, kVoiceTestRate)), LipSyncCore::A);
        EXPECT_FALSE(speaker.lips->isTalking());
        EXPECT_EQ(speaker.lips->aCenterF1, before);
        // One message from Play and one from Callibration: both have to check the length for
        // themselves, and the centre must stay untouched.
        EXPECT_EQ(log.count("cannot be analysed"), 2);
    }
}

// Stopping in the middle of a line and starting another: nothing of the first line is
// released any more, the second's first estimates are its own.
TEST(LipSync, AnotherLineStartsWithNoEstimateOfTheLastOne) {
    Speaker speaker;
    std::vector<Heard> heard;
    listen(*speaker.lips, heard);
    const auto a = vowelSound({853, 2183}, 40 * kFilterBlockFrames);
    const auto i = vowelSound({416, 2656}, 40 * kFilterBlockFrames);
    // The sixth block lies well inside the sound, and its vowel stands for the whole clip.
    const std::string vowelA = expectedEstimates(a, *speaker.lips)[5].vowel;
    const std::string vowelI = expectedEstimates(i, *speaker.lips)[5].vowel;
    // If both sounds gave the same vowel, a leftover estimate could not be told from a new one.
    ASSERT_NE(vowelA, vowelI);
    speaker.lips->Play(clipOf(a));
    // Long enough to pass the start delay of 0.1 s, so that the first line has been reported
    // before it is stopped.
    speaker.world.runSeconds(0.3f);
    ASSERT_FALSE(heard.empty());
    speaker.lips->Stop();
    // Cleared after Stop, so whatever Stop itself reported is gone too and the rest comes from the
    // second line.
    heard.clear();
    speaker.lips->Play(clipOf(i));
    speaker.world.runSeconds(0.4f);
    int voiced = 0;
    for (const Heard& h : heard) {
        // Silent entries carry no vowel worth comparing. The count afterwards makes sure that
        // enough voiced ones were left to check.
        if (h.volume > 0) {
            EXPECT_EQ(h.vowel, vowelI);
            ++voiced;
        }
    }
    EXPECT_GT(voiced, 5);
}

// Both channels of a stereo clip are heard; the tap analyses the first.
TEST(LipSync, TheTapAnalysesTheFirstChannelOfInterleavedBuffers) {
    Speaker speaker;
    std::vector<Heard> heard;
    listen(*speaker.lips, heard);
    const auto left = vowelSound({853, 2183}, 12 * kFilterBlockFrames);
    std::vector<float> stereo;
    // The right channel is silent, so a tap that mixed the channels or read the samples without
    // regard to interleaving would get other values than those computed from the left one alone.
    for (float v : left) {
        stereo.push_back(v);
        stereo.push_back(0.0f);
    }
    const std::vector<Heard> expected = expectedEstimates(left, *speaker.lips);
    speaker.lips->Play(clipOf(stereo, 2));
    speaker.world.runSeconds(1.0f);
    // There may be more entries than estimates, because the closing resets follow them.
    ASSERT_GE(heard.size(), expected.size());
    for (std::size_t b = 0; b < expected.size(); ++b) {
        EXPECT_EQ(heard[b].vowel, expected[b].vowel);
        EXPECT_FLOAT_EQ(heard[b].volume, expected[b].volume);
    }
}

TEST(LipSync, CalibrationTakesTheMeanFormantsOfLoudFrames) {
    Speaker speaker;
    LipSyncCore& lips = *speaker.lips;
    const auto sound = vowelSound({700, 1200}, 20 * 376);
    app::LpcFormantAnalyzer analyzer;
    double f1 = 0, f2 = 0;
    int frames = 0;
    // The strict comparison leaves out a frame that ends exactly at the end of the sound: of 20
    // frames, 19 are analysed. Calibration is expected to use the same ones, otherwise the means
    // would differ.
    for (std::size_t start = 0; start + 376 < sound.size(); start += 376) {
        const app::FormantBins bins = analyzer.analyze({sound.data() + start, 376}, 36);
        // Converts each bin to hertz before summing, so that the mean is in the unit of the
        // centres.
        f1 += bins.first * 44100.0 / 376;
        f2 += bins.second * 44100.0 / 376;
        ++frames;
    }
    lips.Callibration(clipOf(sound), LipSyncCore::O);
    EXPECT_EQ(frames, 19);
    EXPECT_NEAR(lips.oCenterF1, f1 / frames, 0.01);
    EXPECT_NEAR(lips.oCenterF2, f2 / frames, 0.01);
    // Calibrating one vowel must leave the centres of the others at their defaults.
    EXPECT_EQ(lips.aCenterF1, LipSyncCore::aCenterMeiF1);

    // A silent clip, or a vowel that is none, changes nothing.
    LogCapture log;
    const float before = lips.oCenterF1;
    // With no frame loud enough there is nothing to average, and a division by zero would turn the
    // centre into a non-number.
    lips.Callibration(clipOf(std::vector<float>(44100, 0.0f)), LipSyncCore::O);
    // The vowels are numbered 0 to 4, so 5 and -1 are the nearest values outside the range.
    lips.Callibration(clipOf(sound), 5);
    lips.Callibration(clipOf(sound), -1);
    EXPECT_EQ(lips.oCenterF1, before);
    EXPECT_TRUE(std::isfinite(lips.oCenterF2));
    EXPECT_TRUE(log.contains("has no frame louder than"));
}

TEST(LipSync, PathsPlayFromTheDeviceOrTheResources) {
    Speaker speaker;
    TempDir dir;
    // The space and the percent sign go into the URL unescaped, so the path has to be taken
    // literally.
    const auto file = dir.path() / "a line 100%.wav";
    writeSound(file, SF_FORMAT_WAV | SF_FORMAT_FLOAT, kVoiceTestRate, 1,
               vowelSound({853, 2183}, kVoiceTestRate / 2));
    speaker.lips->is3dSound = false;
    speaker.lips->Play("file://" + file.string());
    // Loading a file takes time, so talking starts some frames after Play and not at once.
    ASSERT_TRUE(runUntilDone(
        speaker.world, [&] { return speaker.lips->isTalking(); }, 10));
    EXPECT_EQ(speaker.lips->playClip()->frames(), kVoiceTestRate / 2);
    EXPECT_EQ(speaker.lips->audioSource()->spatialBlend, 0.0f);
    // Another Play during the line would be refused as already talking, and the missing file would
    // never be tried.
    speaker.lips->Stop();

    LogCapture log;
    speaker.lips->Play("file://" + (dir.path() / "missing.wav").string());
    EXPECT_TRUE(runUntilDone(
        speaker.world, [&] { return log.contains("missing.wav"); }, 10));
    EXPECT_FALSE(speaker.lips->isTalking());
    // A path without the file scheme is looked up in the resources, and its error is there without
    // waiting a frame.
    speaker.lips->Play("Sound/NoSuchLine");
    EXPECT_TRUE(log.contains("No such file: Sound/NoSuchLine"));
}

// Silence, non-numbers, overflowing samples and settings that divide by zero never put a
// non-number into a target, a morph or a blend-shape weight.
TEST(LipSync, NoFrameOrSettingMakesAWeightANonNumber) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        std::string what;
        std::function<void(app::PomuchanLipSync&)> settings;
    };
    // Each entry spoils one setting or a pair that could cancel out, such as a zero scale together
    // with a threshold that lets silence through. The defaults entry holds an empty function and
    // tests the samples alone.
    const std::vector<Case> cases{
        {"defaults", {}},
        {"loudness scale 0", [](auto& l) { l.normalizedVolume = 0; }},
        {"negative threshold, scale 0",
         [](auto& l) {
             l.normalizedVolume = 0;
             l.minVolume = -1;
         }},
        {"no morph speed", [](auto& l) { l.morphSpeed = 0; }},
        {"cap not a number", [&](auto& l) { l.maxMorphWeight = nan; }},
        {"damping not a number", [&](auto& l) { l.morphDampingRate = nan; }},
        {"centres not numbers", [&](auto& l) { l.aCenterF1 = l.iCenterF2 = nan; }},
        {"order 0", [](auto& l) { l.lpcOrder = 0; }},
    };
    std::vector<float> samples(12 * kFilterBlockFrames, 0.0f);
    for (int i = 0; i < 12 * kFilterBlockFrames; ++i) {
        // The twelve blocks run through six kinds of signal twice, so each bad block is also
        // followed by others that must come out finite.
        const int block = i / kFilterBlockFrames;
        const auto at = static_cast<std::size_t>(i);
        switch (block % 6) {
            case 0:
                samples[at] = 0;
                break;
            case 1:
                samples[at] = 0.5f;
                break;
            case 2:
                // One non-number in every 50 samples is enough to spoil any sum over the frame,
                // though the sound around it is ordinary.
                samples[at] = i % 50 == 0 ? nan : 0.3f * std::sin(0.05f * i);
                break;
            case 3:
                // The values themselves fit in a float, but their squares do not, so an energy
                // summed in floats overflows.
                samples[at] = i % 2 == 0 ? 3e38f : -3e38f;
                break;
            case 4:
                samples[at] = i % 97 == 0 ? inf : 0.2f * std::sin(0.2f * i);
                break;
            default:
                // Not zero, yet so small that its square underflows to zero in a float, so a test
                // for silent samples alone would not catch it.
                samples[at] = 1e-40f;
                break;
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Speaker speaker(c.settings);
        speaker.mouth->setEnabled(true);
        std::vector<Heard> heard;
        listen(*speaker.lips, heard);
        speaker.lips->Play(clipOf(samples));
        for (int frame = 0; frame < 80; ++frame) {
            speaker.world.runFrames(1);
            // The check runs after every frame, not only at the end, because a bad value could be
            // overwritten by a later estimate.
            for (const auto& helper : speaker.lips->morphHelpers()) {
                ASSERT_TRUE(std::isfinite(helper->morphWeight)) << "frame " << frame;
                ASSERT_TRUE(std::isfinite(helper->currentWeight())) << "frame " << frame;
            }
            for (float w : speaker.face->blendShapeWeights()) {
                ASSERT_TRUE(std::isfinite(w)) << "frame " << frame;
            }
        }
        // Without any report, the loop over the loudness values would pass without checking
        // anything.
        ASSERT_FALSE(heard.empty());
        for (const Heard& h : heard) {
            EXPECT_TRUE(std::isfinite(h.volume));
        }
    }
}

}  // namespace
}  // namespace pel::testing
