#include "engine/crypto/block_cipher.h"

#include <algorithm>
#include <array>
#include <new>

#include <fmt/format.h>

#include "engine/crypto/rijndael256.h"

namespace pel::crypto {
namespace {

using ConstBlock = std::span<const std::uint8_t, kCipherBlockBytes>;

// Checks every padding byte without branching on the secret-dependent bytes, and gives
// the padding length, or 0 when the padding is bad.
std::size_t paddingLength(std::span<const std::uint8_t, kCipherBlockBytes> last) {
    const std::uint8_t pad = last[kCipherBlockBytes - 1];
    unsigned bad = (pad == 0) | (pad > kCipherBlockBytes);
    for (std::size_t i = 0; i < kCipherBlockBytes; ++i) {
        // Inside the padding when the index from the end is below pad.
        const unsigned inside = (kCipherBlockBytes - 1 - i) < pad;
        bad |= inside & (last[i] != pad);
    }
    return bad ? 0 : pad;
}

}  // namespace

Result<std::vector<std::uint8_t>> encryptCbc(std::span<const std::uint8_t> data, CipherKeyView key,
                                             CipherIvView iv) {
    try {
        const Rijndael256 cipher(key);
        const std::size_t whole = data.size() / kCipherBlockBytes;
        const std::size_t pad = kCipherBlockBytes - data.size() % kCipherBlockBytes;
        std::vector<std::uint8_t> out(data.begin(), data.end());
        out.resize((whole + 1) * kCipherBlockBytes, static_cast<std::uint8_t>(pad));
        std::array<std::uint8_t, kCipherBlockBytes> chain;
        std::copy(iv.begin(), iv.end(), chain.begin());
        cipher.encryptCbc(out, out, chain);
        return out;
    } catch (const std::bad_alloc&) {
        return Error{fmt::format("block encryption: no memory for {} bytes", data.size())};
    }
}

Result<std::vector<std::uint8_t>> decryptCbc(std::span<const std::uint8_t> data, CipherKeyView key,
                                             CipherIvView iv) {
    if (data.empty() || data.size() % kCipherBlockBytes != 0) {
        return Error{
            fmt::format("block decryption: {} bytes is not a whole number of {}-byte "
                        "blocks (truncated or damaged data)",
                        data.size(), kCipherBlockBytes)};
    }
    try {
        const Rijndael256 cipher(key);
        std::vector<std::uint8_t> out(data.size());
        std::array<std::uint8_t, kCipherBlockBytes> chain;
        std::copy(iv.begin(), iv.end(), chain.begin());
        cipher.decryptCbc(data, out, chain);
        const std::size_t pad = paddingLength(
            ConstBlock(out.data() + out.size() - kCipherBlockBytes, kCipherBlockBytes));
        if (pad == 0) {
            return Error{"block decryption: bad padding (wrong key or damaged data)"};
        }
        out.resize(out.size() - pad);
        return out;
    } catch (const std::bad_alloc&) {
        return Error{fmt::format("block decryption: no memory for {} bytes", data.size())};
    }
}

}  // namespace pel::crypto
