/*
 * Checks the file functions against a real temporary folder: atomic writes, create-only writes,
 * whole-file reads, the large buffer and folder creation. Most tests write, read back and compare
 * bytes. The write tests also list the folder, because a temporary file left behind would show
 * there as an extra name. Failures are forced with a size limit, a missing folder or a directory
 * in the way, and the old state must survive them.
 */
#include "engine/storage/file_io.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/file_size_limit.h"
#include "tests/support/temp_dir.h"

namespace pel {
namespace {

// Lists one level only, and directory_iterator gives no fixed order, so the result suits
// comparison with a single expected name; several names would need sorting first.
std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

// A failed read is recorded and gives an empty string, so the Result is never dereferenced without
// a value and the test can go on.
std::string readBack(const std::filesystem::path& path) {
    Result<std::string> text = readTextFile(path);
    EXPECT_TRUE(text.ok()) << (text.ok() ? "" : text.error().message);
    return text.ok() ? *text : std::string();
}

TEST(AtomicWrite, ReplacesContentAndLeavesNoTemporaryFile) {
    testing::TempDir dir;
    const auto file = dir / "pose.txt";
    // The first text is longer than the second, so writing over it in place without shortening the
    // file would leave a visible tail.
    ASSERT_TRUE(writeFileAtomic(file, std::string_view("first version, rather long")).ok());
    ASSERT_TRUE(writeFileAtomic(file, std::string_view("second")).ok());
    EXPECT_EQ(readBack(file), "second");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"pose.txt"});
}

TEST(AtomicWrite, KeepsBinaryBytesExactly) {
    testing::TempDir dir;
    std::vector<std::uint8_t> bytes(70000);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The cast keeps the low 8 bits: index 1 gives 138, and index 2 gives 269 - 256 = 13. As
        // 131 is odd, each run of 256 bytes holds every byte value once.
        bytes[i] = static_cast<std::uint8_t>(i * 131 + 7);
    }
    bytes[10] = 0;
    ASSERT_TRUE(writeFileAtomic(dir / "blob.bin", bytes).ok());
    Result<std::vector<std::uint8_t>> read = readFile(dir / "blob.bin");
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(*read, bytes);
}

TEST(AtomicWrite, EmptyContentGivesEmptyFile) {
    testing::TempDir dir;
    ASSERT_TRUE(writeFileAtomic(dir / "empty", std::string_view()).ok());
    // file_size throws when the file is missing, so this also proves that an empty write creates
    // one.
    EXPECT_EQ(std::filesystem::file_size(dir / "empty"), 0u);
    EXPECT_EQ(readBack(dir / "empty"), "");
}

struct ModeCase {
    FileAccess access;
    mode_t mode;
};

class AtomicWriteMode : public ::testing::TestWithParam<ModeCase> {};

TEST_P(AtomicWriteMode, SetsTheRequestedMode) {
    testing::TempDir dir;
    const auto file = dir / "file";
    // Also when the file existed with another mode before.
    ASSERT_TRUE(writeFileAtomic(file, std::string_view("old"), FileAccess::Shared).ok());
    ::chmod(file.c_str(), 0666);
    // The file now has mode 0666, which neither case asks for, so the expected bits can come only
    // from this write.
    ASSERT_TRUE(writeFileAtomic(file, std::string_view("new"), GetParam().access).ok());
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(info.st_mode & 0777, GetParam().mode);
}

INSTANTIATE_TEST_SUITE_P(Modes, AtomicWriteMode,
                         ::testing::Values(ModeCase{FileAccess::Shared, 0644},
                                           ModeCase{FileAccess::OwnerOnly, 0600}));

TEST(AtomicWrite, FailedWriteKeepsOldContentAndCleansUp) {
    testing::TempDir dir;
    const auto file = dir / "settings.bin";
    ASSERT_TRUE(writeFileAtomic(file, std::string_view("old content")).ok());
    const std::string big(64 * 1024, 'x');
    Result<void> result = [&] {
        // The limit lasts only until the lambda returns, so the checks below run without it. The
        // 65536 bytes are far more than the 4096 allowed, which makes the write fail partway.
        testing::FileSizeLimit limit(4096);
        return writeFileAtomic(file, big);
    }();
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().message.find(file.string()), std::string::npos)
        << result.error().message;
    EXPECT_EQ(readBack(file), "old content");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"settings.bin"});
}

TEST(AtomicWrite, MissingFolderIsAnError) {
    testing::TempDir dir;
    Result<void> result = writeFileAtomic(dir / "no" / "such" / "file", std::string_view("x"));
    ASSERT_FALSE(result.ok());
    // The write must not create parent folders on its own, not even the first level.
    EXPECT_FALSE(std::filesystem::exists(dir / "no"));
}

TEST(AtomicWrite, DirectoryInTheWayIsAnErrorAndLeavesNothing) {
    testing::TempDir dir;
    std::filesystem::create_directory(dir / "target");
    // With something inside the directory, a write that cleared it away would be noticed.
    std::filesystem::create_directory(dir / "target" / "inside");
    EXPECT_FALSE(writeFileAtomic(dir / "target", std::string_view("x")).ok());
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"target"});
    EXPECT_TRUE(std::filesystem::is_directory(dir / "target" / "inside"));
}

TEST(ReadFile, MissingFileAndFolderAreErrors) {
    testing::TempDir dir;
    Result<std::vector<std::uint8_t>> missing = readFile(dir / "absent");
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().message.find("absent"), std::string::npos);
    // On Linux a directory can be opened for reading and fails only at the read itself, so it is a
    // different case from a missing file.
    EXPECT_FALSE(readFile(dir.path()).ok());
    EXPECT_FALSE(readTextFile(dir.path()).ok());
}

// Sizes on both sides of the huge-page threshold and of a huge page's end: the bytes read back
// must be the file's, whatever the buffer's placement.
TEST(ReadLargeFile, GivesTheFileBytesExactlyAndRefusesLargerFiles) {
    testing::TempDir dir;
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4095},
                                   (std::size_t{4} << 20) - 1, (std::size_t{6} << 20) + 3}) {
        SCOPED_TRACE(size);
        std::vector<std::uint8_t> bytes(size);
        for (std::size_t i = 0; i < size; ++i) {
            // Without the shifted part each block of 4096 bytes would be the same, since 7 * 4096
            // is a multiple of 256. With it, block 0 starts with 0 and block 1 with 1, so
            // neighbouring blocks that were swapped or repeated are noticed.
            bytes[i] = static_cast<std::uint8_t>(i * 7 + (i >> 12));
        }
        ASSERT_TRUE(writeFileAtomic(dir / "blob", bytes).ok());
        Result<LargeBuffer> read = readLargeFile(dir / "blob");
        ASSERT_TRUE(read.ok()) << read.error().message;
        ASSERT_EQ(read->size(), size);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), read->data()));
        // One byte less than the file's size must be refused. Size 0 is left out because 0 - 1
        // wraps round to the largest size_t.
        if (size > 0) {
            EXPECT_FALSE(readLargeFile(dir / "blob", size - 1).ok());
        }
    }
    EXPECT_FALSE(readLargeFile(dir / "absent").ok());
}

TEST(LargeBuffer, GrowingKeepsTheBytesWritten) {
    LargeBuffer buffer(3);
    std::copy_n("abc", 3, buffer.data());
    // Growing from 3 bytes to 5 MiB may move the storage, so data() is called afresh afterwards
    // and no pointer is kept across a resize.
    buffer.resize(std::size_t{5} << 20);
    buffer.resize(2);
    ASSERT_EQ(buffer.size(), 2u);
    EXPECT_EQ(std::string(buffer.data(), buffer.data() + 2), "ab");
}

TEST(CreateFile, NeverReplacesAnExistingFile) {
    testing::TempDir dir;
    const std::vector<std::uint8_t> first = {1, 2, 3};
    const std::vector<std::uint8_t> second = {9};
    Result<bool> created = createFileAtomic(dir / "key", first, FileAccess::OwnerOnly);
    ASSERT_TRUE(created.ok()) << created.error().message;
    EXPECT_TRUE(*created);
    // An existing file is not an error: the Result is ok and its value false, while true means
    // that this call created the file.
    Result<bool> again = createFileAtomic(dir / "key", second, FileAccess::OwnerOnly);
    ASSERT_TRUE(again.ok()) << again.error().message;
    EXPECT_FALSE(*again) << "the existing file wins";
    EXPECT_EQ(*readFile(dir / "key"), first);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"key"}) << "no temporary file left";
    struct stat info {};
    ASSERT_EQ(::stat((dir / "key").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// New levels get the mode asked for whatever the umask says; existing ones are left alone.
TEST(CreateFolders, NewLevelsGetTheRequestedModeUnderAnyUmask) {
    testing::TempDir dir;
    // With a umask of 0 nothing is masked out, so the modes read below are those the function
    // chose. The umask belongs to the whole process and is restored before the first ASSERT, which
    // could leave the test early.
    const mode_t previous = ::umask(0);
    Result<void> created = createFolders(dir / "a" / "b", FileAccess::OwnerOnly);
    Result<void> shared = createFolders(dir / "s", FileAccess::Shared);
    ::umask(previous);
    ASSERT_TRUE(created.ok()) << created.error().message;
    ASSERT_TRUE(shared.ok());
    // Both new levels of a/b must be 0700, the intermediate one included; folders need the execute
    // bit to be entered, hence 0700 and 0755 where files get 0600 and 0644.
    for (const auto& [path, mode] : {std::pair{dir / "a", 0700u}, std::pair{dir / "a" / "b", 0700u},
                                     std::pair{dir / "s", 0755u}}) {
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, mode) << path;
    }
    // A regular file in the middle of the path cannot hold a folder, so this has to be reported as
    // an error.
    ASSERT_TRUE(writeFileAtomic(dir / "file", std::string_view("x")).ok());
    EXPECT_FALSE(createFolders(dir / "file" / "below", FileAccess::OwnerOnly).ok());
}

}  // namespace
}  // namespace pel
