/*
 * Checks a store that seals named secrets in one file under a key kept in a second file, both in
 * the folder passed to open. The fixture opens the store repeatedly on one temporary folder, so
 * that what is read back comes from disk. Other tests alter, delete or loosen the two files
 * between openings and expect a logged warning and a store that still works, while a key path that
 * cannot be a file makes open fail. The final test opens three stores at once, which must agree on
 * one key.
 */
#include "engine/storage/credential_store.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine/storage/file_io.h"
#include "engine/storage/settings_store.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace pel {
namespace {

// Mixes a space with &, = and %, so escaping or splitting the value anywhere on its way would
// break the round trip.
constexpr const char* kSecret = "p&ss=1 %-very-secret";

class CredentialStoreTest : public ::testing::Test {
protected:
    // Builds a new store from whatever the folder holds. A failed open is recorded as a test
    // failure and gives null, so the pointer needs a check before use.
    std::unique_ptr<CredentialStore> open() {
        Result<std::unique_ptr<CredentialStore>> store = CredentialStore::open(mDir.path());
        EXPECT_TRUE(store.ok()) << (store.ok() ? "" : store.error().message);
        return store.ok() ? std::move(store.value()) : nullptr;
    }
    std::filesystem::path keyFile() const { return mDir / CredentialStore::kKeyFileName; }
    std::filesystem::path sealedFile() const { return mDir / CredentialStore::kSealedFileName; }

    // A failed read is recorded and gives an empty vector, so the calling test runs on instead of
    // reading a missing value.
    std::vector<std::uint8_t> bytesOf(const std::filesystem::path& path) {
        Result<std::vector<std::uint8_t>> bytes = readFile(path);
        EXPECT_TRUE(bytes.ok());
        return bytes.ok() ? *bytes : std::vector<std::uint8_t>{};
    }

    testing::TempDir mDir;
};

// Gives the permission bits without the file type. If stat fails, info is still zeroed, so the
// result is 0 next to the recorded failure.
mode_t modeOf(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 0777;
}

// Searches the raw bytes, so a zero byte in a binary file does not end the search early.
bool contains(const std::vector<std::uint8_t>& haystack, std::string_view needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
           haystack.end();
}

TEST_F(CredentialStoreTest, SecretRoundTripsAcrossReopening) {
    {
        auto store = open();
        ASSERT_TRUE(store);
        EXPECT_FALSE(store->get("mLoginPass").has_value());
        ASSERT_TRUE(store->put("mLoginPass", kSecret).ok());
        ASSERT_TRUE(store->put("other", "ペルモラス").ok());
        ASSERT_TRUE(store->put("empty", "").ok());
        // The explicit length 3 carries the zero byte; built from the literal alone, the view
        // would end after "a".
        ASSERT_TRUE(store->put("binary", std::string_view("a\0b", 3)).ok());
        EXPECT_EQ(store->get("mLoginPass"), kSecret);
    }
    // The first store is gone at the end of the block above, so these values must come from the
    // files. An empty secret comes back as "", which is distinct from the nullopt of an absent
    // name.
    auto store = open();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->get("mLoginPass"), kSecret);
    EXPECT_EQ(store->get("other"), "ペルモラス");
    EXPECT_EQ(store->get("empty"), "");
    EXPECT_EQ(store->get("binary"), std::string("a\0b", 3));
    EXPECT_FALSE(store->get("absent").has_value());
}

TEST_F(CredentialStoreTest, PutReplacesAndRemoveDeletesOnlyThatName) {
    auto store = open();
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->put("mLoginPass", "old").ok());
    ASSERT_TRUE(store->put("mLoginPass", "new").ok());
    ASSERT_TRUE(store->put("keep", "kept").ok());
    EXPECT_EQ(store->get("mLoginPass"), "new");
    ASSERT_TRUE(store->remove("mLoginPass").ok());
    EXPECT_FALSE(store->get("mLoginPass").has_value());
    EXPECT_EQ(store->get("keep"), "kept");
    // Removing a name that was not stored counts as success, but an empty name is refused by put.
    EXPECT_TRUE(store->remove("never-there").ok());
    EXPECT_FALSE(store->put("", "x").ok());
}

TEST_F(CredentialStoreTest, SecretIsInNoFileAndNoLogLine) {
    // Starts before either store is opened, so lines logged while opening are searched as well.
    testing::LogCapture log;
    auto settings = SettingsStore::open(mDir / SettingsStore::kFileName);
    ASSERT_TRUE(settings.ok());
    ASSERT_TRUE((*settings)->setString("mLoginID", "a+b@x.jp").ok());
    ASSERT_TRUE((*settings)->setInt("mLoginFlg", 1).ok());
    auto store = open();
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->put("mLoginPass", kSecret).ok());
    ASSERT_EQ(store->get("mLoginPass"), kSecret);
    settings->reset();

    // Counts the files scanned, because a loop over an empty folder would pass without checking
    // anything.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(mDir.path())) {
        SCOPED_TRACE(entry.path().string());
        EXPECT_FALSE(contains(bytesOf(entry.path()), kSecret));
        ++files;
    }
    EXPECT_GE(files, 3);  // database, key, sealed file
    EXPECT_FALSE(contains(bytesOf(mDir / SettingsStore::kFileName), kSecret));
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.text.find(kSecret), std::string::npos) << line.text;
    }
}

TEST_F(CredentialStoreTest, KeyAndSealedFilesAreOwnerOnly) {
    auto store = open();
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->put("mLoginPass", kSecret).ok());
    EXPECT_EQ(modeOf(keyFile()), 0600u);
    EXPECT_EQ(modeOf(sealedFile()), 0600u);
    EXPECT_EQ(std::filesystem::file_size(keyFile()), 32u);
}

// The first open creates the key and its store is destroyed within the statement. The file is then
// made readable to others, and the second open must put it back to 0600 and still succeed.
TEST_F(CredentialStoreTest, KeyOpenToOthersIsRestrictedWithAWarning) {
    ASSERT_TRUE(open());
    ::chmod(keyFile().c_str(), 0644);
    testing::LogCapture log;
    auto store = open();
    ASSERT_TRUE(store);
    EXPECT_TRUE(log.contains("restricting it to its owner"));
    EXPECT_EQ(modeOf(keyFile()), 0600u);
}

// The second open has to read the existing key. A new key on each start would make earlier secrets
// unreadable, as SecretsSealedUnderAnotherKeyReadAsAbsent shows.
TEST_F(CredentialStoreTest, KeyIsMadeOncePerInstall) {
    ASSERT_TRUE(open());
    const auto key = bytesOf(keyFile());
    ASSERT_TRUE(open());
    EXPECT_EQ(bytesOf(keyFile()), key);
}

struct TamperCase {
    const char* name;
    // Edits the sealed bytes in place. A plain function pointer is enough because the lambdas in
    // the table capture nothing.
    void (*tamper)(std::vector<std::uint8_t>& sealed);
};

// Takes the parameter through WithParamInterface, because TestWithParam would bring in a second
// ::testing::Test base beside the fixture's.
class CredentialTamper : public CredentialStoreTest,
                         public ::testing::WithParamInterface<TamperCase> {};

// Saves a secret, closes the store, changes the sealed file and opens it again. The damage must
// cost the old secret but neither the opening nor later saves.
TEST_P(CredentialTamper, TamperedFileReadsAsAbsentWithAWarning) {
    {
        auto store = open();
        ASSERT_TRUE(store);
        ASSERT_TRUE(store->put("mLoginPass", kSecret).ok());
    }
    std::vector<std::uint8_t> sealed = bytesOf(sealedFile());
    GetParam().tamper(sealed);
    ASSERT_TRUE(writeFileAtomic(sealedFile(), sealed, FileAccess::OwnerOnly).ok());

    // The capture starts after the tampering, so its first line belongs to the reopening or the
    // read that follows.
    testing::LogCapture log;
    auto store = open();
    ASSERT_TRUE(store);
    EXPECT_FALSE(store->get("mLoginPass").has_value());
    ASSERT_FALSE(log.lines().empty());
    EXPECT_EQ(log.lines().front().level, log::Level::Warning);
    EXPECT_TRUE(log.contains("reading them as absent")) << log.lines().front().text;

    // A new secret can be saved again; the untrusted file is kept aside, not overwritten.
    ASSERT_TRUE(store->put("mLoginPass", "fresh").ok());
    EXPECT_EQ(store->get("mLoginPass"), "fresh");
    // The suffix is added to the string, since the path operator / would add a folder level
    // instead.
    EXPECT_EQ(bytesOf(sealedFile().string() + ".untrusted"), sealed);
}

// Changes a single bit, the smallest damage there is. An offset past the end throws from at and
// fails the test instead of writing outside the vector.
void flipAt(std::vector<std::uint8_t>& bytes, std::size_t at) {
    bytes.at(at) ^= 0x01;
}

// The offsets assume eight bytes before the nonce and 24 more before the tag, so the tag case
// flips byte 32. Cutting to 20 bytes ends the file before the tag begins. A change of the file
// layout has to be carried over here.
INSTANTIATE_TEST_SUITE_P(
    Kinds, CredentialTamper,
    ::testing::Values(
        TamperCase{"Header", [](std::vector<std::uint8_t>& b) { flipAt(b, 0); }},
        TamperCase{"Nonce", [](std::vector<std::uint8_t>& b) { flipAt(b, 8); }},
        TamperCase{"Tag", [](std::vector<std::uint8_t>& b) { flipAt(b, 8 + 24); }},
        TamperCase{"Body", [](std::vector<std::uint8_t>& b) { flipAt(b, b.size() - 1); }},
        TamperCase{"Truncated", [](std::vector<std::uint8_t>& b) { b.resize(b.size() - 5); }},
        TamperCase{"CutToHeader", [](std::vector<std::uint8_t>& b) { b.resize(20); }},
        TamperCase{"Empty", [](std::vector<std::uint8_t>& b) { b.clear(); }}),
    [](const auto& test) { return std::string(test.param.name); });

// With the key file gone, open makes a new key, while the sealed file is intact but belongs to the
// old one. Opening must still succeed, and the secret must read as absent instead of as wrong
// bytes.
TEST_F(CredentialStoreTest, SecretsSealedUnderAnotherKeyReadAsAbsent) {
    {
        auto store = open();
        ASSERT_TRUE(store->put("mLoginPass", kSecret).ok());
    }
    std::filesystem::remove(keyFile());  // as after restoring only part of a backup
    testing::LogCapture log;
    auto store = open();
    ASSERT_TRUE(store);
    EXPECT_FALSE(store->get("mLoginPass").has_value());
    EXPECT_TRUE(log.contains("failed authentication"));
}

// Five bytes stand where 32 are expected. Open must write a full key again, and the store must be
// usable with it straight away.
TEST_F(CredentialStoreTest, DamagedKeyFileIsReplacedWithAWarning) {
    ASSERT_TRUE(open());
    { std::ofstream(keyFile(), std::ios::trunc) << "short"; }
    testing::LogCapture log;
    auto store = open();
    ASSERT_TRUE(store);
    EXPECT_TRUE(log.contains("is damaged"));
    EXPECT_EQ(std::filesystem::file_size(keyFile()), 32u);
    ASSERT_TRUE(store->put("mLoginPass", kSecret).ok());
    EXPECT_EQ(store->get("mLoginPass"), kSecret);
}

// Calls open directly, since the fixture's helper would record the expected error as a failure.
// The directory must still be there afterwards.
TEST_F(CredentialStoreTest, KeyPathThatIsNoFileIsAnError) {
    std::filesystem::create_directory(keyFile());
    Result<std::unique_ptr<CredentialStore>> store = CredentialStore::open(mDir.path());
    ASSERT_FALSE(store.ok());
    EXPECT_NE(store.error().message.find(CredentialStore::kKeyFileName), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory(keyFile()));
}

// Three first starts on one empty folder: whichever makes the key first, every store must end
// up with that key, so a secret sealed by one opens in the others. Repeated, because a race
// only shows now and then.
TEST_F(CredentialStoreTest, FirstStartsRacingOnOneFolderShareOneKey) {
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const std::filesystem::path folder = mDir / ("round" + std::to_string(round));
        ASSERT_TRUE(std::filesystem::create_directory(folder));
        // A starting gate: each thread lowers the count and spins until it reaches zero, so the
        // three openings begin as close together as possible.
        std::atomic<int> waiting{3};
        std::vector<std::unique_ptr<CredentialStore>> stores(3);
        std::vector<std::thread> starts;
        for (int i = 0; i < 3; ++i) {
            // The index is captured by value because the loop goes on changing it. The references
            // stay valid because the threads are joined before those locals go away.
            starts.emplace_back([&, i] {
                waiting.fetch_sub(1);
                while (waiting.load() > 0) {
                }
                auto store = CredentialStore::open(folder);
                if (store) {
                    // Each thread writes its own element of a vector sized beforehand, so no lock
                    // is needed. A failed open leaves null there, which is asserted after the
                    // join.
                    stores[i] = std::move(*store);
                }
            });
        }
        // Joining comes before any assertion, since an early return with a thread still joinable
        // would end the program.
        for (std::thread& start : starts) {
            start.join();
        }
        for (const auto& store : stores) {
            ASSERT_TRUE(store);
        }
        // The other two stores were already open when this secret is saved, so get has to find
        // what was sealed after their opening.
        ASSERT_TRUE(stores[0]->put("mLoginPass", kSecret).ok());
        EXPECT_EQ(stores[1]->get("mLoginPass"), kSecret);
        EXPECT_EQ(stores[2]->get("mLoginPass"), kSecret);
        EXPECT_EQ(modeOf(folder / CredentialStore::kKeyFileName), 0600u);
    }
}

}  // namespace
}  // namespace pel
