/*
 * Checks the arithmetic of MemoryBudget: what fits is added to used(), what does not is refused
 * with a message and changes nothing, and ScratchMemory gives its share back at the end of its
 * scope.
 */
#include <limits>

#include <gtest/gtest.h>

#include "engine/core/memory_budget.h"

namespace pel::testing {
namespace {

TEST(MemoryBudgetTest, ReservationsThatDoNotFitAreRefusedAndReserveNothing) {
    MemoryBudget budget(1000);
    // 100 items of 6 bytes take 600 of 1000. That leaves 400, so 401 is refused below and exactly
    // 400 still fits.
    ASSERT_TRUE(budget.reserve(100, 6, "the first part"));
    EXPECT_EQ(budget.used(), 600u);
    auto refused = budget.reserve(401, "the second part");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
              "the second part would take 401 bytes, more than the 400 bytes left of a memory "
              "budget of 1000 bytes");
    EXPECT_EQ(budget.used(), 600u) << "a refusal reserves nothing";
    EXPECT_TRUE(budget.reserve(400, "the rest"));
    EXPECT_FALSE(budget.reserve(1, "one more byte"));
    budget.release(1000);
    EXPECT_EQ(budget.used(), 0u);
    budget.release(5);
    EXPECT_EQ(budget.used(), 0u) << "never below nothing";
}

TEST(MemoryBudgetTest, CountsThatWouldOverflowAreRefusedWithoutWrappingRound) {
    MemoryBudget budget(std::size_t{256} << 20);
    // With a 64-bit size_t this is 2^62 + 1. Times 16 it would wrap round to just 16 bytes, which
    // would fit the budget easily, so the product must be checked before it is used.
    const std::size_t huge = std::numeric_limits<std::size_t>::max() / 4 + 2;
    auto refused = budget.reserve(huge, 16, "a sparse accessor");
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find("more than the address space"), std::string::npos)
        << refused.error().message;
    EXPECT_NE(refused.error().message.find("256.0 MiB"), std::string::npos);
    EXPECT_EQ(budget.used(), 0u);
    // 2^31 times 12 is 24 GiB, which a 64-bit size_t can hold, so this refusal can name the
    // amount.
    auto large = budget.reserve(std::size_t{1} << 31, 12, "100000 blend shapes");
    ASSERT_FALSE(large);
    EXPECT_NE(large.error().message.find("would take 24.0 GiB"), std::string::npos)
        << large.error().message;
}

TEST(MemoryBudgetTest, ScratchMemoryIsHandedBackWhenTheLoaderIsDone) {
    MemoryBudget budget(std::size_t{3} << 20);
    ASSERT_TRUE(budget.reserve(std::size_t{1} << 20, "pixels kept"));
    {
        // 1 MiB is kept and 2 MiB of scratch fill the budget of 3 MiB. Leaving the block returns
        // only the scratch part.
        ScratchMemory decoding(budget);
        ASSERT_TRUE(decoding.reserve(2, std::size_t{1} << 20, "the decoder's copies"));
        EXPECT_EQ(budget.used(), std::size_t{3} << 20);
        EXPECT_FALSE(decoding.reserve(1, 1, "one byte more"));
    }
    EXPECT_EQ(budget.used(), std::size_t{1} << 20);
    EXPECT_EQ(formatBytes(1536), "1.5 KiB");
}

}  // namespace
}  // namespace pel::testing
