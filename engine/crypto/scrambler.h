#pragma once

#include <cstdint>
#include <span>
#include <vector>

// The content scrambler: a keyed, length-preserving transform that is its own inverse.
// Byte i (from 0) is XORed with key + kScrambleStep * (i + 1), modulo 256. The app and the
// content tool both take the constants from here, so they always agree.
namespace pel::crypto {

// Key of the scrambled content bundles.
inline constexpr std::uint8_t kContentKey = 0xA7;
// Odd, so the key stream runs through all 256 values before it repeats.
inline constexpr std::uint8_t kScrambleStep = 0x3D;
static_assert(kScrambleStep % 2 == 1);

std::vector<std::uint8_t> scramble(std::span<const std::uint8_t> data, std::uint8_t key);
// Into a buffer of the same size as `data`, in one pass (no zero fill); `out` may be `data`.
void scrambleInto(std::span<const std::uint8_t> data, std::span<std::uint8_t> out,
                  std::uint8_t key);
void scrambleInPlace(std::span<std::uint8_t> data, std::uint8_t key);

}  // namespace pel::crypto
