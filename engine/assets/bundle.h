#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/result.h"
#include "engine/storage/large_buffer.h"

// Content bundles: one file holding a bundle name and a table of typed, named assets.
//
// Layout (little-endian):
//   magic "PELBNDL\0" (8 bytes), format version u32,
//   bundle name length u32, bundle name bytes,
//   asset count u32, data size u64,
//   per asset: kind u8, name length u32, name bytes, offset u64, size u64 (offset from data start),
//   data (exactly data size bytes; the file ends there).
namespace pel::assets {

using Bytes = std::vector<std::uint8_t>;

enum class AssetKind : std::uint8_t {
    Template = 1,
    Text = 2,
    Image = 3,
    Font = 4,
    Audio = 5,
    Mesh = 6,
    Material = 7,
};

// "template", "text", "image", "font", "audio", "mesh", "material".
std::string_view assetKindName(AssetKind kind);
std::optional<AssetKind> parseAssetKind(std::string_view name);

inline constexpr std::uint32_t kBundleFormatVersion = 1;
inline constexpr std::size_t kMaxBundleNameBytes = 255;
inline constexpr std::size_t kMaxAssetNameBytes = 1024;
inline constexpr std::size_t kMaxAssetCount = 1 << 20;
// Files larger than this are refused before anything is read into memory.
inline constexpr std::uint64_t kMaxBundleBytes = std::uint64_t{4} << 30;

// [A-Za-z0-9_.-]+, at most kMaxBundleNameBytes, never "." or "..": safe as a file name.
bool isValidBundleName(std::string_view name);
// Non-empty well-formed UTF-8 of at most kMaxAssetNameBytes without control characters.
bool isValidAssetName(std::string_view name);

// One asset of a loaded bundle. Keeps the bundle's bytes alive, so it stays valid after the
// bundle is unloaded.
class Asset {
public:
    // `bytes` lie in memory that `owner` keeps alive.
    Asset(std::shared_ptr<const void> owner, std::span<const std::uint8_t> bytes, std::string name,
          AssetKind kind);

    const std::string& name() const { return mName; }
    AssetKind kind() const { return mKind; }
    std::span<const std::uint8_t> bytes() const;
    std::string_view text() const;
    std::size_t size() const { return mBytes.size(); }

private:
    std::shared_ptr<const void> mOwner;
    std::span<const std::uint8_t> mBytes;
    std::string mName;
    AssetKind mKind;
};

struct AssetInfo {
    std::string name;
    AssetKind kind;
    std::uint64_t size;
};

// A parsed bundle held in memory. Cheap to copy: copies share the same bytes and table.
class Bundle {
public:
    // Parses bytes that the bundle then owns.
    static Result<Bundle> fromBytes(Bytes bytes);
    static Result<Bundle> fromBuffer(LargeBuffer bytes);
    // Parses a copy of the bytes.
    static Result<Bundle> fromMemory(std::span<const std::uint8_t> bytes);
    static Result<Bundle> fromFile(const std::filesystem::path& path);

    const std::string& name() const;
    // Assets in table order.
    const std::vector<AssetInfo>& assets() const;
    bool contains(std::string_view assetName) const;
    std::optional<Asset> asset(std::string_view assetName) const;
    // The asset only when it is of this kind.
    std::optional<Asset> asset(std::string_view assetName, AssetKind kind) const;
    // The whole bundle file as it was read.
    std::span<const std::uint8_t> bytes() const;

    struct State;

private:
    explicit Bundle(std::shared_ptr<const State> state);
    // `bytes` lie in memory that `owner` keeps alive.
    static Result<Bundle> parse(std::shared_ptr<const void> owner,
                                std::span<const std::uint8_t> bytes);
    std::shared_ptr<const State> mState;
};

// Builds a bundle file in memory.
class BundleWriter {
public:
    explicit BundleWriter(std::string bundleName);

    // Refuses an invalid or repeated asset name.
    Result<void> add(std::string assetName, AssetKind kind, std::span<const std::uint8_t> data);
    Result<void> add(std::string assetName, AssetKind kind, std::string_view text);

    // Refuses an invalid bundle name.
    Result<Bytes> toBytes() const;

private:
    struct Entry {
        std::string name;
        AssetKind kind;
        Bytes data;
    };
    std::string mName;
    std::vector<Entry> mEntries;
};

}  // namespace pel::assets
