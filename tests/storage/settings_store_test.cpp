/*
 * Checks a settings store on SQLite: typed values under string keys, fallbacks for keys that are
 * absent or hold another kind, and recovery from a damaged database. Tests close the store and
 * open it again on the same path to see what reached the disk. After damage, the old file must be
 * moved aside under a time-stamped name and an empty store must take its place. A fixed clock and
 * a fixed zone make that name predictable. A locked database or a missing folder must not set off
 * this recovery.
 */
#include "engine/storage/settings_store.h"

#include <cstdint>
#include <fstream>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include "engine/storage/file_io.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/time_zone.h"

namespace pel {
namespace {

// 2024-02-29 23:59:58 UTC.
std::chrono::system_clock::time_point fixedNow() {
    return std::chrono::system_clock::time_point(std::chrono::seconds(1709251198));
}
// The stamp is the moment of fixedNow written in UTC, so the two must change together.
constexpr const char* kAsideSuffix = ".corrupt-20240229235958";

class SettingsStoreTest : public ::testing::Test {
protected:
    std::filesystem::path file() const { return mDir / SettingsStore::kFileName; }
    // The extra text follows the stamp, as in the "-2" of a second file from the same second.
    std::filesystem::path aside(const std::string& extra = "") const {
        return file().string() + kAsideSuffix + extra;
    }

    std::unique_ptr<SettingsStore> open() {
        // Passes the fixed clock, without which the name of a file moved aside could not be
        // foretold.
        Result<std::unique_ptr<SettingsStore>> store = SettingsStore::open(file(), fixedNow);
        EXPECT_TRUE(store.ok()) << (store.ok() ? "" : store.error().message);
        return store.ok() ? std::move(store.value()) : nullptr;
    }

    testing::TempDir mDir;
    // The stamp is in local time. On a machine nine hours east of UTC it would read 20240301085958
    // and aside would look for the wrong name.
    testing::TimeZone mUtc{"UTC"};
};

using Value = std::variant<std::int32_t, float, std::string>;

struct StoredCase {
    const char* key;
    Value value;
};

// Covers both ends of the integer range, floats that a short decimal text would spoil, an empty
// string, and a zero byte that needs the explicit length 3. The floats are later compared exactly.
const std::vector<StoredCase> kStoredCases = {
    {"mLoginFlg", std::int32_t{1}},
    {"negative", std::int32_t{-42}},
    {"int.max", std::numeric_limits<std::int32_t>::max()},
    {"int.min", std::numeric_limits<std::int32_t>::min()},
    {"volume", 0.1f},
    {"tiny", 1.0e-30f},
    {"mLoginID", std::string("a+b@x.jp")},
    {"km_assetbundleversioncache__sys_common", std::string("3")},
    {"japanese", std::string("ペルモラス")},
    {"empty", std::string()},
    {"nul.inside", std::string("a\0b", 3)},
};

// The kind held by the variant picks the setter. A failed assertion leaves this function but not
// the calling test.
void store(SettingsStore& settings, const StoredCase& c) {
    Result<void> written = std::visit(
        [&](const auto& v) -> Result<void> {
            using T = std::decay_t<decltype(v)>;
            // The branches not taken are discarded at compile time; with a plain if, passing a
            // string to setInt would have to compile.
            if constexpr (std::is_same_v<T, std::int32_t>) {
                return settings.setInt(c.key, v);
            } else if constexpr (std::is_same_v<T, float>) {
                return settings.setFloat(c.key, v);
            } else {
                return settings.setString(c.key, v);
            }
        },
        c.value);
    ASSERT_TRUE(written.ok()) << written.error().message;
}

// The fallbacks 7, 7.0f and "fallback" occur nowhere among the stored values, so a fallback cannot
// pass for a stored one.
void expectStored(SettingsStore& settings, const StoredCase& c) {
    SCOPED_TRACE(c.key);
    EXPECT_TRUE(settings.hasKey(c.key));
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::int32_t>) {
                EXPECT_EQ(settings.getInt(c.key, 7), v);
            } else if constexpr (std::is_same_v<T, float>) {
                EXPECT_EQ(settings.getFloat(c.key, 7.0f), v);
            } else {
                EXPECT_EQ(settings.getString(c.key, "fallback"), v);
            }
        },
        c.value);
}

TEST_F(SettingsStoreTest, ValuesSurviveReopening) {
    {
        auto settings = open();
        ASSERT_TRUE(settings);
        for (const StoredCase& c : kStoredCases) {
            store(*settings, c);
        }
    }
    auto settings = open();
    ASSERT_TRUE(settings);
    for (const StoredCase& c : kStoredCases) {
        expectStored(*settings, c);
    }
}

TEST_F(SettingsStoreTest, AbsentAndDeletedKeysReadAsFallback) {
    auto settings = open();
    ASSERT_TRUE(settings);
    EXPECT_FALSE(settings->hasKey("mLoginFlg"));
    EXPECT_EQ(settings->getInt("mLoginFlg"), 0);
    EXPECT_EQ(settings->getInt("mLoginFlg", -1), -1);
    EXPECT_EQ(settings->getFloat("f", 2.5f), 2.5f);
    EXPECT_EQ(settings->getString("mLoginID", "none"), "none");

    ASSERT_TRUE(settings->setInt("mLoginFlg", 1).ok());
    ASSERT_TRUE(settings->deleteKey("mLoginFlg").ok());
    EXPECT_FALSE(settings->hasKey("mLoginFlg"));
    EXPECT_EQ(settings->getInt("mLoginFlg", -1), -1);
    EXPECT_TRUE(settings->deleteKey("never-there").ok());

    // Closes the old store first. Assigning alone would open the second while the first still had
    // the database open.
    settings.reset();
    settings = open();
    EXPECT_FALSE(settings->hasKey("mLoginFlg"));
}

// A key holds one value of one kind, and reading it as another converts nothing. The log names the
// key and the kind, but must leave out the value, which may be private.
TEST_F(SettingsStoreTest, ValueOfAnotherKindReadsAsFallbackWithoutLoggingIt) {
    auto settings = open();
    ASSERT_TRUE(settings);
    ASSERT_TRUE(settings->setInt("k", 5).ok());
    ASSERT_TRUE(settings->setString("k", "private-value").ok());  // replaces the integer
    testing::LogCapture log;
    EXPECT_EQ(settings->getInt("k", -1), -1);
    EXPECT_EQ(settings->getFloat("k", 0.5f), 0.5f);
    EXPECT_EQ(settings->getString("k"), "private-value");
    EXPECT_TRUE(log.contains("setting k holds a string value"));
    EXPECT_FALSE(log.contains("private-value"));
}

struct DamageCase {
    const char* name;
    // Damages the database file at the path.
    void (*damage)(const std::filesystem::path& file);
};

// Overwrites the start, where SQLite expects its header string, and cuts the rest to 3034 bytes in
// all. The file is changed in place, so a store that has it open is affected too.
void writeGarbage(const std::filesystem::path& file) {
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        << std::string("\x13garbage that is not a database\xff\xfe", 34) << std::string(3000, 'z');
}

// The header string at the start survives, so looking at that alone would not reveal this damage.
void truncateToHalf(const std::filesystem::path& file) {
    std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2);
}

// Leaves something at the path that cannot be opened as a file, so recovery has to move a folder
// aside as well.
void replaceWithFolder(const std::filesystem::path& file) {
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
}

class SettingsDamage : public SettingsStoreTest,
                       public ::testing::WithParamInterface<DamageCase> {};

TEST_P(SettingsDamage, DamagedDatabaseIsReportedMovedAsideAndReplaced) {
    {
        auto settings = open();
        ASSERT_TRUE(settings);
        // Enough data for several pages, so a cut file loses some of them.
        for (int i = 0; i < 8; ++i) {
            ASSERT_TRUE(
                settings->setString("key" + std::to_string(i), std::string(2500, 'v')).ok());
        }
    }
    GetParam().damage(file());
    // Read before the reopening moves the file. For the folder case this fails, and the comparison
    // further down is skipped.
    Result<std::vector<std::uint8_t>> damaged = readFile(file());

    testing::LogCapture log;
    auto settings = open();
    ASSERT_TRUE(settings);
    // Exactly one report is expected, not one for each statement that fails.
    EXPECT_EQ(log.count("is unreadable"), 1);
    EXPECT_TRUE(log.contains(aside().string()));
    ASSERT_TRUE(std::filesystem::exists(aside()));
    if (damaged.ok()) {
        EXPECT_EQ(readFile(aside()).value(), *damaged);  // kept as it was, for inspection
    }

    // A fresh, working store in its place.
    EXPECT_FALSE(settings->hasKey("key1"));
    ASSERT_TRUE(settings->setInt("mLoginFlg", 1).ok());
    settings.reset();
    settings = open();
    EXPECT_EQ(settings->getInt("mLoginFlg"), 1);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SettingsDamage,
                         ::testing::Values(DamageCase{"Garbage", writeGarbage},
                                           DamageCase{"Truncated", truncateToHalf},
                                           DamageCase{"FolderInTheWay", replaceWithFolder}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(SettingsStoreTest, DamageWhileOpenIsRecoveredOnTheNextAccess) {
    auto settings = open();
    ASSERT_TRUE(settings);
    ASSERT_TRUE(settings->setInt("before", 1).ok());
    // The store still has the database open here, so the damage is first met by the next read.
    writeGarbage(file());

    testing::LogCapture log;
    // This one call has to notice the damage, move the file aside, start an empty database and
    // return the fallback.
    EXPECT_EQ(settings->getInt("before", -1), -1);
    EXPECT_EQ(log.count("is unreadable"), 1);
    EXPECT_TRUE(std::filesystem::exists(aside()));
    ASSERT_TRUE(settings->setInt("after", 2).ok());

    settings.reset();
    settings = open();
    EXPECT_EQ(settings->getInt("after"), 2);
}

// The clock stands still, so both files get the same stamp. The second needs the "-2", or it would
// replace the first copy.
TEST_F(SettingsStoreTest, SecondDamageInTheSameSecondGetsItsOwnName) {
    writeGarbage(file());
    ASSERT_TRUE(open());
    writeGarbage(file());
    ASSERT_TRUE(open());
    EXPECT_TRUE(std::filesystem::exists(aside()));
    EXPECT_TRUE(std::filesystem::exists(aside("-2")));
}

// A missing folder is reported to the caller: it is neither created nor treated as damage.
TEST_F(SettingsStoreTest, MissingFolderIsAnErrorNotACrash) {
    testing::LogCapture log;
    Result<std::unique_ptr<SettingsStore>> settings =
        SettingsStore::open(mDir / "absent" / SettingsStore::kFileName, fixedNow);
    ASSERT_FALSE(settings.ok());
    EXPECT_NE(settings.error().message.find("absent"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(mDir / "absent"));
    EXPECT_FALSE(log.contains("is unreadable"));
}

// Another program holding the database locked is not damage: the write fails, nothing is
// moved aside, and the store works once the lock is gone.
TEST_F(SettingsStoreTest, LockedDatabaseFailsTheWriteAndKeepsTheData) {
    auto settings = open();
    ASSERT_TRUE(settings);
    ASSERT_TRUE(settings->setInt("kept", 3).ok());

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file().c_str(), &other), SQLITE_OK);
    // An exclusive transaction on a second connection keeps the store from writing until it is
    // rolled back.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    testing::LogCapture log;
    Result<void> written = settings->setInt("kept", 4);
    EXPECT_FALSE(written.ok());
    EXPECT_FALSE(log.contains("is unreadable"));
    EXPECT_FALSE(std::filesystem::exists(aside()));

    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // Still 3, so the refused write of 4 left no trace.
    EXPECT_EQ(settings->getInt("kept"), 3);
    ASSERT_TRUE(settings->setInt("kept", 5).ok());
    EXPECT_EQ(settings->getInt("kept"), 5);
}

// The settings hold the user's sign-in state: private under a lax umask, and a file that an
// earlier version left readable is closed up on open.
TEST_F(SettingsStoreTest, DatabaseFileIsTheUsersAlone) {
    // Under 022 a file created with the usual modes would be readable by everyone, so 0600 has to
    // come from the store itself.
    const mode_t previous = ::umask(022);
    {
        auto store = open();
        ASSERT_TRUE(store);
        ASSERT_TRUE(store->setString("k", "v").ok());
    }
    ::umask(previous);
    struct stat info {};
    ASSERT_EQ(::stat(file().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Imitates an existing readable file. Opening must narrow the mode and keep the content.
    ASSERT_EQ(::chmod(file().c_str(), 0644), 0);
    auto reopened = open();
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->getString("k"), "v");
    ASSERT_EQ(::stat(file().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace pel
