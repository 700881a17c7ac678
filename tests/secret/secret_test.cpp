/*
 * Tests the holder for secret text: that its memory is left out of core dumps, that strings handed
 * to it are wiped, and that moving, cloning and comparing keep the text right. Memory is inspected
 * directly, through the kernel's list of mappings and through pointers taken before a string is
 * changed. The last test alters limits of the whole process and so runs in a child.
 */
#include "engine/secret/secret.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>

namespace pel {
namespace {

// The VmFlags of the mapping that holds `address`, from /proc/self/smaps.
std::string mappingFlags(const void* address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        std::uintptr_t start = 0;
        std::uintptr_t end = 0;
        char dash = 0;
        std::istringstream range(line);
        // A mapping starts with a line like "7f00-7f10 ...", and its details follow until the next
        // such line. Some details also begin with a hex digit, as "Anonymous:" does, so the dash
        // and second number are required too.
        if (range >> std::hex >> start >> dash >> end && dash == '-') {
            // The end address is exclusive; it may be the start of the next mapping.
            inside = start <= at && at < end;
        } else if (inside && line.starts_with("VmFlags:")) {
            return line;
        }
    }
    return {};
}

bool allZero(const char* bytes, std::size_t size) {
    return std::all_of(bytes, bytes + size, [](char c) { return c == 0; });
}

TEST(Secret, HoldsItsTextInMemoryLeftOutOfCoreDumps) {
    const Secret secret("correct horse battery staple");
    EXPECT_EQ(secret.view(), "correct horse battery staple");
    const std::string flags = mappingFlags(secret.view().data());
    ASSERT_FALSE(flags.empty());
    // "dd" is the kernel's mark for a mapping left out of dumps. The leading space makes it match
    // the start of a flag.
    EXPECT_NE(flags.find(" dd"), std::string::npos) << flags;
    // An ordinary heap string is dumped: the check above can tell the two apart.
    const std::string plain(4096, 'x');
    EXPECT_EQ(mappingFlags(plain.data()).find(" dd"), std::string::npos);
}

TEST(Secret, TakingAStringWipesItsWholeBuffer) {
    std::string typed = "a password longer than any short-string buffer";
    // Makes the buffer larger than the text, so the wipe must cover the capacity and not just the
    // length.
    typed.reserve(200);
    const char* buffer = typed.data();
    const std::size_t capacity = typed.capacity();
    const Secret secret(std::move(typed));
    EXPECT_EQ(secret.view(), "a password longer than any short-string buffer");
    EXPECT_TRUE(typed.empty());
    // The buffer is still the string's own (cleared, not freed): it may be read.
    EXPECT_EQ(typed.data(), buffer);
    EXPECT_TRUE(allZero(buffer, capacity));
}

TEST(Secret, WipeClearsTheBytesBehindAShorterText) {
    std::string text = "an old password that was replaced";
    text = "new";  // the old bytes stay behind the end of the shorter text
    const char* buffer = text.data();
    const std::size_t capacity = text.capacity();
    // Skips "new" and its terminator. Old bytes must still be there, or finding zeros after the
    // wipe would prove nothing.
    ASSERT_FALSE(allZero(buffer + 4, capacity - 4));
    wipe(text);
    EXPECT_TRUE(text.empty());
    EXPECT_TRUE(allZero(buffer, capacity));
}

TEST(Secret, MovesAndClonesKeepOneTextPerBlock) {
    Secret first("pass phrase");
    const char* block = first.view().data();
    Secret second = std::move(first);
    EXPECT_TRUE(first.empty());
    // The same address shows that a move hands the block over without leaving a second copy of the
    // text.
    EXPECT_EQ(second.view().data(), block);
    const Secret copy = second.clone();
    EXPECT_NE(copy.view().data(), block);
    EXPECT_EQ(copy.view(), second.view());
    // Emptying the source shows that the clone does not depend on its block.
    second = Secret();
    EXPECT_TRUE(second.empty());
    EXPECT_EQ(copy, "pass phrase");
}

TEST(Secret, ComparesWithPlainText) {
    struct Case {
        const char* secret;
        std::string_view text;
        bool equal;
    };
    // The last case has a zero as its third character: a comparison that stopped at a zero would
    // wrongly call it equal to "ab".
    const Case cases[] = {
        {"", "", true},       {"abc", "abc", true}, {"abc", "abd", false},
        {"abc", "ab", false}, {"", "a", false},     {"ab", std::string_view("ab\0", 3), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.secret);
        EXPECT_EQ(Secret(c.secret) == c.text, c.equal);
    }
}

TEST(Secret, OfSizeStartsZeroedAndIsWrittenInPlace) {
    Secret secret = Secret::ofSize(8);
    ASSERT_EQ(secret.size(), 8u);
    EXPECT_TRUE(allZero(secret.view().data(), 8));
    // Copies exactly 8 characters without a terminator, since the size was fixed at creation.
    std::copy_n("12345678", 8, secret.data());
    EXPECT_EQ(secret, "12345678");
    EXPECT_TRUE(Secret::ofSize(0).empty());
}

// In a child process: the parent stays dumpable for the rest of the tests.
TEST(ForbidMemoryDumpsDeathTest, LeavesNoCoreDumpAndNoDumpableProcess) {
    // The child exits with 0 only if the call succeeded, the process is not dumpable, and both the
    // soft and hard core limits are 0.
    EXPECT_EXIT(
        {
            const bool forbidden = forbidMemoryDumps().ok();
            rlimit core{};
            getrlimit(RLIMIT_CORE, &core);
            const bool none = forbidden && prctl(PR_GET_DUMPABLE) == 0 && core.rlim_cur == 0 &&
                              core.rlim_max == 0;
            std::exit(none ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace pel
