#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/core/result.h"
#include "engine/math/math.h"
#include "tools/figures/content.h"

namespace pel::figures {

// The rate of the sample voice clips: the rate the lip sync's default frame and order suit.
inline constexpr int kVoiceRate = 44100;

// An espeak-ng voice ("ja" with a variant) and how it speaks.
struct SpeakingVoice {
    std::string voice = "ja+f2";
    int pitch = 50;   // 0..99
    int speed = 150;  // words per minute
};

// Speaks kana text with espeak-ng (run without a shell; the text is one argument) into mono
// samples at kVoiceRate: espeak's 22.05 kHz doubled by a windowed-sinc interpolator. The same
// text and voice give the same samples on every run.
Result<std::vector<float>> speak(const std::string& text, const SpeakingVoice& voice);

// One voice set of a figure: its message lines, each spoken into one clip.
struct VoiceSetRecipe {
    std::string name;
    int groupId = 0;         // the voice group an account must own when permissionType is 0
    int permissionType = 1;  // 0 owned, 2 hidden, otherwise free
    std::vector<std::string> lines;
};

// A figure's voice: who speaks, the lip sync's settings that fit that speaker, and the sets of
// one facial type.
struct FigureVoiceRecipe {
    std::string name;  // prefix of the asset names, e.g. "Voice01"
    SpeakingVoice voice;
    // Mean LPC formants (F1, F2 in Hz) of the speaker's sustained あ い う え お, as the lip
    // sync's calibration measures them on these clips; a test keeps them in step.
    std::array<Vec2, 5> centres{};
    // The mean loudness (mean square) of the speaker's voiced frames: a mouth opens to 1 there.
    double normalizedVolume = 1e-4;
    std::vector<VoiceSetRecipe> sets;
};

// The assets of a voice set: its message text VOICE_SET and its clips VOICE_SET_01, ... in line
// order (line counts from 0).
std::string voiceTextName(const FigureVoiceRecipe& recipe, const VoiceSetRecipe& set);
std::string voiceClipName(const FigureVoiceRecipe& recipe, const VoiceSetRecipe& set,
                          std::size_t line);

// The sustained vowel lines a speaker's centres are measured on, あ to お.
const std::array<std::string, 5>& sustainedVowelLines();

// What a figure's voice adds to its bundle: every line of the recipe's sets spoken into a clip
// (Ogg Vorbis, mono 44.1 kHz) and each set's message text, one line per clip in the same
// order. A line holding a comma or a line break is refused, since the message text splits
// there.
Result<std::vector<BundleFile>> buildVoiceFiles(const FigureVoiceRecipe& recipe);

// Mono Ogg Vorbis at `rate` with a fixed stream serial number, so the same samples give the
// same bytes on every run. `quality` is libvorbis' VBR quality, -0.1..1.
Result<std::vector<std::uint8_t>> encodeVorbis(std::span<const float> samples, int rate,
                                               float quality);

}  // namespace pel::figures
