/*
 * Checks how log text is made printable: a table of messages with their expected form goes through
 * printable(), and one message goes through error() to show that captured lines have the same
 * treatment.
 */
#include "engine/core/log.h"

#include <string>

#include <gtest/gtest.h>

#include "tests/support/log_capture.h"

namespace pel::log {
namespace {

struct PrintableCase {
    const char* name;
    std::string message;
    std::string shown;
};

// GoogleTest finds this by argument type and shows the case name in place of the raw bytes.
void PrintTo(const PrintableCase& printableCase, std::ostream* out) {
    *out << printableCase.name;
}

class PrintableTest : public ::testing::TestWithParam<PrintableCase> {};

// Content and peers end up in log lines: what reaches the terminal and the file is plain text.
TEST_P(PrintableTest, LinesKeepTextAndEscapeEverythingElse) {
    EXPECT_EQ(printable(GetParam().message), GetParam().shown);
}

// Each byte that is not part of valid, printable UTF-8 becomes its own \x escape. "Nul" passes a
// length of 3 because the string would otherwise end at the zero byte. Some literals are split
// before a letter, as "\x9b" followed by "b" would be read as one longer hex number.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrintableTest,
    ::testing::Values(
        PrintableCase{"Ascii", "bundle item_00101 loaded", "bundle item_00101 loaded"},
        PrintableCase{"Japanese", "ユーザ情報取得成功 連携中", "ユーザ情報取得成功 連携中"},
        PrintableCase{"TerminalEscape", "name \"\x1b[2J\"", "name \"\\x1b[2J\""},
        PrintableCase{"LineBreaks", "a\r\nb\tc", "a\\x0d\\x0ab\\x09c"},
        PrintableCase{"Nul", std::string("a\0b", 3), "a\\x00b"},
        PrintableCase{"Delete", "a\x7f", "a\\x7f"},
        PrintableCase{"C1Control",
                      "a\xc2\x9b"
                      "b",
                      "a\\xc2\\x9bb"},
        PrintableCase{"StrayBytes",
                      "\xff\xfe"
                      "ok",
                      "\\xff\\xfeok"},
        PrintableCase{"Overlong", "\xc0\xaf", "\\xc0\\xaf"},
        PrintableCase{"Surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        PrintableCase{"CutSequence", "end \xe3\x81", "end \\xe3\\x81"},
        PrintableCase{"LongLine", std::string(kMaxLineBytes + 10, 'x'),
                      std::string(kMaxLineBytes, 'x') + "… (10 more bytes)"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(Log, WritesAndCapturesThePrintableLine) {
    testing::LogCapture capture;
    error("[{}] cannot be read", "bad\nname");
    ASSERT_EQ(capture.lines().size(), 1u);
    // The line feed came in through an argument, so escaping has to cover the formatted line and
    // not just the format string.
    EXPECT_EQ(capture.lines()[0].text, "[bad\\x0aname] cannot be read");
}

}  // namespace
}  // namespace pel::log
