#include "engine/crypto/aes_config.h"

#include <gtest/gtest.h>

#include "engine/storage/file_io.h"
#include "tests/crypto/hex.h"
#include "tests/support/temp_dir.h"

namespace pel::crypto {
namespace {

TEST(AesConfig, ParsesPasswordAndSalt) {
    Result<AesConfig> config = parseAesConfig(R"({"password": "pw", "salt": "sälz", "x": 1})");
    ASSERT_TRUE(config.ok()) << config.error().message;
    EXPECT_EQ(config->password, "pw");
    EXPECT_EQ(config->salt, "sälz");
}

struct BadConfig {
    const char* name;
    const char* json;
    const char* mentions;
};

class AesConfigRefused : public ::testing::TestWithParam<BadConfig> {};

TEST_P(AesConfigRefused, GivesAnError) {
    Result<AesConfig> config = parseAesConfig(GetParam().json);
    ASSERT_FALSE(config.ok());
    EXPECT_NE(config.error().message.find(GetParam().mentions), std::string::npos)
        << config.error().message;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AesConfigRefused,
    ::testing::Values(
        BadConfig{"NotJson", "password=pw", "not a JSON object"},
        BadConfig{"Array", R"(["pw", "salt"])", "not a JSON object"},
        BadConfig{"NoPassword", R"({"salt": "s"})", "\"password\" is missing"},
        BadConfig{"EmptyPassword", R"({"password": "", "salt": "s"})", "\"password\" is empty"},
        BadConfig{"EmptySalt", R"({"password": "p", "salt": ""})", "\"salt\" is empty"},
        BadConfig{"NumberSalt", R"({"password": "p", "salt": 12345678})",
                  "\"salt\" is not a string"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(AesConfig, ShippedResourceIsUsable) {
    Result<AesConfig> config =
        loadAesConfig(std::filesystem::path(PELMORAS_SOURCE_DIR) / "data/resources/AESConfig.json");
    ASSERT_TRUE(config.ok()) << config.error().message;
    EXPECT_FALSE(config->password.empty());
    EXPECT_FALSE(config->salt.empty());
}

TEST(AesConfig, MissingFileIsAnError) {
    testing::TempDir dir;
    Result<AesConfig> config = loadAesConfig(dir / "AESConfig.json");
    ASSERT_FALSE(config.ok());
    EXPECT_NE(config.error().message.find("AESConfig.json"), std::string::npos);
}

TEST(AesConfig, EncryptionRoundTripsUnderTheSameSettingsOnly) {
    const AesConfig config{"first password", "first salt"};
    for (std::size_t size : {0u, 1u, 31u, 32u, 33u, 5000u}) {
        std::vector<std::uint8_t> plain(size, 0x5c);
        Result<std::vector<std::uint8_t>> sealed = encryptWithConfig(plain, config);
        ASSERT_TRUE(sealed.ok());
        EXPECT_EQ(sealed->size(), (size / 32 + 1) * 32);
        Result<std::vector<std::uint8_t>> opened = decryptWithConfig(*sealed, config);
        ASSERT_TRUE(opened.ok()) << opened.error().message;
        EXPECT_EQ(*opened, plain);
    }
    Result<std::vector<std::uint8_t>> sealed =
        encryptWithConfig(testing::bytesOf("item catalogue"), config);
    ASSERT_TRUE(sealed.ok());
    EXPECT_FALSE(decryptWithConfig(*sealed, AesConfig{"other password", "first salt"}).ok());
    EXPECT_FALSE(decryptWithConfig(*sealed, AesConfig{"first password", "other salt"}).ok());
}

TEST(AesConfig, EmptySettingsAreRefusedForEncryption) {
    EXPECT_FALSE(encryptWithConfig(testing::bytesOf("x"), AesConfig{}).ok());
    EXPECT_FALSE(decryptWithConfig(std::vector<std::uint8_t>(32), AesConfig{"p", ""}).ok());
}

}  // namespace
}  // namespace pel::crypto
