// compact's --min-reclaim read as a size or a percent, and where it draws
// the line.
#include "ReclaimThreshold.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// IsMissedBy is strict: a reclaimable amount equal to the threshold meets it, and one byte less
// misses it. So "500k", read as 500 * 1024, is met by 512000 and missed by 511999, while 20% of an
// empty mailbox is 0 and is met by 0.
TEST(ReclaimThresholdTest, ASizeOrAPercentDrawsTheLineAtItself)
{
    // In the last row half of 18446744073709551615 is 9223372036854775807.5, so the reclaimable
    // amount falls half a byte short. Rounded to doubles the two would become 2^63 and 2^64,
    // exactly half, and the miss would be lost.
    const struct {
        std::string strText;
        uint64_t nReclaimable;
        uint64_t nMailboxSize;
        bool bMissed;
    } arrCases[] = {
        {"10MiB", (10u << 20) - 1, 1u << 30, true},
        {"10MiB", 10u << 20, 1u << 30, false},
        {"500k", 512000, 1000000, false},
        {"500k", 511999, 1000000, true},
        {"20%", 200, 1000, false},
        {"20%", 199, 1000, true},
        {"20%", 0, 0, false},
        {"12.5%", 125, 1000, false},
        {"12.5%", 124, 1000, true},
        {"100%", 1000, 1000, false},
        {"100%", 999, 1000, true},
        // A percent of a mailbox of exabytes, past what a double holds exactly.
        {"50%", 9223372036854775807u, 18446744073709551615u, true},
    };
    for (const auto& testCase : arrCases) {
        SCOPED_TRACE(testCase.strText + " " + std::to_string(testCase.nReclaimable) + " of " +
                     std::to_string(testCase.nMailboxSize));
        std::string strProblem;
        const std::optional<CReclaimThreshold> threshold = CReclaimThreshold::Parse(testCase.strText, &strProblem);
        // Must stop the test here, since the next line dereferences the optional.
        ASSERT_TRUE(threshold.has_value()) << strProblem;
        EXPECT_EQ(threshold->IsMissedBy(testCase.nReclaimable, testCase.nMailboxSize), testCase.bMissed);
    }
}

TEST(ReclaimThresholdTest, ZeroTakesEveryMailboxAndOneByteOnlyThoseWithSomethingToReclaim)
{
    std::string strProblem;
    EXPECT_TRUE(CReclaimThreshold::Parse("0", &strProblem)->TakesAll());
    EXPECT_TRUE(CReclaimThreshold::Parse("0%", &strProblem)->TakesAll());
    EXPECT_FALSE(CReclaimThreshold::Parse("1", &strProblem)->TakesAll());
    EXPECT_TRUE(CReclaimThreshold::Bytes(1).IsAnyReclaim());
    // A percent depends on the mailbox's size, so even a small one is not the one-byte threshold.
    EXPECT_FALSE(CReclaimThreshold::Parse("1%", &strProblem)->IsAnyReclaim());
}

TEST(ReclaimThresholdTest, ItIsToldAsItWasGiven)
{
    std::string strProblem;
    EXPECT_EQ(CReclaimThreshold::Parse("20%", &strProblem)->Text(false), "20% of its size");
    EXPECT_EQ(CReclaimThreshold::Parse("12.5%", &strProblem)->Text(false), "12.5% of its size");
    // The flag picks between the rounded size and the exact byte count, 10 * 1048576.
    EXPECT_EQ(CReclaimThreshold::Parse("10MiB", &strProblem)->Text(false), "10.0 MiB");
    EXPECT_EQ(CReclaimThreshold::Parse("10MiB", &strProblem)->Text(true), "10485760");
}

TEST(ReclaimThresholdTest, ANegativeOrUnreadableThresholdIsRefusedWithWhy)
{
    // 100% is still accepted above, so 101% is just past the range. "inf%" and "nan%" are
    // spellings that strtod-style parsing takes as numbers, and a range check written as two
    // comparisons lets NaN through.
    for (const std::string strText : {"", "-5", "-1%", "101%", "%", "x%", "lots", "inf%", "nan%", "20 %"}) {
        SCOPED_TRACE(strText);
        // Fresh for each text, so a reason left by an earlier refusal cannot satisfy the check
        // below.
        std::string strProblem;
        EXPECT_FALSE(CReclaimThreshold::Parse(strText, &strProblem).has_value());
        EXPECT_FALSE(strProblem.empty());
    }
}

} // namespace
