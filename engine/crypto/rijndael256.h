#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// Rijndael with a 256-bit key, in its 256-bit block form (wider than AES, which no
// maintained library offers). The block width is a parameter so that the same code with
// the AES block (4 words) can be checked against an AES-256 implementation.
namespace pel::crypto {

// How the 256-bit block is computed: with lookup tables on any processor, or with the
// processor's AES round instructions (x86 AES-NI) and byte shuffles for the wider row shift,
// on 128-bit vectors or, decrypting, on 256-bit ones two blocks at a time (VAES with AVX2).
// All give the same bytes.
enum class CipherEngine { Tables, AesRounds, WideAesRounds };

// The engines this processor runs, slowest first: Tables always, then those whose
// instructions it has. The cipher takes the last unless told otherwise.
std::span<const CipherEngine> availableCipherEngines();

template <int BlockWords>
class Rijndael {
    static_assert(BlockWords == 4 || BlockWords == 8, "AES block or 256-bit block");

public:
    static constexpr std::size_t kBlockBytes = 4 * BlockWords;
    static constexpr std::size_t kKeyBytes = 32;

    explicit Rijndael(std::span<const std::uint8_t, kKeyBytes> key);
    // An engine this processor does not run, and any engine for the AES block, falls back to
    // the tables.
    Rijndael(std::span<const std::uint8_t, kKeyBytes> key, CipherEngine engine);
    ~Rijndael();
    Rijndael(const Rijndael&) = default;
    Rijndael& operator=(const Rijndael&) = default;

    CipherEngine engine() const { return mEngine; }

    // `in` and `out` may be the same block.
    void encryptBlock(std::span<const std::uint8_t, kBlockBytes> in,
                      std::span<std::uint8_t, kBlockBytes> out) const;
    void decryptBlock(std::span<const std::uint8_t, kBlockBytes> in,
                      std::span<std::uint8_t, kBlockBytes> out) const;

    // Cipher-block chaining over whole blocks: `in` and `out` are the same size, a multiple of
    // the block, and may be the same buffer. `chain` holds the initialisation vector on entry
    // and the last cipher block on return, so that long data can go in parts.
    void encryptCbc(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                    std::span<std::uint8_t, kBlockBytes> chain) const;
    void decryptCbc(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                    std::span<std::uint8_t, kBlockBytes> chain) const;

private:
    static constexpr int kRounds = 14;
    static constexpr std::size_t kScheduleWords = BlockWords * (kRounds + 1);
    static constexpr std::size_t kScheduleBytes = 4 * kScheduleWords;

    CipherEngine mEngine = CipherEngine::Tables;
    std::array<std::uint32_t, kScheduleWords> mEncrypt;
    std::array<std::uint32_t, kScheduleWords> mDecrypt;
    // The round keys' bytes in the state's order, for the round instructions.
    std::array<std::uint8_t, kScheduleBytes> mEncryptBytes{};
    std::array<std::uint8_t, kScheduleBytes> mDecryptBytes{};
};

extern template class Rijndael<4>;
extern template class Rijndael<8>;

// The cipher of the block encryption: 256-bit key, 256-bit block.
using Rijndael256 = Rijndael<8>;
// The same code with the 128-bit AES block, i.e. AES-256.
using RijndaelAesBlock = Rijndael<4>;

}  // namespace pel::crypto
