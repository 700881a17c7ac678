#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/result.h"
#include "engine/tasks/task.h"

namespace pel {

// Decoded sound: interleaved float samples in -1..1. Immutable once made, so the audio thread
// can read it while the main thread drops the clip that held it.
struct ClipData {
    int sampleRate = 0;
    int channels = 0;
    std::int64_t frames = 0;
    std::vector<float> samples;  // frames * channels, interleaved
};

enum class ClipLoadState { Loading, Ready, Failed };

// Limits that keep a bad file from asking for absurd memory.
inline constexpr int kMaxClipChannels = 8;
inline constexpr int kMaxClipSampleRate = 384000;
inline constexpr std::int64_t kMaxClipSamples = std::int64_t{1} << 27;

// An audio clip as components hold it. Main thread only; the mixer gets the immutable data.
// A clip made by loadFileAsync reads as Loading until its worker has decoded the file.
class AudioClip : public Awaitable<AudioClip> {
public:
    // WAV, OGG (Vorbis, Opus) or FLAC in memory, e.g. an asset of a bundle.
    static Result<std::shared_ptr<AudioClip>> decode(std::string name,
                                                     std::span<const std::uint8_t> bytes);
    static Result<std::shared_ptr<AudioClip>> loadFile(const std::filesystem::path& path);
    // Samples made in code (tones for tests and tools).
    static Result<std::shared_ptr<AudioClip>> fromSamples(std::string name, int sampleRate,
                                                          int channels, std::vector<float> samples);
    // "file://" + an absolute path with %XX escapes, decoded on a worker thread. The clip comes
    // back at once; a routine waits with `co_await *clip;`.
    static std::shared_ptr<AudioClip> loadFileAsync(std::string_view url);
    // The file path a "file://" address names; an error for other schemes or hosts.
    static Result<std::filesystem::path> filePathOfUrl(std::string_view url);

    // Ready with the data, or Failed when there is none.
    AudioClip(std::string name, std::shared_ptr<const ClipData> data);

    const std::string& name() const { return mName; }
    ClipLoadState loadState() const;
    bool isReady() const { return loadState() == ClipLoadState::Ready; }
    bool isDone() const { return loadState() != ClipLoadState::Loading; }
    bool succeeded() const { return isReady(); }
    // Why the load failed; empty otherwise.
    const std::string& error() const { return mError; }

    // All zero until the clip is ready.
    int sampleRate() const;
    int channels() const;
    std::int64_t frames() const;
    double length() const;
    std::span<const float> samples() const;
    // Null until ready.
    std::shared_ptr<const ClipData> data() const;

private:
    // Loading, until mLoad ends.
    explicit AudioClip(std::string name);

    std::string mName;
    mutable std::shared_ptr<const ClipData> mData;
    mutable std::string mError;
    mutable ClipLoadState mState = ClipLoadState::Loading;
    mutable std::optional<Task<Result<ClipData>>> mLoad;
};
static_assert(Request<AudioClip>);

// Interleaved samples in -1..1 as a 16-bit PCM WAV file in memory; samples beyond the range
// are clipped.
Result<std::vector<std::uint8_t>> encodeWav(std::span<const float> samples, int sampleRate,
                                            int channels);

}  // namespace pel
