#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/result.h"
#include "engine/secret/secret.h"

namespace pel {

// Secrets by name (the saved sign-in password), sealed with XChaCha20-Poly1305 under a
// random key made once per install. The key and the sealed secrets live in two files of
// mode 0600 in the data folder; both are replaced atomically. A sealed file that fails
// authentication (tampered, truncated, or sealed under another key) reads as empty, with
// a warning. Secrets are never logged; names are. Plain secrets exist only in guarded memory.
class CredentialStore {
public:
    static constexpr const char* kKeyFileName = "credentials.key";
    static constexpr const char* kSealedFileName = "credentials.sealed";

    // Reads the install key from `folder` (which must exist), making one when there is none.
    static Result<std::unique_ptr<CredentialStore>> open(const std::filesystem::path& folder);
    // A store whose key and sealed secrets stay in memory until it is destroyed, for a start
    // whose data folder cannot be written.
    static Result<std::unique_ptr<CredentialStore>> inMemory();
    ~CredentialStore();
    CredentialStore(const CredentialStore&) = delete;
    CredentialStore& operator=(const CredentialStore&) = delete;

    Result<void> put(std::string_view name, std::string_view secret);
    // No value when the name is absent or the sealed file cannot be trusted.
    std::optional<Secret> get(std::string_view name) const;
    // Removing an absent name succeeds.
    Result<void> remove(std::string_view name);

private:
    struct Impl;
    explicit CredentialStore(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> mImpl;
};

}  // namespace pel
