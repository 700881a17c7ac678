#include "engine/storage/credential_store.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/core/log.h"
#include "engine/storage/file_io.h"

namespace pel {
namespace {

constexpr std::array<std::uint8_t, 8> kMagic = {'P', 'E', 'L', 'S', 'E', 'A', 'L', '1'};
constexpr std::size_t kKeyBytes = crypto_secretbox_xchacha20poly1305_KEYBYTES;
constexpr std::size_t kNonceBytes = crypto_secretbox_xchacha20poly1305_NONCEBYTES;
constexpr std::size_t kMacBytes = crypto_secretbox_xchacha20poly1305_MACBYTES;

using SecretBytes = std::vector<std::uint8_t, GuardedAllocator<std::uint8_t>>;
using SecretMap = std::map<std::string, SecretBytes, std::less<>>;

void appendField(SecretBytes& out, const std::uint8_t* data, std::size_t size) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<std::uint8_t>(size >> shift));
    }
    out.insert(out.end(), data, data + size);
}

// Plain layout: per entry the name and the secret, each as a 32-bit little-endian length
// followed by its bytes.
SecretBytes serialise(const SecretMap& secrets) {
    std::size_t size = 0;
    for (const auto& [name, secret] : secrets) {
        size += 8 + name.size() + secret.size();
    }
    SecretBytes out;
    out.reserve(size);  // each guarded block costs pages: one is enough
    for (const auto& [name, secret] : secrets) {
        appendField(out, reinterpret_cast<const std::uint8_t*>(name.data()), name.size());
        appendField(out, secret.data(), secret.size());
    }
    return out;
}

std::optional<SecretMap> parse(const SecretBytes& plain) {
    SecretMap secrets;
    std::size_t at = 0;
    auto field = [&](SecretBytes& out) {
        if (plain.size() - at < 4) {
            return false;
        }
        std::size_t size = 0;
        for (int i = 0; i < 4; ++i) {
            size |= std::size_t{plain[at + i]} << (8 * i);
        }
        at += 4;
        if (plain.size() - at < size) {
            return false;
        }
        out.assign(plain.begin() + static_cast<std::ptrdiff_t>(at),
                   plain.begin() + static_cast<std::ptrdiff_t>(at + size));
        at += size;
        return true;
    };
    while (at < plain.size()) {
        SecretBytes name;
        SecretBytes secret;
        if (!field(name) || !field(secret)) {
            return std::nullopt;
        }
        secrets[std::string(name.begin(), name.end())] = std::move(secret);
    }
    return secrets;
}

}  // namespace

struct CredentialStore::Impl {
    std::filesystem::path folder;
    unsigned char* key = nullptr;  // guarded memory from libsodium
    mutable std::mutex mutex;
    // A store in memory keeps its sealed file's bytes here instead.
    bool inMemory = false;
    mutable std::vector<std::uint8_t> sealedInMemory;

    Impl() : key(static_cast<unsigned char*>(sodium_malloc(kKeyBytes))) {}
    ~Impl() { sodium_free(key); }

    std::filesystem::path keyPath() const { return folder / kKeyFileName; }
    std::filesystem::path sealedPath() const { return folder / kSealedFileName; }

    // Starts on one data folder may race here: the key is created only where none exists,
    // and the loser of the race reads the winner's key instead of replacing it.
    Result<void> loadOrMakeKey() {
        for (int attempt = 0; attempt < 2; ++attempt) {
            const std::filesystem::path path = keyPath();
            struct stat info {};
            if (::lstat(path.c_str(), &info) == 0) {
                return readKey(path, info);
            }
            if (errno != ENOENT) {
                return Error{"cannot read install key " + path.string() + ": " +
                             std::strerror(errno)};
            }
            randombytes_buf(key, kKeyBytes);
            Result<bool> created = createFileAtomic(
                path, std::span<const std::uint8_t>(key, kKeyBytes), FileAccess::OwnerOnly);
            if (!created) {
                return created.error();
            }
            if (*created) {
                return {};
            }
        }
        return Error{"install key " + keyPath().string() + " keeps vanishing"};
    }

    Result<void> readKey(const std::filesystem::path& path, const struct stat& info) {
        if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
            return Error{"install key " + path.string() + " is not a plain file of this user"};
        }
        Result<std::vector<std::uint8_t>> bytes = readFile(path);
        if (!bytes) {
            return bytes.error();
        }
        const bool intact = bytes->size() == kKeyBytes;
        if (intact) {
            std::memcpy(key, bytes->data(), kKeyBytes);
        }
        sodium_memzero(bytes->data(), bytes->size());
        if (!intact) {
            log::warning(
                "install key {} is damaged; making a new one (secrets sealed under the "
                "old key cannot be read any more)",
                path.string());
            randombytes_buf(key, kKeyBytes);
            return writeFileAtomic(path, std::span<const std::uint8_t>(key, kKeyBytes),
                                   FileAccess::OwnerOnly);
        }
        if ((info.st_mode & 077) != 0) {
            log::warning("install key {} was open to other users; restricting it to its owner",
                         path.string());
            if (::chmod(path.c_str(), 0600) != 0) {
                return Error{"cannot restrict the mode of " + path.string()};
            }
        }
        return {};
    }

    // The sealed secrets: empty when there is no file, no value when the file cannot be
    // trusted (reported here).
    std::optional<SecretMap> load() const {
        const std::filesystem::path path = sealedPath();
        std::error_code error;
        if (inMemory ? sealedInMemory.empty()
                     : !std::filesystem::exists(std::filesystem::symlink_status(path, error))) {
            return SecretMap{};
        }
        Result<std::vector<std::uint8_t>> sealed =
            inMemory ? Result<std::vector<std::uint8_t>>(sealedInMemory) : readFile(path);
        if (!sealed) {
            log::warning("cannot read sealed credentials: {}", sealed.error().message);
            return std::nullopt;
        }
        const std::size_t header = kMagic.size() + kNonceBytes;
        if (sealed->size() < header + kMacBytes ||
            !std::equal(kMagic.begin(), kMagic.end(), sealed->begin())) {
            log::warning(
                "sealed credentials {} are not in the expected format; reading them as "
                "absent",
                path.string());
            return std::nullopt;
        }
        SecretBytes plain(sealed->size() - header - kMacBytes);
        if (crypto_secretbox_xchacha20poly1305_open_easy(
                plain.data(), sealed->data() + header, sealed->size() - header,
                sealed->data() + kMagic.size(), key) != 0) {
            log::warning(
                "sealed credentials {} failed authentication (tampered or sealed under "
                "another key); reading them as absent",
                path.string());
            return std::nullopt;
        }
        std::optional<SecretMap> secrets = parse(plain);
        if (!secrets) {
            log::warning("sealed credentials {} are damaged; reading them as absent",
                         path.string());
        }
        return secrets;
    }

    // The sealed secrets for a change; an untrusted file is kept aside for inspection and
    // the change starts from an empty set.
    SecretMap loadForChange() const {
        std::optional<SecretMap> secrets = load();
        if (secrets || inMemory) {
            return secrets ? std::move(*secrets) : SecretMap{};
        }
        const std::filesystem::path aside = sealedPath().string() + ".untrusted";
        std::error_code error;
        std::filesystem::rename(sealedPath(), aside, error);
        if (!error) {
            log::warning("moved the untrusted sealed credentials aside to {}", aside.string());
        }
        return {};
    }

    Result<void> store(const SecretMap& secrets) const {
        const SecretBytes plain = serialise(secrets);
        std::vector<std::uint8_t> sealed(kMagic.size() + kNonceBytes + kMacBytes + plain.size());
        std::copy(kMagic.begin(), kMagic.end(), sealed.begin());
        std::uint8_t* nonce = sealed.data() + kMagic.size();
        randombytes_buf(nonce, kNonceBytes);
        crypto_secretbox_xchacha20poly1305_easy(nonce + kNonceBytes, plain.data(), plain.size(),
                                                nonce, key);
        if (inMemory) {
            sealedInMemory = std::move(sealed);
            return {};
        }
        return writeFileAtomic(sealedPath(), sealed, FileAccess::OwnerOnly);
    }
};

CredentialStore::CredentialStore(std::unique_ptr<Impl> impl) : mImpl(std::move(impl)) {}
CredentialStore::~CredentialStore() = default;

Result<std::unique_ptr<CredentialStore>> CredentialStore::open(
    const std::filesystem::path& folder) {
    if (sodium_init() < 0) {
        return Error{"cannot initialise libsodium"};
    }
    auto impl = std::make_unique<Impl>();
    if (impl->key == nullptr) {
        return Error{"cannot allocate protected memory for the install key"};
    }
    impl->folder = folder;
    if (Result<void> loaded = impl->loadOrMakeKey(); !loaded) {
        return Error{"credential store unavailable: " + loaded.error().message};
    }
    return std::unique_ptr<CredentialStore>(new CredentialStore(std::move(impl)));
}

Result<std::unique_ptr<CredentialStore>> CredentialStore::inMemory() {
    if (sodium_init() < 0) {
        return Error{"cannot initialise libsodium"};
    }
    auto impl = std::make_unique<Impl>();
    if (impl->key == nullptr) {
        return Error{"cannot allocate protected memory for the install key"};
    }
    impl->inMemory = true;
    randombytes_buf(impl->key, kKeyBytes);
    return std::unique_ptr<CredentialStore>(new CredentialStore(std::move(impl)));
}

Result<void> CredentialStore::put(std::string_view name, std::string_view secret) {
    if (name.empty()) {
        return Error{"a secret needs a name"};
    }
    std::lock_guard lock(mImpl->mutex);
    SecretMap secrets = mImpl->loadForChange();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(secret.data());
    secrets[std::string(name)] = SecretBytes(bytes, bytes + secret.size());
    return mImpl->store(secrets);
}

std::optional<Secret> CredentialStore::get(std::string_view name) const {
    std::lock_guard lock(mImpl->mutex);
    std::optional<SecretMap> secrets = mImpl->load();
    if (!secrets) {
        return std::nullopt;
    }
    auto found = secrets->find(name);
    if (found == secrets->end()) {
        return std::nullopt;
    }
    return Secret(std::string_view(reinterpret_cast<const char*>(found->second.data()),
                                   found->second.size()));
}

Result<void> CredentialStore::remove(std::string_view name) {
    std::lock_guard lock(mImpl->mutex);
    SecretMap secrets = mImpl->loadForChange();
    secrets.erase(std::string(name));
    return mImpl->store(secrets);
}

}  // namespace pel
