#include "engine/crypto/block_cipher.h"

#include <array>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

#include "engine/crypto/rijndael256.h"
#include "tests/crypto/hex.h"

namespace pel::crypto {
namespace {

std::array<std::uint8_t, 32> filled(std::uint8_t first) {
    std::array<std::uint8_t, 32> bytes{};
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

const std::array<std::uint8_t, 32> kKey = filled(0x00);
const std::array<std::uint8_t, 32> kIv = filled(0x80);

std::vector<std::uint8_t> sample(std::size_t size) {
    std::vector<std::uint8_t> data(size);
    for (std::size_t i = 0; i < size; ++i) {
        data[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    return data;
}

std::vector<std::uint8_t> encrypted(const std::vector<std::uint8_t>& plain) {
    Result<std::vector<std::uint8_t>> out = encryptCbc(plain, kKey, kIv);
    EXPECT_TRUE(out.ok());
    return out.ok() ? *out : std::vector<std::uint8_t>{};
}

struct LengthCase {
    std::size_t plain;
    std::size_t encrypted;
};

class CbcLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(CbcLength, PadsToWholeBlocksAndRoundTrips) {
    const auto plain = sample(GetParam().plain);
    const auto sealed = encrypted(plain);
    ASSERT_EQ(sealed.size(), GetParam().encrypted);
    Result<std::vector<std::uint8_t>> opened = decryptCbc(sealed, kKey, kIv);
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    EXPECT_EQ(*opened, plain);
}

INSTANTIATE_TEST_SUITE_P(Lengths, CbcLength,
                         ::testing::Values(LengthCase{0, 32}, LengthCase{1, 32}, LengthCase{31, 32},
                                           LengthCase{32, 64}, LengthCase{33, 64},
                                           LengthCase{64, 96}, LengthCase{1000, 1024}));

// Decrypting block by block with the bare cipher shows the chaining and the padding.
TEST(Cbc, ChainsBlocksAndAppendsPkcs7Padding) {
    const auto plain = sample(40);
    const auto sealed = encrypted(plain);
    ASSERT_EQ(sealed.size(), 64u);
    const Rijndael256 cipher(kKey);
    std::vector<std::uint8_t> opened(64);
    for (std::size_t block = 0; block < 2; ++block) {
        cipher.decryptBlock(std::span<const std::uint8_t, 32>(sealed.data() + 32 * block, 32),
                            std::span<std::uint8_t, 32>(opened.data() + 32 * block, 32));
        const std::uint8_t* chain = block == 0 ? kIv.data() : sealed.data();
        for (std::size_t i = 0; i < 32; ++i) {
            opened[32 * block + i] ^= chain[i];
        }
    }
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), opened.begin()));
    for (std::size_t i = 40; i < 64; ++i) {
        EXPECT_EQ(opened[i], 24) << i;
    }
}

TEST(Cbc, SameDataUnderAnotherIvDiffersInEveryBlock) {
    const auto plain = std::vector<std::uint8_t>(64, 0x41);
    const auto a = encrypted(plain);
    const auto b = *encryptCbc(plain, kKey, filled(0x81));
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t block = 0; block < a.size() / 32; ++block) {
        EXPECT_FALSE(std::equal(a.begin() + 32 * block, a.begin() + 32 * (block + 1),
                                b.begin() + 32 * block))
            << block;
    }
    // Identical plain blocks do not show as identical cipher blocks.
    EXPECT_FALSE(std::equal(a.begin(), a.begin() + 32, a.begin() + 32));
}

struct DamageCase {
    const char* name;
    std::vector<std::uint8_t> (*damage)(std::vector<std::uint8_t> sealed);
};

class CbcDamage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(CbcDamage, FailsAsAValue) {
    // 64 bytes of 'A': the last plain byte outside the padding is 0x41, never valid padding.
    const auto sealed = encrypted(std::vector<std::uint8_t>(64, 0x41));
    Result<std::vector<std::uint8_t>> opened = decryptCbc(GetParam().damage(sealed), kKey, kIv);
    ASSERT_FALSE(opened.ok());
    EXPECT_FALSE(opened.error().message.empty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, CbcDamage,
                         ::testing::Values(DamageCase{"Empty",
                                                      [](std::vector<std::uint8_t>) {
                                                          return std::vector<std::uint8_t>{};
                                                      }},
                                           DamageCase{"CutByOneByte",
                                                      [](std::vector<std::uint8_t> s) {
                                                          s.pop_back();
                                                          return s;
                                                      }},
                                           DamageCase{"LastBlockDropped",
                                                      [](std::vector<std::uint8_t> s) {
                                                          s.resize(s.size() - 32);
                                                          return s;
                                                      }},
                                           DamageCase{"LastByteOfPaddingChanged",
                                                      [](std::vector<std::uint8_t> s) {
                                                          // Flips the last padding byte through the
                                                          // chaining: 0x20 becomes 0x21.
                                                          s[s.size() - 33] ^= 0x01;
                                                          return s;
                                                      }},
                                           DamageCase{"InnerPaddingByteChanged",
                                                      [](std::vector<std::uint8_t> s) {
                                                          s[s.size() - 40] ^= 0x10;
                                                          return s;
                                                      }},
                                           DamageCase{"LastBlockGarbled",
                                                      [](std::vector<std::uint8_t> s) {
                                                          s.back() ^= 0xff;
                                                          return s;
                                                      }}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(Cbc, WrongKeyFailsOnThePaddingCheck) {
    const auto sealed = encrypted(testing::bytesOf("the figure's catalogue"));
    for (std::uint8_t first : {0x01, 0x10, 0x55, 0xf0}) {
        Result<std::vector<std::uint8_t>> opened = decryptCbc(sealed, filled(first), kIv);
        ASSERT_FALSE(opened.ok()) << int(first);
        EXPECT_NE(opened.error().message.find("padding"), std::string::npos);
    }
}

}  // namespace
}  // namespace pel::crypto
