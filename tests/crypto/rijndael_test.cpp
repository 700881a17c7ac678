#include "engine/crypto/rijndael256.h"

#include <random>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "tests/crypto/hex.h"

namespace pel::crypto {
namespace {

using testing::fromHex;
using testing::toHex;

template <class Cipher>
std::vector<std::uint8_t> encryptOne(const std::vector<std::uint8_t>& key,
                                     const std::vector<std::uint8_t>& plain) {
    const Cipher cipher(std::span<const std::uint8_t, 32>(key.data(), 32));
    std::vector<std::uint8_t> out(Cipher::kBlockBytes);
    cipher.encryptBlock(
        std::span<const std::uint8_t, Cipher::kBlockBytes>(plain.data(), Cipher::kBlockBytes),
        std::span<std::uint8_t, Cipher::kBlockBytes>(out.data(), out.size()));
    return out;
}

template <class Cipher>
std::vector<std::uint8_t> decryptOne(const std::vector<std::uint8_t>& key,
                                     const std::vector<std::uint8_t>& encrypted) {
    const Cipher cipher(std::span<const std::uint8_t, 32>(key.data(), 32));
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

class Rijndael256KnownAnswer : public ::testing::TestWithParam<KnownAnswer> {};

TEST_P(Rijndael256KnownAnswer, EncryptsAndDecrypts) {
    const KnownAnswer& v = GetParam();
    EXPECT_EQ(toHex(encryptOne<Rijndael256>(fromHex(v.key), fromHex(v.plain))), v.encrypted);
    EXPECT_EQ(toHex(decryptOne<Rijndael256>(fromHex(v.key), fromHex(v.encrypted))), v.plain);
}

INSTANTIATE_TEST_SUITE_P(Vectors, Rijndael256KnownAnswer, ::testing::ValuesIn(kBlock256),
                         [](const auto& test) { return std::string(test.param.name); });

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

TEST(Rijndael, DecryptionInvertsEncryption) {
    std::mt19937 random(7);
    for (int i = 0; i < 200; ++i) {
        const auto key = randomBytes(random, 32);
        const auto plain = randomBytes(random, 32);
        const auto encrypted = encryptOne<Rijndael256>(key, plain);
        EXPECT_NE(encrypted, plain);
        ASSERT_EQ(decryptOne<Rijndael256>(key, encrypted), plain);
    }
}

TEST(Rijndael, EncryptsInPlace) {
    const auto key = fromHex(kBlock256[0].key);
    auto block = fromHex(kBlock256[0].plain);
    const Rijndael256 cipher(std::span<const std::uint8_t, 32>(key.data(), 32));
    cipher.encryptBlock(std::span<const std::uint8_t, 32>(block.data(), 32),
                        std::span<std::uint8_t, 32>(block.data(), 32));
    EXPECT_EQ(toHex(block), kBlock256[0].encrypted);
    cipher.decryptBlock(std::span<const std::uint8_t, 32>(block.data(), 32),
                        std::span<std::uint8_t, 32>(block.data(), 32));
    EXPECT_EQ(toHex(block), kBlock256[0].plain);
}

}  // namespace
}  // namespace pel::crypto
