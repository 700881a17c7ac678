#include "engine/audio/audio_clip.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace pel {

namespace {

// Reads from a byte span for libsndfile's virtual I/O.
struct MemoryReader {
    std::span<const std::uint8_t> bytes;
    sf_count_t position = 0;
};

sf_count_t memoryLength(void* user) {
    return static_cast<sf_count_t>(static_cast<MemoryReader*>(user)->bytes.size());
}

sf_count_t memorySeek(sf_count_t offset, int whence, void* user) {
    auto* reader = static_cast<MemoryReader*>(user);
    sf_count_t size = static_cast<sf_count_t>(reader->bytes.size());
    sf_count_t base = whence == SEEK_CUR ? reader->position : whence == SEEK_END ? size : 0;
    sf_count_t target = base + offset;
    if (target < 0 || target > size) {
        return -1;
    }
    reader->position = target;
    return target;
}

sf_count_t memoryRead(void* out, sf_count_t count, void* user) {
    auto* reader = static_cast<MemoryReader*>(user);
    sf_count_t left = static_cast<sf_count_t>(reader->bytes.size()) - reader->position;
    sf_count_t n = std::clamp<sf_count_t>(count, 0, left);
    if (n > 0) {
        // An empty clip has no data pointer at all.
        std::memcpy(out, reader->bytes.data() + reader->position, static_cast<std::size_t>(n));
        reader->position += n;
    }
    return n;
}

sf_count_t memoryWrite(const void*, sf_count_t, void*) {
    return 0;
}

sf_count_t memoryTell(void* user) {
    return static_cast<MemoryReader*>(user)->position;
}

// A growing byte buffer for libsndfile's virtual I/O, which seeks back to finish headers.
struct MemoryWriter {
    std::vector<std::uint8_t> bytes;
    sf_count_t position = 0;
};

sf_count_t writerLength(void* user) {
    return static_cast<sf_count_t>(static_cast<MemoryWriter*>(user)->bytes.size());
}

sf_count_t writerSeek(sf_count_t offset, int whence, void* user) {
    auto* writer = static_cast<MemoryWriter*>(user);
    const auto size = static_cast<sf_count_t>(writer->bytes.size());
    const sf_count_t base = whence == SEEK_CUR ? writer->position : whence == SEEK_END ? size : 0;
    if (base + offset < 0) {
        return -1;
    }
    writer->position = base + offset;
    return writer->position;
}

sf_count_t writerRead(void* out, sf_count_t count, void* user) {
    auto* writer = static_cast<MemoryWriter*>(user);
    const sf_count_t left = static_cast<sf_count_t>(writer->bytes.size()) - writer->position;
    const sf_count_t n = std::clamp<sf_count_t>(count, 0, left);
    if (n > 0) {
        std::memcpy(out, writer->bytes.data() + writer->position, static_cast<std::size_t>(n));
        writer->position += n;
    }
    return n;
}

sf_count_t writerWrite(const void* data, sf_count_t count, void* user) {
    auto* writer = static_cast<MemoryWriter*>(user);
    const auto end = static_cast<std::size_t>(writer->position + count);
    if (end > writer->bytes.size()) {
        writer->bytes.resize(end);
    }
    std::memcpy(writer->bytes.data() + writer->position, data, static_cast<std::size_t>(count));
    writer->position += count;
    return count;
}

sf_count_t writerTell(void* user) {
    return static_cast<MemoryWriter*>(user)->position;
}

Result<void> checkLayout(int sampleRate, int channels) {
    if (channels < 1 || channels > kMaxClipChannels) {
        return Error{"unsupported channel count " + std::to_string(channels)};
    }
    if (sampleRate < 1 || sampleRate > kMaxClipSampleRate) {
        return Error{"unsupported sample rate " + std::to_string(sampleRate)};
    }
    return {};
}

// Reads until the end instead of trusting the header's frame count, which some streams lack.
Result<ClipData> readAll(SNDFILE* file, const SF_INFO& info) {
    if (auto layout = checkLayout(info.samplerate, info.channels); !layout) {
        return layout.error();
    }
    ClipData data;
    data.sampleRate = info.samplerate;
    data.channels = info.channels;
    if (info.frames > 0 && info.frames * info.channels <= kMaxClipSamples) {
        data.samples.reserve(static_cast<std::size_t>(info.frames * info.channels));
    }
    constexpr sf_count_t kChunkFrames = 4096;
    std::vector<float> chunk(static_cast<std::size_t>(kChunkFrames * info.channels));
    for (;;) {
        sf_count_t got = sf_readf_float(file, chunk.data(), kChunkFrames);
        if (got <= 0) {
            break;
        }
        std::size_t count = static_cast<std::size_t>(got * info.channels);
        if (data.samples.size() + count > static_cast<std::size_t>(kMaxClipSamples)) {
            return Error{"longer than the clip limit"};
        }
        data.samples.insert(data.samples.end(), chunk.begin(),
                            chunk.begin() + static_cast<std::ptrdiff_t>(count));
    }
    if (sf_error(file) != SF_ERR_NO_ERROR) {
        return Error{sf_strerror(file)};
    }
    data.frames = static_cast<std::int64_t>(data.samples.size()) / info.channels;
    return data;
}

Result<ClipData> decodeMemory(std::span<const std::uint8_t> bytes) {
    MemoryReader reader{bytes};
    SF_VIRTUAL_IO io{memoryLength, memorySeek, memoryRead, memoryWrite, memoryTell};
    SF_INFO info{};
    SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, &reader);
    if (file == nullptr) {
        return Error{sf_strerror(nullptr)};
    }
    Result<ClipData> data = readAll(file, info);
    sf_close(file);
    return data;
}

Result<ClipData> decodeFile(const std::filesystem::path& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        return Error{sf_strerror(nullptr)};
    }
    Result<ClipData> data = readAll(file, info);
    sf_close(file);
    return data;
}

std::shared_ptr<AudioClip> madeFrom(std::string name, Result<ClipData> data) {
    return std::make_shared<AudioClip>(std::move(name),
                                       std::make_shared<const ClipData>(std::move(*data)));
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

Result<std::shared_ptr<AudioClip>> AudioClip::decode(std::string name,
                                                     std::span<const std::uint8_t> bytes) {
    Result<ClipData> data = decodeMemory(bytes);
    if (!data) {
        return Error{"cannot decode audio \"" + name + "\": " + data.error().message};
    }
    return madeFrom(std::move(name), std::move(data));
}

Result<std::shared_ptr<AudioClip>> AudioClip::loadFile(const std::filesystem::path& path) {
    Result<ClipData> data = decodeFile(path);
    if (!data) {
        return Error{"cannot read audio " + path.string() + ": " + data.error().message};
    }
    return madeFrom(path.stem().string(), std::move(data));
}

Result<std::shared_ptr<AudioClip>> AudioClip::fromSamples(std::string name, int sampleRate,
                                                          int channels,
                                                          std::vector<float> samples) {
    if (auto layout = checkLayout(sampleRate, channels); !layout) {
        return layout.error();
    }
    if (samples.size() % static_cast<std::size_t>(channels) != 0) {
        return Error{"sample count is not a multiple of the channel count"};
    }
    ClipData data;
    data.sampleRate = sampleRate;
    data.channels = channels;
    data.frames = static_cast<std::int64_t>(samples.size()) / channels;
    data.samples = std::move(samples);
    return madeFrom(std::move(name), std::move(data));
}

Result<std::filesystem::path> AudioClip::filePathOfUrl(std::string_view url) {
    constexpr std::string_view kScheme = "file://";
    if (url.substr(0, kScheme.size()) != kScheme) {
        return Error{"not a file:// address"};
    }
    std::string_view rest = url.substr(kScheme.size());
    constexpr std::string_view kLocalhost = "localhost";
    if (rest.substr(0, kLocalhost.size()) == kLocalhost) {
        rest.remove_prefix(kLocalhost.size());
    }
    if (rest.empty() || rest.front() != '/') {
        return Error{"a file:// address needs an absolute path on this machine"};
    }
    std::string path;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            path += rest[i];
            continue;
        }
        int high = i + 2 < rest.size() ? hexValue(rest[i + 1]) : -1;
        int low = i + 2 < rest.size() ? hexValue(rest[i + 2]) : -1;
        if (high < 0 || low < 0 || (high == 0 && low == 0)) {
            return Error{"bad escape in a file:// address"};
        }
        path += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return std::filesystem::path(path);
}

std::shared_ptr<AudioClip> AudioClip::loadFileAsync(std::string_view url) {
    std::shared_ptr<AudioClip> clip(new AudioClip(std::string(url)));
    Result<std::filesystem::path> path = filePathOfUrl(url);
    if (!path) {
        clip->mState = ClipLoadState::Failed;
        clip->mError = path.error().message + ": " + std::string(url);
        return clip;
    }
    clip->mName = path->stem().string();
    clip->mLoad.emplace(startTask(
        std::move(*path), [](std::filesystem::path file, const CancelToken&) -> Result<ClipData> {
            Result<ClipData> data = decodeFile(file);
            if (!data) {
                return Error{"cannot read audio " + file.string() + ": " + data.error().message};
            }
            return data;
        }));
    return clip;
}

AudioClip::AudioClip(std::string name) : mName(std::move(name)) {}

AudioClip::AudioClip(std::string name, std::shared_ptr<const ClipData> data)
    : mName(std::move(name)), mData(std::move(data)) {
    mState = mData ? ClipLoadState::Ready : ClipLoadState::Failed;
    if (!mData) {
        mError = "no samples";
    }
}

ClipLoadState AudioClip::loadState() const {
    if (mState == ClipLoadState::Loading && mLoad && mLoad->isDone()) {
        Result<ClipData>* outcome = mLoad->result();
        if (outcome == nullptr) {
            mError = mLoad->error();
            mState = ClipLoadState::Failed;
        } else if (!*outcome) {
            mError = outcome->error().message;
            mState = ClipLoadState::Failed;
        } else {
            mData = std::make_shared<const ClipData>(std::move(outcome->value()));
            mState = ClipLoadState::Ready;
        }
        mLoad.reset();
    }
    return mState;
}

int AudioClip::sampleRate() const {
    return isReady() ? mData->sampleRate : 0;
}

int AudioClip::channels() const {
    return isReady() ? mData->channels : 0;
}

std::int64_t AudioClip::frames() const {
    return isReady() ? mData->frames : 0;
}

double AudioClip::length() const {
    return isReady() ? static_cast<double>(mData->frames) / mData->sampleRate : 0.0;
}

std::span<const float> AudioClip::samples() const {
    return isReady() ? std::span<const float>(mData->samples) : std::span<const float>();
}

std::shared_ptr<const ClipData> AudioClip::data() const {
    return isReady() ? mData : nullptr;
}

Result<std::vector<std::uint8_t>> encodeWav(std::span<const float> samples, int sampleRate,
                                            int channels) {
    if (auto layout = checkLayout(sampleRate, channels); !layout) {
        return layout.error();
    }
    if (samples.size() % static_cast<std::size_t>(channels) != 0) {
        return Error{"the samples are not whole frames of " + std::to_string(channels) +
                     " channels"};
    }
    MemoryWriter writer;
    SF_VIRTUAL_IO io{writerLength, writerSeek, writerRead, writerWrite, writerTell};
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &writer);
    if (file == nullptr) {
        return Error{sf_strerror(nullptr)};
    }
    // Out-of-range samples are clipped, as a device would.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    const auto frames =
        static_cast<sf_count_t>(samples.size() / static_cast<std::size_t>(channels));
    const sf_count_t written = sf_writef_float(file, samples.data(), frames);
    const std::string error = written == frames ? std::string() : sf_strerror(file);
    sf_close(file);
    if (!error.empty()) {
        return Error{error};
    }
    return std::move(writer.bytes);
}

}  // namespace pel
