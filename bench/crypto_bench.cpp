// Block decryption against libmcrypt's rijndael-256 (the same cipher) and OpenSSL's AES-256
// (AES-NI where the processor has it) in the same run, on each engine the processor runs and
// through decryptCbc; chained encryption against OpenSSL's; the content scrambler against a
// plain copy of the same size. Anchors run first; the figures under test report "vs_ANCHOR"
// ratios.
#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <mcrypt.h>
#include <openssl/evp.h>

#include "bench/anchor.h"
#include "engine/crypto/block_cipher.h"
#include "engine/crypto/rijndael256.h"
#include "engine/crypto/scrambler.h"

namespace {

using pel::bench::recordAnchor;
using pel::bench::reportAgainst;
using pel::bench::SpeedMeter;

constexpr std::size_t kCipherBytes = 16u << 20;
constexpr std::size_t kScrambleBytes = 50u << 20;

std::vector<std::uint8_t> sample(std::size_t size) {
    std::vector<std::uint8_t> data(size);
    for (std::size_t i = 0; i < size; ++i) {
        data[i] = static_cast<std::uint8_t>(i * 131 + (i >> 11));
    }
    return data;
}

const std::vector<std::uint8_t> kKey = [] {
    std::vector<std::uint8_t> key(32);
    std::iota(key.begin(), key.end(), 1);
    return key;
}();
const std::vector<std::uint8_t> kIv(32, 0x5a);

const auto kKeyView = std::span<const std::uint8_t, 32>(kKey.data(), 32);
const auto kIvView = std::span<const std::uint8_t, 32>(kIv.data(), 32);

const std::vector<std::uint8_t>& sealedSample() {
    static const std::vector<std::uint8_t> sealed =
        pel::crypto::encryptCbc(sample(kCipherBytes), kKeyView, kIvView).value();
    return sealed;
}

// libmcrypt decrypts in place; each call starts from a copy of the sealed data in a reused
// buffer, which spares it the fresh output buffer that decryptCbc pays for.
void BM_McryptRijndael256CbcDecrypt(benchmark::State& state) {
    const std::vector<std::uint8_t>& sealed = sealedSample();
    std::vector<std::uint8_t> work(sealed.size());
    MCRYPT module = mcrypt_module_open(const_cast<char*>("rijndael-256"), nullptr,
                                       const_cast<char*>("cbc"), nullptr);
    if (module == MCRYPT_FAILED) {
        state.SkipWithError("libmcrypt has no rijndael-256");
        return;
    }
    const std::vector<std::uint8_t> plain = sample(kCipherBytes);
    SpeedMeter meter;
    for (auto _ : state) {
        std::memcpy(work.data(), sealed.data(), sealed.size());
        std::vector<std::uint8_t> iv = kIv;
        mcrypt_generic_init(module, const_cast<std::uint8_t*>(kKey.data()), 32, iv.data());
        mdecrypt_generic(module, work.data(), static_cast<int>(work.size()));
        mcrypt_generic_deinit(module);
        benchmark::DoNotOptimize(work.data());
    }
    recordAnchor("mcrypt", meter.bytesPerSecond(state, static_cast<double>(sealed.size())));
    mcrypt_module_close(module);
    // The anchor is only one if it is the same cipher: its plain text must be ours.
    if (std::memcmp(work.data(), plain.data(), plain.size()) != 0) {
        state.SkipWithError("libmcrypt's rijndael-256 disagrees with decryptCbc");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sealed.size()));
}
BENCHMARK(BM_McryptRijndael256CbcDecrypt)->Unit(benchmark::kMillisecond);

void BM_OpensslAes256CbcDecrypt(benchmark::State& state) {
    const std::vector<std::uint8_t> plain = sample(kCipherBytes);
    std::vector<std::uint8_t> sealed(plain.size() + 16);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    int written = 0;
    int last = 0;
    EVP_EncryptInit_ex(context, EVP_aes_256_cbc(), nullptr, kKey.data(), kIv.data());
    EVP_EncryptUpdate(context, sealed.data(), &written, plain.data(),
                      static_cast<int>(plain.size()));
    EVP_EncryptFinal_ex(context, sealed.data() + written, &last);
    sealed.resize(static_cast<std::size_t>(written + last));

    SpeedMeter meter;
    for (auto _ : state) {
        // A fresh output buffer per call, as decryptCbc returns one.
        std::vector<std::uint8_t> opened(sealed.size() + 16);
        EVP_DecryptInit_ex(context, EVP_aes_256_cbc(), nullptr, kKey.data(), kIv.data());
        EVP_DecryptUpdate(context, opened.data(), &written, sealed.data(),
                          static_cast<int>(sealed.size()));
        if (EVP_DecryptFinal_ex(context, opened.data() + written, &last) != 1) {
            state.SkipWithError("decryption failed");
            break;
        }
        benchmark::DoNotOptimize(opened.data());
    }
    recordAnchor("openssl_aes", meter.bytesPerSecond(state, static_cast<double>(sealed.size())));
    EVP_CIPHER_CTX_free(context);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sealed.size()));
}
BENCHMARK(BM_OpensslAes256CbcDecrypt)->Unit(benchmark::kMillisecond);

void BM_Rijndael256CbcDecrypt(benchmark::State& state) {
    const std::vector<std::uint8_t>& sealed = sealedSample();
    SpeedMeter meter;
    for (auto _ : state) {
        auto opened = pel::crypto::decryptCbc(sealed, kKeyView, kIvView);
        if (!opened) {
            state.SkipWithError("decryption failed");
            break;
        }
        benchmark::DoNotOptimize(opened->data());
    }
    const double speed = meter.bytesPerSecond(state, static_cast<double>(sealed.size()));
    reportAgainst(state, "mcrypt", speed);
    reportAgainst(state, "openssl_aes", speed);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sealed.size()));
}
BENCHMARK(BM_Rijndael256CbcDecrypt)->Unit(benchmark::kMillisecond);

// One engine of the cipher on its own, into a buffer it reuses (as libmcrypt's anchor does).
void BM_Rijndael256EngineCbcDecrypt(benchmark::State& state) {
    const auto engine = static_cast<pel::crypto::CipherEngine>(state.range(0));
    const pel::crypto::Rijndael256 cipher(kKeyView, engine);
    if (cipher.engine() != engine) {
        state.SkipWithError("this processor does not run the engine");
        return;
    }
    const std::vector<std::uint8_t>& sealed = sealedSample();
    std::vector<std::uint8_t> opened(sealed.size());
    SpeedMeter meter;
    for (auto _ : state) {
        std::array<std::uint8_t, 32> chain;
        std::copy(kIv.begin(), kIv.end(), chain.begin());
        cipher.decryptCbc(sealed, opened, chain);
        benchmark::DoNotOptimize(opened.data());
    }
    const double speed = meter.bytesPerSecond(state, static_cast<double>(sealed.size()));
    reportAgainst(state, "mcrypt", speed);
    reportAgainst(state, "openssl_aes", speed);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sealed.size()));
}
BENCHMARK(BM_Rijndael256EngineCbcDecrypt)
    ->ArgName("engine")
    ->DenseRange(0, static_cast<int>(pel::crypto::CipherEngine::WideAesRounds))
    ->Unit(benchmark::kMillisecond);

// Chained encryption cannot run blocks side by side, in either library.
void BM_OpensslAes256CbcEncrypt(benchmark::State& state) {
    const std::vector<std::uint8_t> plain = sample(kCipherBytes);
    std::vector<std::uint8_t> sealed(plain.size() + 16);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    SpeedMeter meter;
    for (auto _ : state) {
        int written = 0;
        int last = 0;
        EVP_EncryptInit_ex(context, EVP_aes_256_cbc(), nullptr, kKey.data(), kIv.data());
        EVP_EncryptUpdate(context, sealed.data(), &written, plain.data(),
                          static_cast<int>(plain.size()));
        EVP_EncryptFinal_ex(context, sealed.data() + written, &last);
        benchmark::DoNotOptimize(sealed.data());
    }
    recordAnchor("openssl_aes_encrypt",
                 meter.bytesPerSecond(state, static_cast<double>(plain.size())));
    EVP_CIPHER_CTX_free(context);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * plain.size()));
}
BENCHMARK(BM_OpensslAes256CbcEncrypt)->Unit(benchmark::kMillisecond);

void BM_Rijndael256CbcEncrypt(benchmark::State& state) {
    const std::vector<std::uint8_t> plain = sample(kCipherBytes);
    SpeedMeter meter;
    for (auto _ : state) {
        auto sealed = pel::crypto::encryptCbc(plain, kKeyView, kIvView);
        benchmark::DoNotOptimize(sealed->data());
    }
    reportAgainst(state, "openssl_aes_encrypt",
                  meter.bytesPerSecond(state, static_cast<double>(plain.size())));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * plain.size()));
}
BENCHMARK(BM_Rijndael256CbcEncrypt)->Unit(benchmark::kMillisecond);

void BM_Memcpy(benchmark::State& state) {
    const std::vector<std::uint8_t> data = sample(kScrambleBytes);
    std::vector<std::uint8_t> out(data.size());
    SpeedMeter meter;
    for (auto _ : state) {
        std::memcpy(out.data(), data.data(), data.size());
        benchmark::ClobberMemory();
    }
    recordAnchor("memcpy", meter.bytesPerSecond(state, static_cast<double>(data.size())));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

// What a copy into a fresh buffer pays for that buffer (allocation, first touch, zero fill).
void BM_MemcpyIntoNewBuffer(benchmark::State& state) {
    const std::vector<std::uint8_t> data = sample(kScrambleBytes);
    SpeedMeter meter;
    for (auto _ : state) {
        std::vector<std::uint8_t> out(data.size());
        std::memcpy(out.data(), data.data(), data.size());
        benchmark::DoNotOptimize(out.data());
    }
    recordAnchor("memcpy_new", meter.bytesPerSecond(state, static_cast<double>(data.size())));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_MemcpyIntoNewBuffer)->Unit(benchmark::kMillisecond);

void BM_ScrambleInPlace(benchmark::State& state) {
    std::vector<std::uint8_t> data = sample(kScrambleBytes);
    SpeedMeter meter;
    for (auto _ : state) {
        pel::crypto::scrambleInPlace(data, pel::crypto::kContentKey);
        benchmark::ClobberMemory();
    }
    reportAgainst(state, "memcpy", meter.bytesPerSecond(state, static_cast<double>(data.size())));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_ScrambleInPlace)->Unit(benchmark::kMillisecond);

// The copying form: a new buffer per call, so its anchor is the copy into a new buffer.
void BM_ScrambleCopy(benchmark::State& state) {
    const std::vector<std::uint8_t> data = sample(kScrambleBytes);
    SpeedMeter meter;
    for (auto _ : state) {
        std::vector<std::uint8_t> out = pel::crypto::scramble(data, pel::crypto::kContentKey);
        benchmark::DoNotOptimize(out.data());
    }
    const double speed = meter.bytesPerSecond(state, static_cast<double>(data.size()));
    reportAgainst(state, "memcpy_new", speed);
    reportAgainst(state, "memcpy", speed);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_ScrambleCopy)->Unit(benchmark::kMillisecond);

}  // namespace
