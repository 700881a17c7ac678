#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/result.h"

namespace pel {

// Integers, floats and strings by key, kept in one SQLite database file. Every write is
// its own transaction. A database that cannot be read (damaged, not a database, not a
// file) is reported, renamed with a ".corrupt-<local time>" suffix and replaced by an empty
// one, so the app starts with defaults instead of failing. Safe to use from several threads.
// Values are never logged (they may be personal); keys are.
class SettingsStore {
public:
    static constexpr const char* kFileName = "settings.db";
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // Fails only when no usable database can be made at `file` (folder missing or not
    // writable, database locked by another program).
    static Result<std::unique_ptr<SettingsStore>> open(
        const std::filesystem::path& file, Clock clock = std::chrono::system_clock::now);
    // A store that keeps its values in memory until it is destroyed, for a start whose data
    // folder cannot be written.
    static Result<std::unique_ptr<SettingsStore>> inMemory();
    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // A key that is absent, or holds a value of another kind, reads as the fallback.
    std::int32_t getInt(std::string_view key, std::int32_t fallback = 0);
    float getFloat(std::string_view key, float fallback = 0.0f);
    std::string getString(std::string_view key, std::string_view fallback = {});
    bool hasKey(std::string_view key);

    Result<void> setInt(std::string_view key, std::int32_t value);
    Result<void> setFloat(std::string_view key, float value);
    Result<void> setString(std::string_view key, std::string_view value);
    // Deleting an absent key succeeds.
    Result<void> deleteKey(std::string_view key);

    // ":memory:" for a store in memory.
    const std::filesystem::path& file() const;

private:
    struct Impl;
    explicit SettingsStore(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> mImpl;
};

}  // namespace pel
