#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/core/result.h"

// Bundle manifests: a text file beside each bundle on the content server whose "CRC: " line
// carries the CRC-32 of the bundle file, so a changed bundle can be noticed before download.
namespace pel::assets {

// zlib's CRC-32 (the one of PNG and gzip). Pass a previous result as seed to continue it.
std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t seed = 0);
Result<std::uint32_t> crc32OfFile(const std::filesystem::path& path);

// A manifest is a few lines; anything larger is not one and is not read in full.
inline constexpr std::size_t kMaxManifestBytes = 4096;

// "CRC: <decimal>\n".
std::string manifestText(std::uint32_t crc);
// The decimal number after the first "CRC: " up to the next line feed; none when it is missing
// or not an unsigned 32-bit number.
std::optional<std::uint32_t> manifestCrc(std::string_view text);

}  // namespace pel::assets
