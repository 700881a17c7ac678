/*
 * Checks that percentDecode makes a single pass, so %252e becomes %2e and no further, and that
 * cut-off or non-hex escapes give no value.
 */
#include "engine/core/percent_encoding.h"

#include <gtest/gtest.h>

namespace pel {
namespace {

TEST(PercentDecode, DecodesEachEscapeOnce) {
    EXPECT_EQ(percentDecode("/a%2Fb%252e%41"), "/a/b%2eA");
    EXPECT_EQ(percentDecode("%00"), std::string(1, '\0'));
    EXPECT_EQ(percentDecode("plain+text"), "plain+text");
    EXPECT_EQ(percentDecode("%"), std::nullopt);
    EXPECT_EQ(percentDecode("%4"), std::nullopt);
    EXPECT_EQ(percentDecode("%g0"), std::nullopt);
}

}  // namespace
}  // namespace pel
