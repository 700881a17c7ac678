#pragma once

#include <cstddef>
#include <cstdint>

// Rijndael-256 on the processor's AES round instructions (x86 AES-NI): each 256-bit block is two
// 128-bit halves, and the wider row shift is a byte blend of the halves and a byte shuffle,
// after which the instruction's own 128-bit row shift puts every byte in place. Internal to the
// cipher (rijndael256.cpp chooses it); nothing here runs on a processor without the instructions.
namespace pel::crypto::detail {

inline constexpr std::size_t kAesRoundsBlockBytes = 32;
inline constexpr int kAesRoundsRounds = 14;

// True where the instructions are there (and built in); "wide": also on 256-bit vectors, two
// blocks at a time (VAES with AVX2).
bool processorHasAesRounds();
bool processorHasWideAesRounds();

// Round keys: (rounds + 1) blocks of 32 bytes, in the state's byte order; for decryption those
// of the equivalent inverse cipher. `chain` is the initialisation vector on entry and the last
// cipher block on return; `in` and `out` may be the same.
void aesRoundsEncryptCbc(const std::uint8_t* roundKeys, const std::uint8_t* in, std::uint8_t* out,
                         std::size_t blocks, std::uint8_t* chain);
void aesRoundsDecryptCbc(const std::uint8_t* roundKeys, const std::uint8_t* in, std::uint8_t* out,
                         std::size_t blocks, std::uint8_t* chain);
void wideAesRoundsDecryptCbc(const std::uint8_t* roundKeys, const std::uint8_t* in,
                             std::uint8_t* out, std::size_t blocks, std::uint8_t* chain);

}  // namespace pel::crypto::detail
