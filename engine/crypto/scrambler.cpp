#include "engine/crypto/scrambler.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>

namespace pel::crypto {
namespace {

constexpr std::size_t kPeriod = 256;

// One period of the key stream: whole periods then XOR in fixed-length loops that the
// compiler turns into vector code.
std::array<std::uint8_t, kPeriod> keyStream(std::uint8_t key) {
    std::array<std::uint8_t, kPeriod> stream{};
    std::uint8_t k = key;
    for (std::uint8_t& value : stream) {
        k = static_cast<std::uint8_t>(k + kScrambleStep);
        value = k;
    }
    return stream;
}

// out[i] = in[i] ^ stream[i % kPeriod]. The parameters, not captured pointers, carry the
// no-alias promise, so whole periods become vector code; in-place callers pass the same
// buffer, which the element-wise XOR allows.
void xorWithStream(const std::uint8_t* in, std::uint8_t* out, std::size_t size,
                   const std::uint8_t* __restrict stream) {
    std::size_t at = 0;
    for (; at + kPeriod <= size; at += kPeriod) {
        for (std::size_t j = 0; j < kPeriod; ++j) {
            out[at + j] = in[at + j] ^ stream[j];
        }
    }
    for (std::size_t j = 0; at + j < size; ++j) {
        out[at + j] = in[at + j] ^ stream[j];
    }
}

}  // namespace

std::vector<std::uint8_t> scramble(std::span<const std::uint8_t> data, std::uint8_t key) {
    std::vector<std::uint8_t> out(data.size());
    scrambleInto(data, out, key);
    return out;
}

void scrambleInto(std::span<const std::uint8_t> data, std::span<std::uint8_t> out,
                  std::uint8_t key) {
    assert(out.size() == data.size());
    const auto stream = keyStream(key);
    xorWithStream(data.data(), out.data(), std::min(data.size(), out.size()), stream.data());
}

void scrambleInPlace(std::span<std::uint8_t> data, std::uint8_t key) {
    scrambleInto(data, data, key);
}

}  // namespace pel::crypto
