/*
 * Turns lines of text into spoken mono Ogg Vorbis clips, and gathers them with a text file per set
 * for a bundle. For each line buildVoiceFiles calls speak, which has espeak-ng write a WAV into a
 * scratch folder, loads it and raises it to kVoiceRate; encodeVorbis then compresses the samples
 * in memory. The calls share no state, as each line has its own folder and each clip its own
 * encoder. Errors travel up as Result values, gaining the line's text and the set's name on the
 * way, and the first one ends the build.
 */
#include "tools/figures/voice.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numbers>

#include <fmt/format.h>

#include "engine/audio/audio_clip.h"

// Handed to posix_spawnp so that the child runs with this process's environment.
extern char** environ;

namespace pel::figures {

namespace {

// A folder of its own under the system's temporary folder, removed with this object.
class ScratchFolder {
public:
    // mkdtemp replaces the X's in the string itself, so the pattern holds the real path
    // afterwards. If it fails, mPath stays empty, which is how speak notices and why the
    // destructor then removes nothing.
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "pelmoras-voice-XXXXXX");
        if (::mkdtemp(pattern.data()) != nullptr) {
            mPath = pattern;
        }
    }
    ~ScratchFolder() {
        if (!mPath.empty()) {
            // The error_code overload reports failure without throwing, which matters in a
            // destructor; a folder that can't be removed is simply left behind.
            std::error_code ignored;
            std::filesystem::remove_all(mPath, ignored);
        }
    }
    // A copy would remove the same folder a second time, perhaps while the other object still uses
    // it.
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& path() const { return mPath; }

private:
    std::filesystem::path mPath;
};

// Runs espeak-ng with these arguments, its output to /dev/null; the exit status.
Result<void> runEspeak(std::vector<std::string> arguments) {
    // argv points into the strings of `arguments`, which is taken by value so that they are
    // writable and live until the child has started. The first one is also the program's name,
    // looked up on the PATH, so the list must not be empty.
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns its error number instead of setting errno, hence strerror(spawned) here
    // but strerror(errno) after waitpid.
    if (spawned != 0) {
        return Error{std::string("cannot start espeak-ng (run scripts/setup): ") +
                     std::strerror(spawned)};
    }
    int status = 0;
    // A signal can interrupt the wait, which is no failure of the child, so EINTR just waits
    // again.
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return Error{std::string("espeak-ng: ") + std::strerror(errno)};
        }
    }
    // A child ended by a signal has no exit code, so WIFEXITED is asked before WEXITSTATUS.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return Error{"espeak-ng failed with status " + std::to_string(status)};
    }
    return {};
}

// Blackman-windowed sinc through 32 neighbours, cut a little below the input's Nyquist.
std::vector<float> upsample(std::span<const float> in, int factor) {
    if (factor == 1) {
        return {in.begin(), in.end()};
    }
    constexpr int kReach = 16;
    constexpr double kCutoff = 0.92;
    const auto n = static_cast<std::ptrdiff_t>(in.size());
    std::vector<float> out(in.size() * static_cast<std::size_t>(factor));
    std::vector<double> taps(2 * kReach);
    // The output falls into `factor` phases between input samples, and the taps depend on the
    // phase alone, so they are worked out once per phase and used for the whole input. With factor
    // 2, phase 1 lies half way: its taps stand at t = -15.5 to 15.5, and it fills the odd output
    // samples.
    for (int phase = 0; phase < factor; ++phase) {
        const double offset = static_cast<double>(phase) / factor;
        for (int k = -kReach + 1; k <= kReach; ++k) {
            const double t = k - offset;
            const double x = std::numbers::pi * kCutoff * t;
            // In phase 0 the middle tap has x = 0, where sin(x)/x would be 0/0; its limit is 1.
            const double sinc = x == 0 ? 1.0 : std::sin(x) / x;
            const double w = 0.42 + 0.5 * std::cos(std::numbers::pi * t / kReach) +
                             0.08 * std::cos(2 * std::numbers::pi * t / kReach);
            // Scaling by the cutoff keeps the taps' sum near 1, so the loudness stays as it was.
            // The index shifts k from -15..16 to 0..31.
            taps[static_cast<std::size_t>(k + kReach - 1)] = kCutoff * sinc * w;
        }
        for (std::ptrdiff_t i = 0; i < n; ++i) {
            double sum = 0;
            for (int k = -kReach + 1; k <= kReach; ++k) {
                const std::ptrdiff_t at = i + k;
                // Neighbours beyond either end count as silence. The index is signed because i + k
                // goes below zero near the start, down to -15 for the first sample.
                if (at >= 0 && at < n) {
                    sum += taps[static_cast<std::size_t>(k + kReach - 1)] *
                           in[static_cast<std::size_t>(at)];
                }
            }
            out[static_cast<std::size_t>(i * factor + phase)] = static_cast<float>(sum);
        }
    }
    return out;
}

// libvorbis and libogg state, cleared in reverse order of making.
struct VorbisEncoder {
    vorbis_info info{};
    vorbis_comment comment{};
    vorbis_dsp_state dsp{};
    vorbis_block block{};
    ogg_stream_state stream{};
    // Tells the destructor whether dsp, block and stream were set up. The info and comment are
    // ready from the constructor on and are cleared in any case.
    bool started = false;

    VorbisEncoder() {
        vorbis_info_init(&info);
        vorbis_comment_init(&comment);
    }
    ~VorbisEncoder() {
        if (started) {
            ogg_stream_clear(&stream);
            vorbis_block_clear(&block);
            vorbis_dsp_clear(&dsp);
        }
        vorbis_comment_clear(&comment);
        vorbis_info_clear(&info);
    }
    // libvorbis keeps pointers between these structures (the dsp state to the info, the block to
    // the dsp state), so a copy would point into the old object.
    VorbisEncoder(const VorbisEncoder&) = delete;
    VorbisEncoder& operator=(const VorbisEncoder&) = delete;
};

// The page only points into the stream's own buffers, which later calls on the stream reuse, so
// its bytes are copied out at once.
void appendPage(std::vector<std::uint8_t>& out, const ogg_page& page) {
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

}  // namespace

Result<std::vector<float>> speak(const std::string& text, const SpeakingVoice& voice) {
    ScratchFolder scratch;
    if (scratch.path().empty()) {
        return Error{std::string("cannot make a temporary folder: ") + std::strerror(errno)};
    }
    const std::filesystem::path wav = scratch.path() / "line.wav";
    // The "--" ends the options, so a line that begins with a dash is spoken and not read as one.
    if (auto ran = runEspeak({"espeak-ng", "-v", voice.voice, "-p", std::to_string(voice.pitch),
                              "-s", std::to_string(voice.speed), "-w", wav.string(), "--", text});
        !ran) {
        return Error{"\"" + text + "\": " + ran.error().message};
    }
    auto clip = AudioClip::loadFile(wav);
    if (!clip) {
        return Error{"\"" + text + "\": " + clip.error().message};
    }
    const AudioClip& spoken = **clip;
    // Only a whole factor can be upsampled. At a kVoiceRate of 44100, for instance, 22050 Hz would
    // give factor 2 and 16000 Hz would be refused. The test for a rate of zero or less must come
    // before the remainder, which would divide by it.
    if (spoken.channels() != 1 || spoken.sampleRate() <= 0 ||
        kVoiceRate % spoken.sampleRate() != 0) {
        return Error{"\"" + text + "\": espeak-ng spoke " + std::to_string(spoken.channels()) +
                     " channels at " + std::to_string(spoken.sampleRate()) + " Hz"};
    }
    return upsample(spoken.samples(), kVoiceRate / spoken.sampleRate());
}

// The list is built on the first call and lives until the program ends, so the reference may be
// kept.
const std::array<std::string, 5>& sustainedVowelLines() {
    static const std::array<std::string, 5> lines{"ああああああ", "いいいいいい", "うううううう",
                                                  "ええええええ", "おおおおおお"};
    return lines;
}

std::string voiceTextName(const FigureVoiceRecipe& recipe, const VoiceSetRecipe& set) {
    return recipe.name + "_" + set.name;
}

std::string voiceClipName(const FigureVoiceRecipe& recipe, const VoiceSetRecipe& set,
                          std::size_t line) {
    return fmt::format("{}_{:02}", voiceTextName(recipe, set), line + 1);
}

Result<std::vector<BundleFile>> buildVoiceFiles(const FigureVoiceRecipe& recipe) {
    // Speech needs little: about 9 KB per second.
    constexpr float kQuality = 0.2f;
    std::vector<BundleFile> out;
    for (const VoiceSetRecipe& set : recipe.sets) {
        const std::string textName = voiceTextName(recipe, set);
        std::string text;
        for (std::size_t i = 0; i < set.lines.size(); ++i) {
            const std::string& line = set.lines[i];
            // The lines are joined with line breaks below, so a break within one would put the
            // later lines out of step with their clips. Only the ASCII comma is refused; the
            // Japanese "、" passes.
            if (line.empty() || line.find_first_of(",\r\n") != std::string::npos) {
                return Error{textName + " line " + std::to_string(i + 1) +
                             ": a message line is one line without commas"};
            }
            auto samples = speak(line, recipe.voice);
            if (!samples) {
                return Error{textName + ": " + samples.error().message};
            }
            auto ogg = encodeVorbis(*samples, kVoiceRate, kQuality);
            if (!ogg) {
                return Error{textName + ": " + ogg.error().message};
            }
            const std::string clip = voiceClipName(recipe, set, i);
            out.push_back({clip, "audio", clip + ".ogg", std::move(ogg.value())});
            text += (i == 0 ? "" : "\n") + line;
        }
        // The text follows its set's clips and has no line break at the end. A set without lines
        // still gets its file, an empty one.
        out.push_back({textName, "text", textName + ".txt",
                       std::vector<std::uint8_t>(text.begin(), text.end())});
    }
    return out;
}

Result<std::vector<std::uint8_t>> encodeVorbis(std::span<const float> samples, int rate,
                                               float quality) {
    // Any fixed number: libsndfile would pick a random one, and the bytes would differ.
    constexpr int kStreamSerial = 0x50454c56;
    VorbisEncoder encoder;
    // On failure this returns before `started` is set, so the destructor leaves the parts not yet
    // made alone.
    if (vorbis_encode_init_vbr(&encoder.info, 1, rate, quality) != 0) {
        return Error{"libvorbis refuses mono at " + std::to_string(rate) + " Hz, quality " +
                     std::to_string(quality)};
    }
    vorbis_analysis_init(&encoder.dsp, &encoder.info);
    vorbis_block_init(&encoder.dsp, &encoder.block);
    ogg_stream_init(&encoder.stream, kStreamSerial);
    encoder.started = true;

    std::vector<std::uint8_t> out;
    ogg_packet identification, comments, codebooks;
    vorbis_analysis_headerout(&encoder.dsp, &encoder.comment, &identification, &comments,
                              &codebooks);
    ogg_stream_packetin(&encoder.stream, &identification);
    ogg_stream_packetin(&encoder.stream, &comments);
    ogg_stream_packetin(&encoder.stream, &codebooks);
    ogg_page page;
    // Flushing forces the headers out even though their page isn't full, because in an Ogg Vorbis
    // stream the audio must begin on a fresh page.
    while (ogg_stream_flush(&encoder.stream, &page) != 0) {
        appendPage(out, page);
    }
    // Moves all that the encoder can finish so far into `out`: blocks become packets and packets
    // become pages. Only full pages are taken here; the remainder waits in the stream for the next
    // call or the last flush.
    const auto drain = [&] {
        ogg_packet packet;
        while (vorbis_analysis_blockout(&encoder.dsp, &encoder.block) == 1) {
            vorbis_analysis(&encoder.block, nullptr);
            vorbis_bitrate_addblock(&encoder.block);
            while (vorbis_bitrate_flushpacket(&encoder.dsp, &packet) != 0) {
                ogg_stream_packetin(&encoder.stream, &packet);
                while (ogg_stream_pageout(&encoder.stream, &page) != 0) {
                    appendPage(out, page);
                }
            }
        }
    };
    constexpr std::size_t kChunk = 4096;
    for (std::size_t at = 0; at < samples.size(); at += kChunk) {
        // The last chunk may be shorter: 10000 samples go in as 4096, 4096 and 1808. The count
        // reported as written must be the number copied into the buffer.
        const std::size_t count = std::min(kChunk, samples.size() - at);
        float** buffer = vorbis_analysis_buffer(&encoder.dsp, static_cast<int>(count));
        std::memcpy(buffer[0], samples.data() + at, count * sizeof(float));
        vorbis_analysis_wrote(&encoder.dsp, static_cast<int>(count));
        drain();
    }
    // Writing zero samples marks the end of the input, which lets the encoder release its last
    // blocks and mark the final packet. It must come after all samples; an empty input goes
    // straight here.
    vorbis_analysis_wrote(&encoder.dsp, 0);
    drain();
    while (ogg_stream_flush(&encoder.stream, &page) != 0) {
        appendPage(out, page);
    }
    return out;
}

}  // namespace pel::figures
