#include "engine/crypto/rijndael256.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <mcrypt.h>
#include <openssl/evp.h>

#include "tests/crypto/hex.h"

namespace pel::crypto {
namespace {

using testing::fromHex;
using testing::toHex;

template <class Cipher>
std::vector<std::uint8_t> encryptOne(const std::vector<std::uint8_t>& key,
                                     const std::vector<std::uint8_t>& plain,
                                     CipherEngine engine = availableCipherEngines().back()) {
    const Cipher cipher(std::span<const std::uint8_t, 32>(key.data(), 32), engine);
    std::vector<std::uint8_t> out(Cipher::kBlockBytes);
    cipher.encryptBlock(
        std::span<const std::uint8_t, Cipher::kBlockBytes>(plain.data(), Cipher::kBlockBytes),
        std::span<std::uint8_t, Cipher::kBlockBytes>(out.data(), out.size()));
    return out;
}

template <class Cipher>
std::vector<std::uint8_t> decryptOne(const std::vector<std::uint8_t>& key,
                                     const std::vector<std::uint8_t>& encrypted,
                                     CipherEngine engine = availableCipherEngines().back()) {
    const Cipher cipher(std::span<const std::uint8_t, 32>(key.data(), 32), engine);
    std::vector<std::uint8_t> out(Cipher::kBlockBytes);
    cipher.decryptBlock(
        std::span<const std::uint8_t, Cipher::kBlockBytes>(encrypted.data(), Cipher::kBlockBytes),
        std::span<std::uint8_t, Cipher::kBlockBytes>(out.data(), out.size()));
    return out;
}

struct KnownAnswer {
    const char* name;
    const char* key;
    const char* plain;
    const char* encrypted;
};

// 256-bit block, 256-bit key. "Gladman": Brian Gladman's Rijndael vector set (key: hex
// digits of e, plain text: hex digits of pi), block 32 / key 32. "VariableKey": the first
// variable-key vector of the Rijndael submission's known-answer files for this block and
// key size (key 80 00 .. 00, plain text zero).
const KnownAnswer kBlock256[] = {
    {"Gladman", "2b7e151628aed2a6abf7158809cf4f3c762e7160f38b4da56a784d9045190cfe",
     "3243f6a8885a308d313198a2e03707344a4093822299f31d0082efa98ec4e6c8",
     "a49406115dfb30a40418aafa4869b7c6a886ff31602a7dd19c889dc64f7e4e7a"},
    {"VariableKey", "8000000000000000000000000000000000000000000000000000000000000000",
     "0000000000000000000000000000000000000000000000000000000000000000",
     "e62abce069837b65309be4eda2c0e149fe56c07b7082d3287f592c4a4927a277"},
};

// The same code with the 128-bit block is AES-256: FIPS-197 appendix C.3 and Gladman's
// block 16 / key 32 vector.
const KnownAnswer kBlock128[] = {
    {"Fips197", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
    {"Gladman", "2b7e151628aed2a6abf7158809cf4f3c762e7160f38b4da56a784d9045190cfe",
     "3243f6a8885a308d313198a2e0370734", "1a6e6c2c662e7da6501ffb62bc9e93f3"},
};

const char* engineName(CipherEngine engine) {
    switch (engine) {
        case CipherEngine::Tables:
            return "Tables";
        case CipherEngine::AesRounds:
            return "AesRounds";
        case CipherEngine::WideAesRounds:
            return "WideAesRounds";
    }
    return "Unknown";
}

// Every engine this processor runs: the tables always, the round instructions where it has them.
class Rijndael256Engine : public ::testing::TestWithParam<CipherEngine> {
protected:
    Rijndael256 cipher(const std::vector<std::uint8_t>& key) const {
        const Rijndael256 made(std::span<const std::uint8_t, 32>(key.data(), 32), GetParam());
        EXPECT_EQ(made.engine(), GetParam());
        return made;
    }
};

INSTANTIATE_TEST_SUITE_P(Engines, Rijndael256Engine,
                         ::testing::ValuesIn(std::vector<CipherEngine>(
                             availableCipherEngines().begin(), availableCipherEngines().end())),
                         [](const auto& test) { return std::string(engineName(test.param)); });

TEST_P(Rijndael256Engine, EncryptsAndDecryptsTheKnownAnswers) {
    for (const KnownAnswer& v : kBlock256) {
        SCOPED_TRACE(v.name);
        EXPECT_EQ(toHex(encryptOne<Rijndael256>(fromHex(v.key), fromHex(v.plain), GetParam())),
                  v.encrypted);
        EXPECT_EQ(toHex(decryptOne<Rijndael256>(fromHex(v.key), fromHex(v.encrypted), GetParam())),
                  v.plain);
    }
}

class RijndaelAesBlockKnownAnswer : public ::testing::TestWithParam<KnownAnswer> {};

TEST_P(RijndaelAesBlockKnownAnswer, EncryptsAndDecrypts) {
    const KnownAnswer& v = GetParam();
    EXPECT_EQ(toHex(encryptOne<RijndaelAesBlock>(fromHex(v.key), fromHex(v.plain))), v.encrypted);
    EXPECT_EQ(toHex(decryptOne<RijndaelAesBlock>(fromHex(v.key), fromHex(v.encrypted))), v.plain);
}

INSTANTIATE_TEST_SUITE_P(Vectors, RijndaelAesBlockKnownAnswer, ::testing::ValuesIn(kBlock128),
                         [](const auto& test) { return std::string(test.param.name); });

std::vector<std::uint8_t> randomBytes(std::mt19937& random, std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    for (auto& b : bytes) {
        b = static_cast<std::uint8_t>(random());
    }
    return bytes;
}

std::vector<std::uint8_t> opensslAes256Ecb(const std::vector<std::uint8_t>& key,
                                           const std::vector<std::uint8_t>& plain) {
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    std::vector<std::uint8_t> out(plain.size() + 16);
    int written = 0;
    EVP_EncryptInit_ex(context, EVP_aes_256_ecb(), nullptr, key.data(), nullptr);
    EVP_CIPHER_CTX_set_padding(context, 0);
    EVP_EncryptUpdate(context, out.data(), &written, plain.data(), static_cast<int>(plain.size()));
    EVP_CIPHER_CTX_free(context);
    out.resize(static_cast<std::size_t>(written));
    return out;
}

// Key schedule, S-box and round structure are shared by both block widths, so agreement
// with OpenSSL's AES-256 on many keys covers everything but the wider ShiftRows.
TEST(Rijndael, AesBlockAgreesWithOpenSsl) {
    std::mt19937 random(20240229);
    for (int i = 0; i < 200; ++i) {
        const auto key = randomBytes(random, 32);
        const auto plain = randomBytes(random, 16);
        ASSERT_EQ(toHex(encryptOne<RijndaelAesBlock>(key, plain)),
                  toHex(opensslAes256Ecb(key, plain)))
            << "key " << toHex(key);
    }
}

TEST_P(Rijndael256Engine, DecryptionInvertsEncryption) {
    std::mt19937 random(7);
    for (int i = 0; i < 200; ++i) {
        const auto key = randomBytes(random, 32);
        const auto plain = randomBytes(random, 32);
        const auto encrypted = encryptOne<Rijndael256>(key, plain, GetParam());
        EXPECT_NE(encrypted, plain);
        ASSERT_EQ(decryptOne<Rijndael256>(key, encrypted, GetParam()), plain);
    }
}

TEST_P(Rijndael256Engine, EncryptsInPlace) {
    const auto key = fromHex(kBlock256[0].key);
    auto block = fromHex(kBlock256[0].plain);
    const Rijndael256 c = cipher(key);
    c.encryptBlock(std::span<const std::uint8_t, 32>(block.data(), 32),
                   std::span<std::uint8_t, 32>(block.data(), 32));
    EXPECT_EQ(toHex(block), kBlock256[0].encrypted);
    c.decryptBlock(std::span<const std::uint8_t, 32>(block.data(), 32),
                   std::span<std::uint8_t, 32>(block.data(), 32));
    EXPECT_EQ(toHex(block), kBlock256[0].plain);
}

// libmcrypt's rijndael-256 in chained mode over whole blocks (it pads nothing), in place.
std::vector<std::uint8_t> mcryptCbc(bool encrypt, const std::vector<std::uint8_t>& key,
                                    std::vector<std::uint8_t> iv, std::vector<std::uint8_t> data) {
    MCRYPT module = mcrypt_module_open(const_cast<char*>("rijndael-256"), nullptr,
                                       const_cast<char*>("cbc"), nullptr);
    if (module == MCRYPT_FAILED) {
        ADD_FAILURE() << "libmcrypt has no rijndael-256";
        return {};
    }
    EXPECT_EQ(mcrypt_generic_init(module, const_cast<std::uint8_t*>(key.data()), 32, iv.data()), 0);
    const int size = static_cast<int>(data.size());
    EXPECT_EQ(encrypt ? mcrypt_generic(module, data.data(), size)
                      : mdecrypt_generic(module, data.data(), size),
              0);
    mcrypt_generic_deinit(module);
    mcrypt_module_close(module);
    return data;
}

using Chain = std::span<std::uint8_t, 32>;

// Random keys, vectors and lengths from one block to past the longest run an engine decrypts at
// once, with and without a remainder: the same bytes as libmcrypt each way.
TEST_P(Rijndael256Engine, AgreesWithLibmcryptBothWays) {
    std::mt19937 random(20240613);
    for (int trial = 0; trial < 120; ++trial) {
        const auto key = randomBytes(random, 32);
        const auto iv = randomBytes(random, 32);
        const std::size_t blocks = 1 + trial % 40;
        const auto plain = randomBytes(random, 32 * blocks);
        const Rijndael256 c = cipher(key);
        SCOPED_TRACE(::testing::Message() << blocks << " blocks, key " << toHex(key));

        std::vector<std::uint8_t> sealed(plain.size());
        std::vector<std::uint8_t> chain = iv;
        c.encryptCbc(plain, sealed, Chain(chain.data(), 32));
        const auto expected = mcryptCbc(true, key, iv, plain);
        ASSERT_EQ(toHex(sealed), toHex(expected));
        EXPECT_EQ(chain, std::vector<std::uint8_t>(sealed.end() - 32, sealed.end()))
            << "the chain ends on the last cipher block";

        std::vector<std::uint8_t> opened(plain.size());
        chain = iv;
        c.decryptCbc(expected, opened, Chain(chain.data(), 32));
        ASSERT_EQ(toHex(opened), toHex(plain));
        EXPECT_EQ(chain, std::vector<std::uint8_t>(expected.end() - 32, expected.end()));
        ASSERT_EQ(toHex(mcryptCbc(false, key, iv, sealed)), toHex(plain));
    }
}

// In place, and in two parts with the chain carried over: the same bytes as one call.
TEST_P(Rijndael256Engine, ChainsInPlaceAndInParts) {
    std::mt19937 random(99);
    const auto key = randomBytes(random, 32);
    const auto iv = randomBytes(random, 32);
    const auto plain = randomBytes(random, 32 * 37);
    const Rijndael256 c = cipher(key);
    const auto expected = mcryptCbc(true, key, iv, plain);

    std::vector<std::uint8_t> data = plain;
    std::vector<std::uint8_t> chain = iv;
    c.encryptCbc(data, data, Chain(chain.data(), 32));
    EXPECT_EQ(toHex(data), toHex(expected));
    chain = iv;
    c.decryptCbc(data, data, Chain(chain.data(), 32));
    EXPECT_EQ(toHex(data), toHex(plain));

    for (std::size_t split : {1u, 9u, 17u, 36u}) {
        SCOPED_TRACE(split);
        const std::span<const std::uint8_t> whole(expected);
        std::vector<std::uint8_t> opened(expected.size());
        chain = iv;
        c.decryptCbc(whole.first(32 * split), std::span(opened).first(32 * split),
                     Chain(chain.data(), 32));
        c.decryptCbc(whole.subspan(32 * split), std::span(opened).subspan(32 * split),
                     Chain(chain.data(), 32));
        EXPECT_EQ(toHex(opened), toHex(plain));
    }
}

TEST(Rijndael, TakesTheFastestEngineAndTheAesBlockRunsOnTables) {
    const std::vector<std::uint8_t> key(32, 1);
    const std::span<const std::uint8_t, 32> view(key.data(), 32);
    EXPECT_EQ(availableCipherEngines().front(), CipherEngine::Tables);
    EXPECT_EQ(Rijndael256(view).engine(), availableCipherEngines().back());
    EXPECT_EQ(RijndaelAesBlock(view).engine(), CipherEngine::Tables);
    EXPECT_EQ(RijndaelAesBlock(view, availableCipherEngines().back()).engine(),
              CipherEngine::Tables);
}

}  // namespace
}  // namespace pel::crypto
