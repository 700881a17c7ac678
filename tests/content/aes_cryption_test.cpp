#include "app/content/aes_cryption.h"

#include <gtest/gtest.h>

#include "engine/core/world.h"
#include "engine/platform/platform.h"

namespace pel::testing {

using namespace pel::app;
namespace {

std::vector<std::uint8_t> bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

TEST(ContentScrambler, CasesOfTheByteScrambler) {
    const std::vector<std::uint8_t> data = bytesOf("Pelmoras figure bundle");
    EXPECT_TRUE(AESCryption::EncryptionXOR({}, 0x11).empty());
    auto once = AESCryption::EncryptionXOR(data, 0x11);
    EXPECT_EQ(once.size(), data.size());
    EXPECT_NE(once, data);
    EXPECT_EQ(AESCryption::EncryptionXOR(once, 0x11), data);
    EXPECT_NE(AESCryption::EncryptionXOR(once, 0x12), data) << "another key does not restore it";
    auto task = AESCryption::EncryptionXORAsync(data, 0x11);
    task.wait();
    ASSERT_NE(task.result(), nullptr);
    EXPECT_EQ(*task.result(), once) << "the task form gives the same bytes";
}

TEST(ContentCipher, BlockEncryptionRoundTripsAndRoundsUpTo32Bytes) {
    World world;
    PlatformSettings settings;
    settings.resourcesDir = PELMORAS_RESOURCES_DIR;
    world.service<Platform>().configure(settings).ok();
    for (std::size_t length : {0u, 1u, 31u, 32u, 33u}) {
        SCOPED_TRACE(length);
        std::vector<std::uint8_t> plain(length, 0x42);
        auto sealed = AESCryption::Encryption(world, plain);
        ASSERT_TRUE(sealed.ok()) << sealed.error().message;
        EXPECT_EQ(sealed->size(), (length / 32 + 1) * 32);
        auto opened = AESCryption::Decryption(world, *sealed);
        ASSERT_TRUE(opened.ok());
        EXPECT_EQ(*opened, plain);
        auto task = AESCryption::DecryptionAsyncTask(world, *sealed);
        ASSERT_TRUE(task.ok());
        task->wait();
        ASSERT_NE(task->result(), nullptr);
        EXPECT_EQ(*task->result(), plain);
    }
    auto damaged = AESCryption::DecryptionAsyncTask(world, std::vector<std::uint8_t>(32, 7));
    ASSERT_TRUE(damaged.ok());
    damaged->wait();
    EXPECT_EQ(damaged->state(), TaskState::Faulted);
}

}  // namespace
}  // namespace pel::testing
