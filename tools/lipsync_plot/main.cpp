// pelmoras-lipsync-plot: the picture of one voice line for the docs. The line is spoken as the
// sample content speaks it, played through a figure's lip-sync player on the simulated clock,
// and drawn as its waveform with the five mouth weights (あ い う え お) over time under it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "app/voice/pomuchan_lip_sync.h"
#include "app/voice/pomuchan_mouse_morph.h"
#include "app/voice/register.h"
#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_system.h"
#include "engine/core/log.h"
#include "engine/core/object.h"
#include "engine/core/world.h"
#include "tools/figures/content.h"
#include "tools/figures/voice.h"
#include "tools/plot/plot.h"

namespace {

using namespace pel;
using namespace pel::plot;

constexpr float kFrameStep = 1.0f / 60;
constexpr Rgba8 kWave{70, 96, 140, 255};
constexpr Rgba8 kVowelColours[5] = {{214, 84, 76, 255},
                                    {226, 160, 50, 255},
                                    {84, 160, 90, 255},
                                    {60, 140, 190, 255},
                                    {150, 96, 186, 255}};
const char* const kVowels[5] = {"あ", "い", "う", "え", "お"};

// The mouth weights of every frame while the line plays, and when each frame ran.
struct Track {
    std::vector<double> times;
    std::vector<std::array<float, 5>> weights;
};

// Plays the samples through a lip-sync player set up as the figure's voice manager is, one
// simulated frame at a time, until the mouth has closed after the line.
Result<Track> playLine(const figures::FigureVoiceRecipe& recipe, std::vector<float> samples) {
    app::registerVoiceComponents();
    World world;
    world.service<AudioSystem>().useOfflineMixer();
    Object* speaker = world.createObject("VoiceManager00");
    speaker->setActive(false);
    speaker->addComponent<app::PomuchanMouseMorph>();
    auto* lips = speaker->addComponent<app::PomuchanLipSync>();
    float* centres[5][2] = {{&lips->aCenterF1, &lips->aCenterF2},
                            {&lips->iCenterF1, &lips->iCenterF2},
                            {&lips->uCenterF1, &lips->uCenterF2},
                            {&lips->eCenterF1, &lips->eCenterF2},
                            {&lips->oCenterF1, &lips->oCenterF2}};
    for (int v = 0; v < 5; ++v) {
        *centres[v][0] = recipe.centres[static_cast<std::size_t>(v)].x;
        *centres[v][1] = recipe.centres[static_cast<std::size_t>(v)].y;
    }
    lips->normalizedVolume = static_cast<float>(recipe.normalizedVolume);
    lips->is3dSound = false;
    speaker->setActive(true);
    world.runFrame(kFrameStep);

    auto clip = AudioClip::fromSamples("line", figures::kVoiceRate, 1, std::move(samples));
    if (!clip) {
        return clip.error();
    }
    const double length = (*clip)->length();
    const double start = world.time().time;
    lips->Play(*clip);
    if (!lips->isTalking()) {
        return Error{"the lip-sync player refused the line"};
    }
    Track track;
    const auto& helpers = lips->morphHelpers();
    if (helpers.size() != 5) {
        return Error{"the lip-sync player has no five mouth morphs"};
    }
    while (world.time().time - start < length + 0.6) {
        world.runFrame(kFrameStep);
        std::array<float, 5> weights{};
        for (std::size_t v = 0; v < 5; ++v) {
            weights[v] = helpers[v] ? helpers[v]->currentWeight() : 0.0f;
        }
        track.times.push_back(world.time().time - start);
        track.weights.push_back(weights);
    }
    return track;
}

std::string seconds(double value) {
    char text[16];
    std::snprintf(text, sizeof text, "%.1f s", value);
    return text;
}

struct Frame {
    int left, right, top, bottom;
    double duration;
    float xOf(double time) const {
        return static_cast<float>(left + (right - left) * time / duration);
    }
};

void drawTimeAxis(Image& image, const Writer& writer, const Frame& frame) {
    for (double t = 0; t <= frame.duration + 1e-9; t += 0.5) {
        const int x = static_cast<int>(std::lround(frame.xOf(t)));
        fillRect(image, x, frame.top, x + 1, frame.bottom, kFaint);
        writer.write(image, seconds(t), static_cast<float>(x),
                     static_cast<float>(frame.bottom + 18), 12, kInk, 0.5f);
    }
}

// The samples as one min-max bar per pixel column.
void drawWave(Image& image, const Frame& frame, std::span<const float> samples, int rate) {
    const int middle = (frame.top + frame.bottom) / 2;
    const float half = static_cast<float>(frame.bottom - frame.top) * 0.5f - 2;
    float peak = 1e-6f;
    for (float s : samples) {
        peak = std::max(peak, std::abs(s));
    }
    for (int x = frame.left; x < frame.right; ++x) {
        const double from = (x - frame.left) * frame.duration / (frame.right - frame.left);
        const double to = (x + 1 - frame.left) * frame.duration / (frame.right - frame.left);
        const auto first =
            static_cast<std::size_t>(std::clamp<double>(from * rate, 0, samples.size()));
        const auto last =
            static_cast<std::size_t>(std::clamp<double>(to * rate, 0, samples.size()));
        if (first >= last) {
            continue;
        }
        const auto [low, high] = std::minmax_element(samples.begin() + static_cast<long>(first),
                                                     samples.begin() + static_cast<long>(last));
        const int y0 = middle - static_cast<int>(std::lround(*high / peak * half));
        const int y1 = middle - static_cast<int>(std::lround(*low / peak * half));
        fillRect(image, x, y0, x + 1, std::max(y1, y0 + 1), kWave);
    }
}

// One vowel's weight over time, the area under it tinted; the strip's height is weight 1.2.
void drawStrip(Image& image, const Writer& writer, const Frame& frame, const Track& track,
               int vowel) {
    constexpr float kTop = 1.2f;
    const Rgba8 colour = kVowelColours[vowel];
    const float height = static_cast<float>(frame.bottom - frame.top);
    std::vector<Vec2> points;
    for (std::size_t i = 0; i < track.times.size(); ++i) {
        const float weight =
            std::clamp(track.weights[i][static_cast<std::size_t>(vowel)], 0.0f, kTop);
        points.push_back({frame.xOf(track.times[i]), frame.bottom - weight / kTop * height});
    }
    // The area under the curve, column by column between the frames' points.
    std::size_t next = 0;
    for (int x = frame.left; x < frame.right && !points.empty(); ++x) {
        const float px = static_cast<float>(x) + 0.5f;
        while (next + 1 < points.size() && points[next + 1].x < px) {
            ++next;
        }
        const Vec2 a = points[next];
        const Vec2 b = next + 1 < points.size() ? points[next + 1] : a;
        const float t = b.x > a.x ? std::clamp((px - a.x) / (b.x - a.x), 0.0f, 1.0f) : 0.0f;
        const int y = static_cast<int>(std::lround(a.y + (b.y - a.y) * t));
        fillRect(image, x, y, x + 1, frame.bottom, {colour.r, colour.g, colour.b, 60});
    }
    const int oneY = static_cast<int>(std::lround(frame.bottom - 1 / kTop * height));
    dashedLine(image, frame.left, frame.right, oneY, kFaint);
    polyline(image, points, colour, 2);
    fillRect(image, frame.left, frame.bottom, frame.right, frame.bottom + 1, kInk);
    writer.write(image, kVowels[vowel], static_cast<float>(frame.left - 14),
                 static_cast<float>(frame.bottom - 10), 22, colour, 1);
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Draws one sample voice line's waveform and the mouth weights its lip sync gives",
                 "pelmoras-lipsync-plot"};
    std::string out;
    std::size_t figure = 0;
    std::size_t line = 2;  // "わあ、すてきなおへやだね。" has all five vowels
    app.add_option("--out", out, "the picture to write (PNG)")->required();
    app.add_option("--figure", figure, "which sample figure speaks (0, 1, 2)");
    app.add_option("--line", line, "the line of its free set");
    CLI11_PARSE(app, argc, argv);
    log::setConsoleLevel(log::Level::Error);

    const std::vector<figures::FigureVoiceRecipe> voices = figures::figureVoices();
    if (figure >= voices.size() || voices[figure].sets.empty() ||
        line >= voices[figure].sets.front().lines.size()) {
        log::error("pelmoras-lipsync-plot: no such figure or line");
        return 1;
    }
    const figures::FigureVoiceRecipe& recipe = voices[figure];
    const std::string& text = recipe.sets.front().lines[line];
    auto samples = figures::speak(text, recipe.voice);
    if (!samples) {
        log::error("pelmoras-lipsync-plot: {}", samples.error().message);
        return 1;
    }
    auto track = playLine(recipe, *samples);
    auto writer = Writer::withSystemFont();
    if (!track || !writer) {
        log::error("pelmoras-lipsync-plot: {}",
                   !track ? track.error().message : writer.error().message);
        return 1;
    }

    constexpr int kWidth = 1200;
    constexpr int kLeft = 70;
    constexpr int kRight = kWidth - 30;
    constexpr int kWaveTop = 70;
    constexpr int kWaveHeight = 150;
    constexpr int kStripHeight = 64;
    constexpr int kStripGap = 14;
    const double duration = track->times.back();
    const int stripsTop = kWaveTop + kWaveHeight + 40;
    const int height = stripsTop + 5 * (kStripHeight + kStripGap) + 40;
    Image sheet = Image::filled(kWidth, height, kPaper);
    writer->write(sheet, recipe.name + " 「" + text + "」", 20, 42, 24, kInk);

    const Frame wave{kLeft, kRight, kWaveTop, kWaveTop + kWaveHeight, duration};
    drawTimeAxis(sheet, *writer, {kLeft, kRight, kWaveTop, height - 40, duration});
    drawWave(sheet, wave, *samples, figures::kVoiceRate);
    writer->write(sheet, "waveform", static_cast<float>(kRight), static_cast<float>(kWaveTop + 14),
                  13, kInk, 1);
    writer->write(sheet, "mouth weight (dashed: 1)", static_cast<float>(kRight),
                  static_cast<float>(stripsTop - 12), 13, kInk, 1);
    for (int v = 0; v < 5; ++v) {
        const int top = stripsTop + v * (kStripHeight + kStripGap);
        drawStrip(sheet, *writer, {kLeft, kRight, top, top + kStripHeight, duration}, *track, v);
    }
    if (auto written = render::writePng(out, sheet, render::PngFormat::Rgb); !written) {
        log::error("pelmoras-lipsync-plot: {}", written.error().message);
        return 1;
    }
    return 0;
}
