#include "engine/crypto/aes_rounds.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define PELMORAS_AES_ROUNDS 1
#endif

namespace pel::crypto::detail {

#ifdef PELMORAS_AES_ROUNDS

namespace {

// How far the 256-bit block's row shift moves rows 0 to 3.
constexpr std::array<int, 4> kRowShift{0, 1, 3, 4};

// The row shift on two halves (columns 0-3 and 4-7): the blend takes each byte from the half
// its source column is in, the shuffle moves it to where the instruction's own shift (row r by
// r columns of its half: left when encrypting, right when decrypting) takes it on to its place.
// The second half is the mirror image: the same shuffle over the blend the other way round.
struct HalfShift {
    std::array<std::uint8_t, 16> fromOther{};  // 0x80: the byte comes from the other half
    std::array<std::uint8_t, 16> shuffle{};
};

constexpr HalfShift halfShift(bool inverse) {
    HalfShift h;
    for (int j = 0; j < 4; ++j) {
        for (int r = 0; r < 4; ++r) {
            // The column the instruction's shift moves byte j of row r to, and the column the
            // 256-bit shift wants there.
            const int column = inverse ? (j + r) % 4 : (j - r + 4) % 4;
            const int source =
                inverse ? (column - kRowShift[r] + 8) % 8 : (column + kRowShift[r]) % 8;
            const int position = 4 * (source % 4) + r;
            h.shuffle[4 * j + r] = static_cast<std::uint8_t>(position);
            h.fromOther[position] = source >= 4 ? 0x80 : 0;
        }
    }
    return h;
}

constexpr HalfShift kEncryptShift = halfShift(false);
constexpr HalfShift kDecryptShift = halfShift(true);

// The vector widths the rounds run on. A block is a pair of vectors, its first and its second
// half; a 256-bit vector holds the same half of two blocks, one per 128-bit lane, and the round
// instruction works on each lane. The generic code below takes vectors by reference only, so
// it is the same whether or not it is inlined into the functions built for the instructions.
#define PELMORAS_NARROW __attribute__((target("aes,sse4.1")))
#define PELMORAS_WIDE __attribute__((target("aes,vaes,avx2")))

struct Narrow {
    using Vector = __m128i;
    static constexpr int kBlocks = 1;
    // Pairs of vectors decrypted side by side, as measured fastest.
    static constexpr int kPairsAtOnce = 6;

    PELMORAS_NARROW static void broadcast(const std::uint8_t* sixteen, Vector& v) {
        v = _mm_loadu_si128(reinterpret_cast<const Vector*>(sixteen));
    }
    PELMORAS_NARROW static void load(const std::uint8_t* blocks, Vector& first, Vector& second) {
        first = _mm_loadu_si128(reinterpret_cast<const Vector*>(blocks));
        second = _mm_loadu_si128(reinterpret_cast<const Vector*>(blocks + 16));
    }
    PELMORAS_NARROW static void store(std::uint8_t* block, const Vector& first,
                                      const Vector& second) {
        _mm_storeu_si128(reinterpret_cast<Vector*>(block), first);
        _mm_storeu_si128(reinterpret_cast<Vector*>(block + 16), second);
    }
    // Writes the block chained to `before`.
    PELMORAS_NARROW static void storeXor(std::uint8_t* out, const Vector& first,
                                         const Vector& second, const std::uint8_t* before,
                                         const std::uint8_t*) {
        Vector a;
        Vector b;
        load(before, a, b);
        store(out, _mm_xor_si128(first, a), _mm_xor_si128(second, b));
    }
    PELMORAS_NARROW static void xorInto(Vector& v, const Vector& with) {
        v = _mm_xor_si128(v, with);
    }
    PELMORAS_NARROW static void shiftRows(Vector& first, Vector& second, const Vector& fromOther,
                                          const Vector& shuffle) {
        const Vector a = _mm_shuffle_epi8(_mm_blendv_epi8(first, second, fromOther), shuffle);
        second = _mm_shuffle_epi8(_mm_blendv_epi8(second, first, fromOther), shuffle);
        first = a;
    }
    template <bool Inverse, bool Last>
    PELMORAS_NARROW static void round(Vector& v, const Vector& key) {
        if constexpr (Inverse) {
            v = Last ? _mm_aesdeclast_si128(v, key) : _mm_aesdec_si128(v, key);
        } else {
            v = Last ? _mm_aesenclast_si128(v, key) : _mm_aesenc_si128(v, key);
        }
    }
};

struct Wide {
    using Vector = __m256i;
    static constexpr int kBlocks = 2;
    static constexpr int kPairsAtOnce = 4;

    PELMORAS_WIDE static void broadcast(const std::uint8_t* sixteen, Vector& v) {
        v = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sixteen)));
    }
    // Blocks a and b become [a.first | b.first] and [a.second | b.second].
    PELMORAS_WIDE static void load(const std::uint8_t* blocks, Vector& first, Vector& second) {
        const Vector a = _mm256_loadu_si256(reinterpret_cast<const Vector*>(blocks));
        const Vector b = _mm256_loadu_si256(reinterpret_cast<const Vector*>(blocks + 32));
        first = _mm256_permute2x128_si256(a, b, 0x20);
        second = _mm256_permute2x128_si256(a, b, 0x31);
    }
    // Writes blocks a and b, a chained to `before`, b to a's cipher block `sealed`.
    PELMORAS_WIDE static void storeXor(std::uint8_t* out, const Vector& first, const Vector& second,
                                       const std::uint8_t* before, const std::uint8_t* sealed) {
        const Vector a = _mm256_permute2x128_si256(first, second, 0x20);
        const Vector b = _mm256_permute2x128_si256(first, second, 0x31);
        const Vector withA = _mm256_loadu_si256(reinterpret_cast<const Vector*>(before));
        const Vector withB = _mm256_loadu_si256(reinterpret_cast<const Vector*>(sealed));
        _mm256_storeu_si256(reinterpret_cast<Vector*>(out), _mm256_xor_si256(a, withA));
        _mm256_storeu_si256(reinterpret_cast<Vector*>(out + 32), _mm256_xor_si256(b, withB));
    }
    PELMORAS_WIDE static void xorInto(Vector& v, const Vector& with) {
        v = _mm256_xor_si256(v, with);
    }
    PELMORAS_WIDE static void shiftRows(Vector& first, Vector& second, const Vector& fromOther,
                                        const Vector& shuffle) {
        const Vector a = _mm256_shuffle_epi8(_mm256_blendv_epi8(first, second, fromOther), shuffle);
        second = _mm256_shuffle_epi8(_mm256_blendv_epi8(second, first, fromOther), shuffle);
        first = a;
    }
    template <bool Inverse, bool Last>
    PELMORAS_WIDE static void round(Vector& v, const Vector& key) {
        if constexpr (Inverse) {
            v = Last ? _mm256_aesdeclast_epi128(v, key) : _mm256_aesdec_epi128(v, key);
        } else {
            v = Last ? _mm256_aesenclast_epi128(v, key) : _mm256_aesenc_epi128(v, key);
        }
    }
};

template <class L, bool Inverse, bool Last, int Pairs>
inline void oneRound(const std::uint8_t* roundKey, const typename L::Vector& fromOther,
                     const typename L::Vector& shuffle, typename L::Vector (&first)[Pairs],
                     typename L::Vector (&second)[Pairs]) {
    typename L::Vector keyFirst;
    typename L::Vector keySecond;
    L::broadcast(roundKey, keyFirst);
    L::broadcast(roundKey + 16, keySecond);
    for (int i = 0; i < Pairs; ++i) {
        L::shiftRows(first[i], second[i], fromOther, shuffle);
        L::template round<Inverse, Last>(first[i], keyFirst);
        L::template round<Inverse, Last>(second[i], keySecond);
    }
}

// The rounds of `Pairs` pairs of vectors side by side: the rounds of one block wait on each
// other, those of different blocks do not.
template <class L, bool Inverse, int Pairs>
inline void cipherRounds(const std::uint8_t* roundKeys, typename L::Vector (&first)[Pairs],
                         typename L::Vector (&second)[Pairs]) {
    using Vector = typename L::Vector;
    const HalfShift& shift = Inverse ? kDecryptShift : kEncryptShift;
    Vector fromOther;
    Vector shuffle;
    L::broadcast(shift.fromOther.data(), fromOther);
    L::broadcast(shift.shuffle.data(), shuffle);
    Vector keyFirst;
    Vector keySecond;
    L::broadcast(roundKeys, keyFirst);
    L::broadcast(roundKeys + 16, keySecond);
    for (int i = 0; i < Pairs; ++i) {
        L::xorInto(first[i], keyFirst);
        L::xorInto(second[i], keySecond);
    }
    for (int r = 1; r < kAesRoundsRounds; ++r) {
        oneRound<L, Inverse, false, Pairs>(roundKeys + r * kAesRoundsBlockBytes, fromOther, shuffle,
                                           first, second);
    }
    oneRound<L, Inverse, true, Pairs>(roundKeys + kAesRoundsRounds * kAesRoundsBlockBytes,
                                      fromOther, shuffle, first, second);
}

// `Pairs` pairs of vectors of blocks from `in`, each block chained to the one before it, the
// first to `chain`; `chain` becomes the last block's cipher block. `out` may be `in`: pairs are
// written last first, so each cipher block is read before its place is written.
template <class L, int Pairs>
inline void decryptRun(const std::uint8_t* roundKeys, const std::uint8_t* in, std::uint8_t* out,
                       std::uint8_t* chain) {
    constexpr std::size_t kPairBytes = L::kBlocks * kAesRoundsBlockBytes;
    typename L::Vector first[Pairs];
    typename L::Vector second[Pairs];
    for (int i = 0; i < Pairs; ++i) {
        L::load(in + i * kPairBytes, first[i], second[i]);
    }
    std::uint8_t last[kAesRoundsBlockBytes];
    std::memcpy(last, in + Pairs * kPairBytes - kAesRoundsBlockBytes, kAesRoundsBlockBytes);
    cipherRounds<L, true, Pairs>(roundKeys, first, second);
    for (int i = Pairs - 1; i >= 0; --i) {
        const std::uint8_t* before = i == 0 ? chain : in + i * kPairBytes - kAesRoundsBlockBytes;
        L::storeXor(out + i * kPairBytes, first[i], second[i], before, in + i * kPairBytes);
    }
    std::memcpy(chain, last, kAesRoundsBlockBytes);
}

// Long runs first, the rest one block at a time.
template <class L>
inline void decryptCbc(const std::uint8_t* roundKeys, const std::uint8_t* in, std::uint8_t* out,
                       std::size_t blocks, std::uint8_t* chain) {
    constexpr std::size_t kRunBlocks = L::kPairsAtOnce * L::kBlocks;
    std::size_t done = 0;
    for (; done + kRunBlocks <= blocks; done += kRunBlocks) {
        const std::size_t at = done * kAesRoundsBlockBytes;
        decryptRun<L, L::kPairsAtOnce>(roundKeys, in + at, out + at, chain);
    }
    for (; done < blocks; ++done) {
        const std::size_t at = done * kAesRoundsBlockBytes;
        decryptRun<Narrow, 1>(roundKeys, in + at, out + at, chain);
    }
}

}  // namespace

bool processorHasAesRounds() {
    return __builtin_cpu_supports("aes") && __builtin_cpu_supports("sse4.1");
}

bool processorHasWideAesRounds() {
    return processorHasAesRounds() && __builtin_cpu_supports("vaes") &&
           __builtin_cpu_supports("avx2");
}

// Each block waits for the one before it: one at a time.
PELMORAS_NARROW __attribute__((flatten)) void aesRoundsEncryptCbc(const std::uint8_t* roundKeys,
                                                                  const std::uint8_t* in,
                                                                  std::uint8_t* out,
                                                                  std::size_t blocks,
                                                                  std::uint8_t* chain) {
    Narrow::Vector first[1];
    Narrow::Vector second[1];
    Narrow::load(chain, first[0], second[0]);
    for (std::size_t i = 0; i < blocks; ++i) {
        const std::size_t at = i * kAesRoundsBlockBytes;
        Narrow::Vector plainFirst;
        Narrow::Vector plainSecond;
        Narrow::load(in + at, plainFirst, plainSecond);
        Narrow::xorInto(first[0], plainFirst);
        Narrow::xorInto(second[0], plainSecond);
        cipherRounds<Narrow, false, 1>(roundKeys, first, second);
        Narrow::store(out + at, first[0], second[0]);
    }
    Narrow::store(chain, first[0], second[0]);
}

PELMORAS_NARROW __attribute__((flatten)) void aesRoundsDecryptCbc(const std::uint8_t* roundKeys,
                                                                  const std::uint8_t* in,
                                                                  std::uint8_t* out,
                                                                  std::size_t blocks,
                                                                  std::uint8_t* chain) {
    decryptCbc<Narrow>(roundKeys, in, out, blocks, chain);
}

PELMORAS_WIDE __attribute__((flatten)) void wideAesRoundsDecryptCbc(const std::uint8_t* roundKeys,
                                                                    const std::uint8_t* in,
                                                                    std::uint8_t* out,
                                                                    std::size_t blocks,
                                                                    std::uint8_t* chain) {
    decryptCbc<Wide>(roundKeys, in, out, blocks, chain);
}

#else

bool processorHasAesRounds() {
    return false;
}

bool processorHasWideAesRounds() {
    return false;
}

void aesRoundsEncryptCbc(const std::uint8_t*, const std::uint8_t*, std::uint8_t*, std::size_t,
                         std::uint8_t*) {}
void aesRoundsDecryptCbc(const std::uint8_t*, const std::uint8_t*, std::uint8_t*, std::size_t,
                         std::uint8_t*) {}
void wideAesRoundsDecryptCbc(const std::uint8_t*, const std::uint8_t*, std::uint8_t*, std::size_t,
                             std::uint8_t*) {}

#endif

}  // namespace pel::crypto::detail
