#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/core/result.h"
#include "engine/tasks/task.h"

namespace pel {
class World;
}

namespace pel::app {

// Protection of content bundles: the byte scrambler that scrambled bundles use, and block
// encryption under the "AESConfig" resource (which no load path uses).
class AESCryption {
public:
    using Bytes = std::vector<std::uint8_t>;

    // Same length, scrambled or de-scrambled (the transform is its own inverse).
    static Bytes EncryptionXOR(std::span<const std::uint8_t> data, std::uint8_t key);
    // The same on a worker task; the task owns its copy of the input.
    static pel::Task<Bytes> EncryptionXORAsync(Bytes data, std::uint8_t key);

    // Rijndael-256-CBC under the key derived from the world's "AESConfig" resource.
    static pel::Result<Bytes> Encryption(pel::World& world, std::span<const std::uint8_t> data);
    static pel::Result<Bytes> Decryption(pel::World& world, std::span<const std::uint8_t> data);
    // Reads the settings on the calling thread and decrypts on a worker task; a wrong key
    // or damaged data ends the task as faulted.
    static pel::Result<pel::Task<Bytes>> DecryptionAsyncTask(pel::World& world, Bytes data);
};

}  // namespace pel::app
