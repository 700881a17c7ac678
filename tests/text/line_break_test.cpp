#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unicode/utf8.h>

#include "engine/text/line_break.h"

namespace pel::text {
namespace {

// Every code point one unit wide, so cases read like a grid of characters.
RangeMeasure codePointMeasure(std::string_view text) {
    return [text](std::size_t begin, std::size_t end) {
        float width = 0;
        for (std::int32_t i = static_cast<std::int32_t>(begin);
             i < static_cast<std::int32_t>(end);) {
            UChar32 c = 0;
            U8_NEXT(text.data(), i, static_cast<std::int32_t>(end), c);
            width += 1;
        }
        return width;
    };
}

std::vector<std::string> wrap(std::string_view text, float width) {
    std::vector<std::string> lines;
    for (const LineRange& r : wrapLines(text, width, codePointMeasure(text))) {
        lines.emplace_back(text.substr(r.begin, r.end - r.begin));
    }
    return lines;
}

char32_t first(std::string_view s) {
    std::int32_t i = 0;
    UChar32 c = 0;
    U8_NEXT(s.data(), i, static_cast<std::int32_t>(s.size()), c);
    return static_cast<char32_t>(c);
}

char32_t last(std::string_view s) {
    std::int32_t i = static_cast<std::int32_t>(s.size());
    UChar32 c = 0;
    U8_PREV(s.data(), 0, i, c);
    return static_cast<char32_t>(c);
}

struct WrapCase {
    const char* name;
    std::string text;
    float width;
    std::vector<std::string> lines;
    friend void PrintTo(const WrapCase& c, std::ostream* os) { *os << c.name; }
};

class WrapTest : public ::testing::TestWithParam<WrapCase> {};

TEST_P(WrapTest, BreaksAsJapaneseRulesWant) {
    const WrapCase& c = GetParam();
    const std::vector<std::string> lines = wrap(c.text, c.width);
    EXPECT_EQ(lines, c.lines);
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i + 1].empty()) {
            continue;  // a blank line of the text itself
        }
        EXPECT_FALSE(isLineStartForbidden(first(lines[i + 1]))) << "line " << i + 1;
        if (!lines[i].empty()) {
            EXPECT_FALSE(isLineEndForbidden(last(lines[i]))) << "line " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WrapTest,
    ::testing::Values(
        // A full stop never starts a line: the character before it moves down with it.
        WrapCase{"FullStop", "あいうえお。かきくけこ", 5, {"あいうえ", "お。かきく", "けこ"}},
        WrapCase{"Comma", "あいうえお、かきくけこ", 5, {"あいうえ", "お、かきく", "けこ"}},
        // Small kana stay with the kana before them.
        WrapCase{"SmallKana", "ちょっとまって", 5, {"ちょっと", "まって"}},
        WrapCase{"SmallKatakana", "キャッチャー", 3, {"キャッ", "チャー"}},
        // The prolonged sound mark stays with its syllable.
        WrapCase{"LongVowel", "コーヒーをください", 3, {"コー", "ヒーを", "くださ", "い"}},
        // A closing bracket does not start a line, an opening one does not end one.
        WrapCase{"Quotes", "「こんにちは」と言った", 6, {"「こんにち", "は」と言った"}},
        WrapCase{"Parentheses", "価格（税込）は千円", 3, {"価格", "（税", "込）は", "千円"}},
        WrapCase{"OpeningAtEnd", "あいう（えお）", 4, {"あいう", "（えお）"}},
        // Latin text breaks between words; the spaces at a break are not shown.
        WrapCase{"Words", "hello world foo", 11, {"hello world", "foo"}},
        WrapCase{"WordsNarrow", "hello world foo", 7, {"hello", "world", "foo"}},
        // A word longer than a line is cut.
        WrapCase{"LongWord", "abcdefgh", 3, {"abc", "def", "gh"}},
        WrapCase{"Newlines", "ab\ncd", 10, {"ab", "cd"}},
        WrapCase{"BlankLine", "ab\n\ncd", 10, {"ab", "", "cd"}},
        WrapCase{"CarriageReturn", "ab\r\ncd", 10, {"ab", "cd"}}, WrapCase{"Empty", "", 10, {""}},
        WrapCase{"Fits", "あいう", 3, {"あいう"}}),
    [](const ::testing::TestParamInfo<WrapCase>& test) { return test.param.name; });

TEST(LineBreakTest, NoCutWithinAClusterEvenWhenNothingFits) {
    // Width 0: one cluster per line, never half of one.
    const std::string text = "e\u0301a\U0001F468\u200D\U0001F469\u200D\U0001F467";
    EXPECT_EQ(wrap(text, 0), (std::vector<std::string>{
                                 "e\u0301", "a", "\U0001F468\u200D\U0001F469\u200D\U0001F467"}));
}

TEST(LineBreakTest, OpportunitiesLeaveOutForbiddenPlaces) {
    const std::string text = "あ。い";  // 3 bytes each
    EXPECT_EQ(lineBreakOpportunities(text), (std::vector<std::size_t>{6}));
    EXPECT_TRUE(lineBreakOpportunities("ab").empty());
    EXPECT_TRUE(lineBreakOpportunities("a\nb").empty());
}

TEST(LineBreakTest, GraphemeBoundariesKeepSequencesWhole) {
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";
    const std::string text = "a" + family + "e\u0301";
    EXPECT_EQ(graphemeBoundaries(text),
              (std::vector<std::size_t>{0, 1, 1 + family.size(), text.size()}));
    EXPECT_EQ(graphemeBoundaries(""), (std::vector<std::size_t>{0}));
}

struct CutCase {
    const char* name;
    std::string text;
    float maxWidth;
    std::string kept;
    friend void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }
};

class EllipsisTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(EllipsisTest, CutsOnlyBetweenClusters) {
    const CutCase& c = GetParam();
    const std::size_t cut =
        ellipsisCut(c.text, 0, c.text.size(), c.maxWidth, 1.0f, codePointMeasure(c.text));
    EXPECT_EQ(c.text.substr(0, cut), c.kept);
    const std::vector<std::size_t> clusters = graphemeBoundaries(c.text);
    EXPECT_NE(std::find(clusters.begin(), clusters.end(), cut), clusters.end());
}

const std::string kFamily = "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";

INSTANTIATE_TEST_SUITE_P(
    Cases, EllipsisTest,
    ::testing::Values(
        // The family emoji is 7 code points: a cut inside it would leave half a family.
        CutCase{"FamilyEmoji", "ab" + kFamily + "cd", 6, "ab"},
        CutCase{"FamilyEmojiFits", "ab" + kFamily + "cd", 10, "ab" + kFamily},
        // e + combining acute: dropping only the accent would change the letter.
        CutCase{"CombiningMark", "cafe\u0301s", 5, "caf"},
        CutCase{"CombiningMarkFits", "cafe\u0301s", 6, "cafe\u0301"},
        CutCase{"Japanese", "あいうえおかきくけこ", 5, "あいうえ"},
        // Spaces before the ellipsis are dropped.
        CutCase{"TrailingSpace", "ab cd", 4, "ab"}, CutCase{"NothingFits", "あいう", 1, ""},
        CutCase{"WholeFits", "abc", 4, "abc"}),
    [](const ::testing::TestParamInfo<CutCase>& test) { return test.param.name; });

TEST(SanitizeTest, ReplacesMalformedSequencesOnly) {
    const std::string replacement = "\xEF\xBF\xBD";
    EXPECT_EQ(sanitizeUtf8("aあ😀"), "aあ😀");
    EXPECT_EQ(sanitizeUtf8("a\xFF"
                           "b"),
              "a" + replacement + "b");
    // A sequence cut short, an overlong form and a surrogate.
    EXPECT_EQ(sanitizeUtf8("\xE3\x81"), replacement);
    EXPECT_EQ(sanitizeUtf8("\xC0\xAF"), replacement + replacement);
    EXPECT_EQ(sanitizeUtf8("\xED\xA0\x80x"), replacement + replacement + replacement + "x");
}

}  // namespace
}  // namespace pel::text
