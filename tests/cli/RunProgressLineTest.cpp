// The progress line's text: which mailbox of how many, bytes done of bytes to
// do, and the estimate of the time left.
#include "RunProgressLine.h"
#include "ByteSize.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr size_t Wide = 200;

RunPlan Plan(int nMailboxes, uint64_t nBytes, bool bBarPerMessage)
{
    RunPlan plan;
    plan.nMailboxes = nMailboxes;
    plan.nBytes = nBytes;
    plan.bBarPerMessage = bBarPerMessage;
    return plan;
}

TEST(RunProgressLineTest, CountsMailboxesAndBytesAcrossARun)
{
    CRunProgressLine line(Plan(2, 3000, true));
    line.StartMailbox("/wd/Inbox", "Inbox", 1000, 0);
    EXPECT_EQ(line.Text(0, Wide), "mailbox 1 of 2: Inbox, 0 B of " + CByteSize::Text(3000, false));

    // The range, then one step per message: half of four messages.
    line.OnBarChanged(4);
    line.OnBarChanged(4);
    line.OnBarChanged(4);
    EXPECT_EQ(line.GetBytesDone(), 500u);
    line.FinishMailbox();
    EXPECT_EQ(line.GetBytesDone(), 1000u);

    line.StartMailbox("/wd/Sent", "Sent", 2000, 10);
    EXPECT_EQ(line.GetBytesDone(), 1000u);
    EXPECT_EQ(line.Text(10, Wide).rfind("mailbox 2 of 2: Sent, " + CByteSize::Text(1000, false) + " of ", 0), 0u);
    line.FinishMailbox();
    EXPECT_EQ(line.GetBytesDone(), 3000u);
}

TEST(RunProgressLineTest, ABarSteppedPerMailboxEntryTellsNothingWithinAMailbox)
{
    CRunProgressLine line(Plan(1, 1000, false));
    line.StartMailbox("/wd/Inbox", "Inbox", 1000, 0);
    for (int i = 0; i < 3; ++i)
        line.OnBarChanged(4);
    EXPECT_EQ(line.GetBytesDone(), 0u);
}

// The bar keeps the low 16 bits of its range: 100,000 messages show as
// 34,464. With the count known beforehand the fraction is exact; without
// it, past 34,464 steps the real count is taken for the next that fits.
TEST(RunProgressLineTest, AMailboxOfMoreMessagesThanTheBarsRangeKeepsCounting)
{
    for (const bool bKnown : {true, false}) {
        SCOPED_TRACE(bKnown);
        RunPlan plan = Plan(1, 100000, true);
        if (bKnown)
            plan.mapMessages["/wd/Large"] = 100000;
        CRunProgressLine line(plan);
        line.StartMailbox("/wd/Large", "Large", 100000, 0);
        line.OnBarChanged(100000 & 0xFFFF);
        for (int i = 0; i < 30000; ++i)
            line.OnBarChanged(100000 & 0xFFFF);
        EXPECT_EQ(line.GetBytesDone(), bKnown ? 30000u : 87047u);
        for (int i = 0; i < 20000; ++i)
            line.OnBarChanged(100000 & 0xFFFF);
        EXPECT_EQ(line.GetBytesDone(), 50000u);
    }
}

// A count that does not match what the bar shows is not the one stepped
// through, and is not used.
TEST(RunProgressLineTest, AKnownCountTheBarDoesNotShowIsIgnored)
{
    RunPlan plan = Plan(1, 1000, true);
    plan.mapMessages["/wd/Inbox"] = 70000;
    CRunProgressLine line(plan);
    line.StartMailbox("/wd/Inbox", "Inbox", 1000, 0);
    line.OnBarChanged(4);
    line.OnBarChanged(4);
    EXPECT_EQ(line.GetBytesDone(), 250u);
}

TEST(RunProgressLineTest, AMailboxThatGrewRaisesTheTotal)
{
    CRunProgressLine line(Plan(1, 100, true));
    line.StartMailbox("/wd/Inbox", "Inbox", 400, 0);
    EXPECT_EQ(line.GetBytesTotal(), 400u);
}

struct EstimateCase {
    const char* pszName;
    uint64_t nDone;
    uint64_t nTotal;
    uint64_t nElapsed;
    // "" when no estimate is shown yet.
    std::string strExpected;
};

void PrintTo(const EstimateCase& c, std::ostream* os)
{
    *os << c.pszName;
}

class EstimateTest : public testing::TestWithParam<EstimateCase> {};

TEST_P(EstimateTest, ShownOnceALittleWorkIsDone)
{
    const EstimateCase& c = GetParam();
    CRunProgressLine line(Plan(2, c.nTotal, true));
    line.StartMailbox("/wd/Done", "Done", c.nDone, 1000);
    line.FinishMailbox();
    line.StartMailbox("/wd/Next", "Next", c.nTotal - c.nDone, 1000);

    const std::string strText = line.Text(1000 + c.nElapsed, Wide);
    if (c.strExpected.empty())
        EXPECT_EQ(strText.find("left"), std::string::npos) << strText;
    else
        EXPECT_EQ(strText.substr(strText.size() - c.strExpected.size()), c.strExpected) << strText;
}

INSTANTIATE_TEST_SUITE_P(Cases, EstimateTest,
                         testing::Values(EstimateCase{"NothingDone", 0, 1000, 5000, ""},
                                         EstimateCase{"TooEarlyAndTooLittle", 5, 1000, 500, ""},
                                         EstimateCase{"AfterOneSecond", 5, 1000, 1000, ", about 4 min left"},
                                         EstimateCase{"AfterOnePercent", 10, 1000, 100, ", about 10 s left"},
                                         EstimateCase{"Minutes", 100, 1000, 20000, ", about 3 min left"},
                                         EstimateCase{"Hours", 100, 1000, 900000, ", about 2 h 15 min left"}),
                         [](const testing::TestParamInfo<EstimateCase>& info) { return info.param.pszName; });

TEST(RunProgressLineTest, TimeLeftRoundsUp)
{
    EXPECT_EQ(CRunProgressLine::TimeLeftText(0), "about 1 s left");
    EXPECT_EQ(CRunProgressLine::TimeLeftText(59000), "about 59 s left");
    EXPECT_EQ(CRunProgressLine::TimeLeftText(60001), "about 2 min left");
    EXPECT_EQ(CRunProgressLine::TimeLeftText(3600000), "about 1 h left");
    EXPECT_EQ(CRunProgressLine::TimeLeftText(7199000), "about 2 h left");
}

// A long name gives way from its start, never cutting a character in two,
// so the line fits and the end of the path (the mailbox) stays.
TEST(RunProgressLineTest, ALongNameIsShortenedFromItsStart)
{
    const std::string strName = "Kunden/Müller/" + std::string(60, 'x') + "/Größe";
    CRunProgressLine line(Plan(1, 1000, true));
    line.StartMailbox("/wd/" + strName, strName, 1000, 0);

    const std::string strText = line.Text(0, 60);
    size_t nColumns = 0;
    for (char c : strText)
        nColumns += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    EXPECT_EQ(nColumns, 60u) << strText;
    EXPECT_EQ(strText.rfind("mailbox 1 of 1: ...", 0), 0u) << strText;
    EXPECT_NE(strText.find("x/Größe, 0 B of "), std::string::npos) << strText;
    EXPECT_EQ(line.Text(0, Wide).find("..."), std::string::npos);
}

} // namespace
