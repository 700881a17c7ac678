#include "engine/assets/bundle.h"

#include "engine/storage/file_io.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace pel::assets {
namespace {

constexpr std::array<std::uint8_t, 8> kMagic = {'P', 'E', 'L', 'B', 'N', 'D', 'L', '\0'};
// kind u8, name length u32, at least one name byte, offset u64, size u64.
constexpr std::size_t kMinEntryBytes = 1 + 4 + 1 + 8 + 8;

constexpr std::array<std::string_view, 7> kKindNames = {"template", "text", "image",   "font",
                                                        "audio",    "mesh", "material"};

bool isKnownKind(std::uint8_t value) {
    return value >= static_cast<std::uint8_t>(AssetKind::Template) &&
           value <= static_cast<std::uint8_t>(AssetKind::Material);
}

// Length of the UTF-8 sequence starting at text[i], or 0 when it is malformed (overlong forms,
// surrogates and code points above U+10FFFF included).
std::size_t utf8SequenceLength(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    const std::uint8_t lead = byte(i);
    std::size_t length = 0;
    std::uint32_t codePoint = 0;
    if (lead < 0x80) {
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        codePoint = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        codePoint = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        codePoint = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() - i < length) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            return 0;
        }
        codePoint = (codePoint << 6) | (byte(i + k) & 0x3F);
    }
    constexpr std::array<std::uint32_t, 5> kMinimum = {0, 0, 0x80, 0x800, 0x10000};
    if (codePoint < kMinimum[length] || codePoint > 0x10FFFF ||
        (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
        return 0;
    }
    return length;
}

// Reads little-endian fields from a byte span; every read is bounds-checked.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : mBytes(bytes) {}

    std::size_t position() const { return mPos; }
    std::size_t remaining() const { return mBytes.size() - mPos; }

    bool skipMagic() {
        if (remaining() < kMagic.size() ||
            std::memcmp(mBytes.data() + mPos, kMagic.data(), kMagic.size()) != 0) {
            return false;
        }
        mPos += kMagic.size();
        return true;
    }

    template <class T>
    bool read(T& out) {
        if (remaining() < sizeof(T)) {
            return false;
        }
        T value = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            value |= static_cast<T>(static_cast<T>(mBytes[mPos + i]) << (8 * i));
        }
        mPos += sizeof(T);
        out = value;
        return true;
    }

    // A string whose length is bounded before anything is copied.
    bool readString(std::size_t maxBytes, std::string& out) {
        std::uint32_t length = 0;
        if (!read(length) || length > maxBytes || length > remaining()) {
            return false;
        }
        out.assign(reinterpret_cast<const char*>(mBytes.data() + mPos), length);
        mPos += length;
        return true;
    }

private:
    std::span<const std::uint8_t> mBytes;
    std::size_t mPos = 0;
};

class Writer {
public:
    explicit Writer(Bytes& out) : mOut(out) {}

    template <class T>
    void write(T value) {
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            mOut.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }
    }
    void writeRaw(std::span<const std::uint8_t> bytes) {
        mOut.insert(mOut.end(), bytes.begin(), bytes.end());
    }
    void writeString(std::string_view text) {
        write(static_cast<std::uint32_t>(text.size()));
        writeRaw({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    }

private:
    Bytes& mOut;
};

Error parseError(std::string_view what) {
    return Error{fmt::format("bundle: {}", what)};
}

std::span<const std::uint8_t> asBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

struct Bundle::State {
    // Keeps `bytes` alive: a moved-in Bytes or LargeBuffer.
    std::shared_ptr<const void> owner;
    std::span<const std::uint8_t> bytes;
    std::string name;
    std::vector<AssetInfo> assets;
    std::vector<std::size_t> offsets;  // absolute, parallel to assets
    std::map<std::string, std::size_t, std::less<>> byName;
};

std::string_view assetKindName(AssetKind kind) {
    const auto index = static_cast<std::size_t>(kind) - 1;
    return index < kKindNames.size() ? kKindNames[index] : std::string_view{"unknown"};
}

std::optional<AssetKind> parseAssetKind(std::string_view name) {
    for (std::size_t i = 0; i < kKindNames.size(); ++i) {
        if (kKindNames[i] == name) {
            return static_cast<AssetKind>(i + 1);
        }
    }
    return std::nullopt;
}

bool isValidBundleName(std::string_view name) {
    if (name.empty() || name.size() > kMaxBundleNameBytes || name == "." || name == "..") {
        return false;
    }
    for (const char c : name) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                             (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
        if (!allowed) {
            return false;
        }
    }
    return true;
}

bool isValidAssetName(std::string_view name) {
    if (name.empty() || name.size() > kMaxAssetNameBytes) {
        return false;
    }
    for (std::size_t i = 0; i < name.size();) {
        const auto c = static_cast<std::uint8_t>(name[i]);
        if (c < 0x20 || c == 0x7F) {
            return false;
        }
        const std::size_t length = utf8SequenceLength(name, i);
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
}

Asset::Asset(std::shared_ptr<const void> owner, std::span<const std::uint8_t> bytes,
             std::string name, AssetKind kind)
    : mOwner(std::move(owner)), mBytes(bytes), mName(std::move(name)), mKind(kind) {}

std::span<const std::uint8_t> Asset::bytes() const {
    return mBytes;
}

std::string_view Asset::text() const {
    const auto data = bytes();
    return {reinterpret_cast<const char*>(data.data()), data.size()};
}

Bundle::Bundle(std::shared_ptr<const State> state) : mState(std::move(state)) {}

Result<Bundle> Bundle::fromBytes(Bytes bytes) {
    auto owner = std::make_shared<const Bytes>(std::move(bytes));
    return parse(owner, *owner);
}

Result<Bundle> Bundle::fromBuffer(LargeBuffer bytes) {
    auto owner = std::make_shared<const LargeBuffer>(std::move(bytes));
    return parse(owner, owner->bytes());
}

Result<Bundle> Bundle::parse(std::shared_ptr<const void> owner,
                             std::span<const std::uint8_t> bytes) {
    Reader in(bytes);
    if (!in.skipMagic()) {
        return parseError("not a bundle (bad magic)");
    }
    std::uint32_t version = 0;
    if (!in.read(version)) {
        return parseError("truncated header");
    }
    if (version != kBundleFormatVersion) {
        return parseError(fmt::format("unsupported format version {}", version));
    }
    auto state = std::make_shared<State>();
    state->owner = std::move(owner);
    state->bytes = bytes;
    if (!in.readString(kMaxBundleNameBytes, state->name)) {
        return parseError("truncated or oversized bundle name");
    }
    if (!isValidBundleName(state->name)) {
        return parseError("invalid bundle name");
    }
    std::uint32_t count = 0;
    std::uint64_t dataSize = 0;
    if (!in.read(count) || !in.read(dataSize)) {
        return parseError("truncated header");
    }
    // The table must fit in what is left before anything is reserved for it.
    if (count > kMaxAssetCount || count > in.remaining() / kMinEntryBytes) {
        return parseError(fmt::format("asset count {} exceeds the file", count));
    }
    state->assets.reserve(count);
    state->offsets.reserve(count);
    std::vector<std::uint64_t> relativeOffsets;
    relativeOffsets.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint8_t kind = 0;
        AssetInfo info;
        std::uint64_t offset = 0;
        if (!in.read(kind) || !in.readString(kMaxAssetNameBytes, info.name) || !in.read(offset) ||
            !in.read(info.size)) {
            return parseError(fmt::format("truncated asset table at entry {}", i));
        }
        if (!isKnownKind(kind)) {
            return parseError(fmt::format("asset {} has unknown kind {}", i, kind));
        }
        if (!isValidAssetName(info.name)) {
            return parseError(fmt::format("asset {} has an invalid name", i));
        }
        info.kind = static_cast<AssetKind>(kind);
        if (!state->byName.emplace(info.name, i).second) {
            return parseError(fmt::format("duplicate asset name \"{}\"", info.name));
        }
        relativeOffsets.push_back(offset);
        state->assets.push_back(std::move(info));
    }
    const std::size_t dataStart = in.position();
    if (dataSize != in.remaining()) {
        return parseError(fmt::format("data size {} does not match the {} bytes present", dataSize,
                                      in.remaining()));
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t offset = relativeOffsets[i];
        const std::uint64_t size = state->assets[i].size;
        if (offset > dataSize || size > dataSize - offset) {
            return parseError(
                fmt::format("asset \"{}\" lies outside the data", state->assets[i].name));
        }
        state->offsets.push_back(dataStart + static_cast<std::size_t>(offset));
    }
    return Bundle(std::move(state));
}

Result<Bundle> Bundle::fromMemory(std::span<const std::uint8_t> bytes) {
    return fromBytes(Bytes(bytes.begin(), bytes.end()));
}

Result<Bundle> Bundle::fromFile(const std::filesystem::path& path) {
    auto bytes = readLargeFile(path, kMaxBundleBytes);
    if (!bytes) {
        return bytes.error();
    }
    auto bundle = fromBuffer(std::move(bytes).value());
    if (!bundle) {
        return Error{fmt::format("{}: {}", path.string(), bundle.error().message)};
    }
    return bundle;
}

const std::string& Bundle::name() const {
    return mState->name;
}

const std::vector<AssetInfo>& Bundle::assets() const {
    return mState->assets;
}

bool Bundle::contains(std::string_view assetName) const {
    return mState->byName.find(assetName) != mState->byName.end();
}

std::optional<Asset> Bundle::asset(std::string_view assetName) const {
    const auto it = mState->byName.find(assetName);
    if (it == mState->byName.end()) {
        return std::nullopt;
    }
    const AssetInfo& info = mState->assets[it->second];
    return Asset(
        mState->owner,
        mState->bytes.subspan(mState->offsets[it->second], static_cast<std::size_t>(info.size)),
        info.name, info.kind);
}

std::optional<Asset> Bundle::asset(std::string_view assetName, AssetKind kind) const {
    auto found = asset(assetName);
    if (found && found->kind() != kind) {
        return std::nullopt;
    }
    return found;
}

std::span<const std::uint8_t> Bundle::bytes() const {
    return mState->bytes;
}

BundleWriter::BundleWriter(std::string bundleName) : mName(std::move(bundleName)) {}

Result<void> BundleWriter::add(std::string assetName, AssetKind kind,
                               std::span<const std::uint8_t> data) {
    if (!isValidAssetName(assetName)) {
        return Error{fmt::format("invalid asset name \"{}\"", assetName)};
    }
    if (!isKnownKind(static_cast<std::uint8_t>(kind))) {
        return Error{fmt::format("asset \"{}\" has an unknown kind", assetName)};
    }
    for (const Entry& entry : mEntries) {
        if (entry.name == assetName) {
            return Error{fmt::format("duplicate asset name \"{}\"", assetName)};
        }
    }
    if (mEntries.size() >= kMaxAssetCount) {
        return Error{"too many assets in one bundle"};
    }
    mEntries.push_back(Entry{std::move(assetName), kind, Bytes(data.begin(), data.end())});
    return {};
}

Result<void> BundleWriter::add(std::string assetName, AssetKind kind, std::string_view text) {
    return add(std::move(assetName), kind, asBytes(text));
}

Result<Bytes> BundleWriter::toBytes() const {
    if (!isValidBundleName(mName)) {
        return Error{fmt::format("invalid bundle name \"{}\"", mName)};
    }
    std::uint64_t dataSize = 0;
    std::size_t tableSize = 0;
    for (const Entry& entry : mEntries) {
        dataSize += entry.data.size();
        tableSize += kMinEntryBytes - 1 + entry.name.size();
    }
    const std::size_t headerSize = kMagic.size() + 4 + 4 + mName.size() + 4 + 8;
    if (headerSize + tableSize + dataSize > kMaxBundleBytes) {
        return Error{fmt::format("bundle \"{}\" would exceed the size limit", mName)};
    }
    Bytes out;
    out.reserve(headerSize + tableSize + static_cast<std::size_t>(dataSize));
    Writer w(out);
    w.writeRaw(kMagic);
    w.write(kBundleFormatVersion);
    w.writeString(mName);
    w.write(static_cast<std::uint32_t>(mEntries.size()));
    w.write(dataSize);
    std::uint64_t offset = 0;
    for (const Entry& entry : mEntries) {
        w.write(static_cast<std::uint8_t>(entry.kind));
        w.writeString(entry.name);
        w.write(offset);
        w.write(static_cast<std::uint64_t>(entry.data.size()));
        offset += entry.data.size();
    }
    for (const Entry& entry : mEntries) {
        w.writeRaw(entry.data);
    }
    return out;
}

}  // namespace pel::assets
