#include "engine/crypto/rijndael256.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <openssl/crypto.h>

#include "engine/crypto/aes_rounds.h"

namespace pel::crypto {
namespace {

constexpr std::uint8_t xtime(std::uint8_t x) {
    return static_cast<std::uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1b : 0));
}

// Multiplication in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1.
constexpr std::uint8_t gfMul(std::uint8_t a, std::uint8_t b) {
    std::uint8_t product = 0;
    while (b != 0) {
        if (b & 1) {
            product ^= a;
        }
        a = xtime(a);
        b >>= 1;
    }
    return product;
}

constexpr std::uint8_t rotl8(std::uint8_t x, int n) {
    return static_cast<std::uint8_t>((x << n) | (x >> (8 - n)));
}

constexpr std::uint32_t rotr32(std::uint32_t x, int n) {
    return n == 0 ? x : (x >> n) | (x << (32 - n));
}

// S-boxes and round tables, derived from the field arithmetic at compile time rather than
// typed in. Column words hold row 0 in their most significant byte.
struct Tables {
    std::array<std::uint8_t, 256> sbox{};
    std::array<std::uint8_t, 256> inverseSbox{};
    std::array<std::array<std::uint32_t, 256>, 4> encrypt{};  // SubBytes + MixColumns
    std::array<std::array<std::uint32_t, 256>, 4> decrypt{};  // InvSubBytes + InvMixColumns
    std::array<std::uint8_t, 15> roundConstant{};
};

constexpr Tables makeTables() {
    Tables t;
    std::array<std::uint8_t, 256> power{};
    std::array<std::uint8_t, 256> logarithm{};
    std::uint8_t x = 1;
    for (int i = 0; i < 255; ++i) {
        power[i] = x;
        logarithm[x] = static_cast<std::uint8_t>(i);
        x = gfMul(x, 3);  // 3 generates the multiplicative group
    }
    for (int v = 0; v < 256; ++v) {
        const std::uint8_t inverse = v == 0 ? 0 : power[(255 - logarithm[v]) % 255];
        const std::uint8_t s = inverse ^ rotl8(inverse, 1) ^ rotl8(inverse, 2) ^ rotl8(inverse, 3) ^
                               rotl8(inverse, 4) ^ 0x63;
        t.sbox[v] = s;
        t.inverseSbox[s] = static_cast<std::uint8_t>(v);
    }
    for (int v = 0; v < 256; ++v) {
        const std::uint8_t s = t.sbox[v];
        const std::uint8_t si = t.inverseSbox[v];
        const std::uint32_t e = (std::uint32_t{gfMul(s, 2)} << 24) | (std::uint32_t{s} << 16) |
                                (std::uint32_t{s} << 8) | gfMul(s, 3);
        const std::uint32_t d = (std::uint32_t{gfMul(si, 14)} << 24) |
                                (std::uint32_t{gfMul(si, 9)} << 16) |
                                (std::uint32_t{gfMul(si, 13)} << 8) | gfMul(si, 11);
        for (int k = 0; k < 4; ++k) {
            t.encrypt[k][v] = rotr32(e, 8 * k);
            t.decrypt[k][v] = rotr32(d, 8 * k);
        }
    }
    std::uint8_t rc = 1;
    for (std::uint8_t& value : t.roundConstant) {
        value = rc;
        rc = xtime(rc);
    }
    return t;
}

constexpr Tables kTables = makeTables();

constexpr std::uint32_t byteOf(std::uint32_t word, int row) {
    return (word >> (24 - 8 * row)) & 0xff;
}

constexpr std::uint32_t subWord(std::uint32_t w) {
    return (std::uint32_t{kTables.sbox[byteOf(w, 0)]} << 24) |
           (std::uint32_t{kTables.sbox[byteOf(w, 1)]} << 16) |
           (std::uint32_t{kTables.sbox[byteOf(w, 2)]} << 8) | kTables.sbox[byteOf(w, 3)];
}

std::uint32_t loadWord(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           p[3];
}

void storeWord(std::uint32_t w, std::uint8_t* p) {
    p[0] = static_cast<std::uint8_t>(w >> 24);
    p[1] = static_cast<std::uint8_t>(w >> 16);
    p[2] = static_cast<std::uint8_t>(w >> 8);
    p[3] = static_cast<std::uint8_t>(w);
}

// How far ShiftRows moves rows 1, 2 and 3 to the left, by block width.
template <int Nb>
constexpr std::array<int, 4> kShift =
    Nb == 8 ? std::array<int, 4>{0, 1, 3, 4} : std::array<int, 4>{0, 1, 2, 3};

// The column that row `row` of output column `column` comes from: encryption reads c + shift,
// decryption c - shift. A template constant, so every lookup below has a fixed index and the
// state stays in registers.
template <int Nb, bool Inverse, int Column, int Row>
constexpr int kSource = Inverse ? (Column - kShift<Nb>[Row] + Nb) % Nb
                                : (Column + kShift<Nb>[Row]) % Nb;

using RoundTables = std::array<std::array<std::uint32_t, 256>, 4>;

template <int Nb, bool Inverse, int C>
inline std::uint32_t tableColumn(const RoundTables& t, const std::uint32_t* s) {
    return t[0][byteOf(s[kSource<Nb, Inverse, C, 0>], 0)] ^
           t[1][byteOf(s[kSource<Nb, Inverse, C, 1>], 1)] ^
           t[2][byteOf(s[kSource<Nb, Inverse, C, 2>], 2)] ^
           t[3][byteOf(s[kSource<Nb, Inverse, C, 3>], 3)];
}

template <int Nb, bool Inverse, int C>
inline std::uint32_t boxColumn(const std::array<std::uint8_t, 256>& box, const std::uint32_t* s) {
    return (std::uint32_t{box[byteOf(s[kSource<Nb, Inverse, C, 0>], 0)]} << 24) |
           (std::uint32_t{box[byteOf(s[kSource<Nb, Inverse, C, 1>], 1)]} << 16) |
           (std::uint32_t{box[byteOf(s[kSource<Nb, Inverse, C, 2>], 2)]} << 8) |
           box[byteOf(s[kSource<Nb, Inverse, C, 3>], 3)];
}

template <int Nb, bool Inverse, std::size_t... C>
inline void tableRound(const RoundTables& t, const std::uint32_t* keys, const std::uint32_t* in,
                       std::uint32_t* out, std::index_sequence<C...>) {
    ((out[C] = tableColumn<Nb, Inverse, C>(t, in) ^ keys[C]), ...);
}

// One full cipher pass: the initial key, Nr - 1 table rounds and the last round through `box`.
// Rounds go two at a time between two states, so no round copies the state.
template <int Nb, int Rounds, bool Inverse>
void cipherPass(const std::uint32_t* keys, const RoundTables& table,
                const std::array<std::uint8_t, 256>& box, const std::uint8_t* in,
                std::uint8_t* out) {
    constexpr auto kColumns = std::make_index_sequence<Nb>{};
    static_assert(Rounds % 2 == 0, "table rounds pair up with one left over");
    std::uint32_t a[Nb];
    std::uint32_t b[Nb];
    [&]<std::size_t... C>(std::index_sequence<C...>) {
        ((a[C] = loadWord(in + 4 * C) ^ keys[C]), ...);
    }
    (kColumns);
    for (int round = 1; round + 1 < Rounds; round += 2) {
        tableRound<Nb, Inverse>(table, keys + round * Nb, a, b, kColumns);
        tableRound<Nb, Inverse>(table, keys + (round + 1) * Nb, b, a, kColumns);
    }
    tableRound<Nb, Inverse>(table, keys + (Rounds - 1) * Nb, a, b, kColumns);
    const std::uint32_t* last = keys + Rounds * Nb;
    [&]<std::size_t... C>(std::index_sequence<C...>) {
        (storeWord(boxColumn<Nb, Inverse, C>(box, b) ^ last[C], out + 4 * C), ...);
    }
    (kColumns);
}

void xorBlock(std::uint8_t* target, const std::uint8_t* with, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        target[i] ^= with[i];
    }
}

}  // namespace

std::span<const CipherEngine> availableCipherEngines() {
    static const std::vector<CipherEngine> engines = [] {
        std::vector<CipherEngine> list{CipherEngine::Tables};
        if (detail::processorHasAesRounds()) {
            list.push_back(CipherEngine::AesRounds);
        }
        if (detail::processorHasWideAesRounds()) {
            list.push_back(CipherEngine::WideAesRounds);
        }
        return list;
    }();
    return engines;
}

template <int BlockWords>
Rijndael<BlockWords>::Rijndael(std::span<const std::uint8_t, kKeyBytes> key)
    : Rijndael(key, availableCipherEngines().back()) {}

template <int BlockWords>
Rijndael<BlockWords>::Rijndael(std::span<const std::uint8_t, kKeyBytes> key, CipherEngine engine) {
    const auto engines = availableCipherEngines();
    if (BlockWords == 8 && std::find(engines.begin(), engines.end(), engine) != engines.end()) {
        mEngine = engine;
    }
    constexpr std::size_t kKeyWords = kKeyBytes / 4;
    for (std::size_t i = 0; i < kKeyWords; ++i) {
        mEncrypt[i] = loadWord(key.data() + 4 * i);
    }
    for (std::size_t i = kKeyWords; i < kScheduleWords; ++i) {
        std::uint32_t temp = mEncrypt[i - 1];
        if (i % kKeyWords == 0) {
            temp = subWord(rotr32(temp, 24)) ^
                   (std::uint32_t{kTables.roundConstant[i / kKeyWords - 1]} << 24);
        } else if (i % kKeyWords == 4) {
            temp = subWord(temp);
        }
        mEncrypt[i] = mEncrypt[i - kKeyWords] ^ temp;
    }
    // The equivalent inverse cipher: round keys in reverse order, the inner ones passed
    // through InvMixColumns.
    for (int round = 0; round <= kRounds; ++round) {
        for (int c = 0; c < BlockWords; ++c) {
            const std::uint32_t w = mEncrypt[(kRounds - round) * BlockWords + c];
            const bool inner = round > 0 && round < kRounds;
            mDecrypt[round * BlockWords + c] =
                inner ? kTables.decrypt[0][kTables.sbox[byteOf(w, 0)]] ^
                            kTables.decrypt[1][kTables.sbox[byteOf(w, 1)]] ^
                            kTables.decrypt[2][kTables.sbox[byteOf(w, 2)]] ^
                            kTables.decrypt[3][kTables.sbox[byteOf(w, 3)]]
                      : w;
        }
    }
    for (std::size_t i = 0; i < kScheduleWords; ++i) {
        storeWord(mEncrypt[i], mEncryptBytes.data() + 4 * i);
        storeWord(mDecrypt[i], mDecryptBytes.data() + 4 * i);
    }
}

template <int BlockWords>
Rijndael<BlockWords>::~Rijndael() {
    OPENSSL_cleanse(mEncrypt.data(), sizeof(mEncrypt));
    OPENSSL_cleanse(mDecrypt.data(), sizeof(mDecrypt));
    OPENSSL_cleanse(mEncryptBytes.data(), sizeof(mEncryptBytes));
    OPENSSL_cleanse(mDecryptBytes.data(), sizeof(mDecryptBytes));
}

// A single block on the round instructions is a chain of one block from a zero vector. Wide
// vectors gain only on many blocks, and chained encryption takes one block at a time.
template <int BlockWords>
void Rijndael<BlockWords>::encryptBlock(std::span<const std::uint8_t, kBlockBytes> in,
                                        std::span<std::uint8_t, kBlockBytes> out) const {
    if (mEngine != CipherEngine::Tables) {
        std::array<std::uint8_t, kBlockBytes> zero{};
        detail::aesRoundsEncryptCbc(mEncryptBytes.data(), in.data(), out.data(), 1, zero.data());
        return;
    }
    cipherPass<BlockWords, kRounds, false>(mEncrypt.data(), kTables.encrypt, kTables.sbox,
                                           in.data(), out.data());
}

template <int BlockWords>
void Rijndael<BlockWords>::decryptBlock(std::span<const std::uint8_t, kBlockBytes> in,
                                        std::span<std::uint8_t, kBlockBytes> out) const {
    if (mEngine != CipherEngine::Tables) {
        std::array<std::uint8_t, kBlockBytes> zero{};
        detail::aesRoundsDecryptCbc(mDecryptBytes.data(), in.data(), out.data(), 1, zero.data());
        return;
    }
    cipherPass<BlockWords, kRounds, true>(mDecrypt.data(), kTables.decrypt, kTables.inverseSbox,
                                          in.data(), out.data());
}

template <int BlockWords>
void Rijndael<BlockWords>::encryptCbc(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                                      std::span<std::uint8_t, kBlockBytes> chain) const {
    const std::size_t blocks = in.size() / kBlockBytes;
    if (mEngine != CipherEngine::Tables) {
        detail::aesRoundsEncryptCbc(mEncryptBytes.data(), in.data(), out.data(), blocks,
                                    chain.data());
        return;
    }
    for (std::size_t at = 0; at < blocks * kBlockBytes; at += kBlockBytes) {
        std::array<std::uint8_t, kBlockBytes> block;
        std::copy_n(in.data() + at, kBlockBytes, block.data());
        xorBlock(block.data(), chain.data(), kBlockBytes);
        encryptBlock(block, chain);
        std::copy_n(chain.data(), kBlockBytes, out.data() + at);
    }
}

template <int BlockWords>
void Rijndael<BlockWords>::decryptCbc(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                                      std::span<std::uint8_t, kBlockBytes> chain) const {
    const std::size_t blocks = in.size() / kBlockBytes;
    if (mEngine == CipherEngine::WideAesRounds) {
        detail::wideAesRoundsDecryptCbc(mDecryptBytes.data(), in.data(), out.data(), blocks,
                                        chain.data());
        return;
    }
    if (mEngine == CipherEngine::AesRounds) {
        detail::aesRoundsDecryptCbc(mDecryptBytes.data(), in.data(), out.data(), blocks,
                                    chain.data());
        return;
    }
    for (std::size_t at = 0; at < blocks * kBlockBytes; at += kBlockBytes) {
        std::array<std::uint8_t, kBlockBytes> sealed;
        std::copy_n(in.data() + at, kBlockBytes, sealed.data());
        const auto block = out.subspan(at).first<kBlockBytes>();
        decryptBlock(sealed, block);
        xorBlock(block.data(), chain.data(), kBlockBytes);
        std::copy(sealed.begin(), sealed.end(), chain.begin());
    }
}

template class Rijndael<4>;
template class Rijndael<8>;

}  // namespace pel::crypto
