/*
 * Offers the content scrambler and the configured block cipher, each directly or on a worker task.
 * The block cipher calls read "AESConfig.json" anew on each use, so a failed read is returned as
 * an error before any data is processed or any task started. The scrambler calls take their key as
 * an argument and need no world.
 */
#include "app/content/aes_cryption.h"

#include <stdexcept>

#include "engine/core/world.h"
#include "engine/crypto/aes_config.h"
#include "engine/crypto/scrambler.h"
#include "engine/platform/platform.h"

namespace pel::app {

namespace {

pel::Result<pel::crypto::AesConfig> loadConfig(pel::World& world) {
    return pel::crypto::loadAesConfig(world.service<pel::Platform>().resourcesDir() /
                                      "AESConfig.json");
}

}  // namespace

AESCryption::Bytes AESCryption::EncryptionXOR(std::span<const std::uint8_t> data,
                                              std::uint8_t key) {
    return pel::crypto::scramble(data, key);
}

pel::Task<AESCryption::Bytes> AESCryption::EncryptionXORAsync(Bytes data, std::uint8_t key) {
    // The key is captured by value because the task may run after the caller has returned.
    return pel::startTask(std::move(data), [key](Bytes&& input, const pel::CancelToken&) {
        // The task owns its input: scramble that buffer and hand it back.
        pel::crypto::scrambleInPlace(input, key);
        return std::move(input);
    });
}

pel::Result<AESCryption::Bytes> AESCryption::Encryption(pel::World& world,
                                                        std::span<const std::uint8_t> data) {
    auto config = loadConfig(world);
    if (!config) {
        return config.error();
    }
    return pel::crypto::encryptWithConfig(data, *config);
}

pel::Result<AESCryption::Bytes> AESCryption::Decryption(pel::World& world,
                                                        std::span<const std::uint8_t> data) {
    auto config = loadConfig(world);
    if (!config) {
        return config.error();
    }
    return pel::crypto::decryptWithConfig(data, *config);
}

pel::Result<pel::Task<AESCryption::Bytes>> AESCryption::DecryptionAsyncTask(pel::World& world,
                                                                            Bytes data) {
    auto config = loadConfig(world);
    if (!config) {
        return config.error();
    }
    // The settings move into the task with the data, so the worker uses neither the world nor the
    // caller's buffers.
    return pel::startTask(std::move(data),
                          [settings = std::move(*config)](Bytes&& input, const pel::CancelToken&) {
                              auto plain = pel::crypto::decryptWithConfig(input, settings);
                              if (!plain) {
                                  // The task's function returns plain bytes and has no error
                                  // result, so a failed decryption leaves it as an exception.
                                  throw std::runtime_error(plain.error().message);
                              }
                              return std::move(*plain);
                          });
}

}  // namespace pel::app
