// The progress line's text: which mailbox of how many, bytes done of bytes to
// do, and the estimate of the time left.
#include "RunProgressLine.h"
#include "ByteSize.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Columns enough for every short name used here, so the exact comparisons below never meet a
// shortened text.
constexpr size_t Wide = 200;

RunPlan Plan(int nMailboxes, uint64_t nBytes)
{
    RunPlan plan;
    plan.nMailboxes = nMailboxes;
    plan.nBytes = nBytes;
    return plan;
}

TEST(RunProgressLineTest, CountsMailboxesAndBytesAcrossARun)
{
    CRunProgressLine line(Plan(2, 3000));
    line.StartMailbox("Inbox", 1000, 0);
    EXPECT_EQ(line.Text(0, Wide), "mailbox 1 of 2: Inbox, 0 B of " + CByteSize::Text(3000, false));

    // Two of four messages copied: half the mailbox.
    line.OnProgress(0, 4);
    line.OnProgress(2, 4);
    // Progress comes in messages, the count in bytes: 2 of 4 messages of a 1000-byte mailbox make
    // 500. FinishMailbox then adds up to the full 1000, whatever was last told.
    EXPECT_EQ(line.GetBytesDone(), 500u);
    line.FinishMailbox();
    EXPECT_EQ(line.GetBytesDone(), 1000u);

    line.StartMailbox("Sent", 2000, 10);
    EXPECT_EQ(line.GetBytesDone(), 1000u);
    // rfind with position 0 tests for a prefix. What follows " of " is left open, as an estimate
    // may stand behind the total.
    EXPECT_EQ(line.Text(10, Wide).rfind("mailbox 2 of 2: Sent, " + CByteSize::Text(1000, false) + " of ", 0), 0u);
    line.FinishMailbox();
    EXPECT_EQ(line.GetBytesDone(), 3000u);
}

// One report to a mailbox of nSize bytes and the bytes it must count for. An nTotal of 0 means
// that OnProgress is not called at all.
struct WithinCase {
    const char* pszName;
    uint64_t nSize;
    uint64_t nDone;
    uint64_t nTotal;
    uint64_t nBytesDone;
};

// GoogleTest finds this overload through the type's namespace and prints the case by name instead
// of as raw bytes.
void PrintTo(const WithinCase& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

class RunProgressWithinTest : public testing::TestWithParam<WithinCase> {};

// How far into the mailbox at work the line counts, from what the run told.
TEST_P(RunProgressWithinTest, TheMailboxsShareFollowsTheRun)
{
    const WithinCase& c = GetParam();
    CRunProgressLine line(Plan(1, c.nSize));
    line.StartMailbox("Inbox", c.nSize, 0);
    if (c.nTotal > 0)
        line.OnProgress(c.nDone, c.nTotal);
    EXPECT_EQ(line.GetBytesDone(), c.nBytesDone);
}

// The share is nSize * nDone / nTotal, held to nSize: 7 of 4 messages would make 1750 of 1000
// bytes, so 1000 is counted. The repair case reports bytes instead of messages, and a quarter is
// still a quarter.
INSTANTIATE_TEST_SUITE_P(Cases, RunProgressWithinTest,
                         testing::Values(WithinCase{"NothingToldNothingDone", 1000, 0, 0, 0},
                                         // Past what a 16-bit progress bar could count.
                                         WithinCase{"MoreMessagesThanSixteenBitsCount", 100000, 30000, 100000, 30000},
                                         WithinCase{"RepairsBytesOfTheDataFile", 1 << 20, 1 << 18, 1 << 20, 1 << 18},
                                         WithinCase{"NeverPastTheMailbox", 1000, 7, 4, 1000}),
                         [](const testing::TestParamInfo<WithinCase>& info) { return info.param.pszName; });

TEST(RunProgressLineTest, AMailboxThatGrewRaisesTheTotal)
{
    CRunProgressLine line(Plan(1, 100));
    line.StartMailbox("Inbox", 400, 0);
    // The plan counted 100 bytes, but the mailbox starts with 400. The total has to follow, or the
    // line would tell more bytes done than there are to do.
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
    CRunProgressLine line(Plan(2, c.nTotal));
    // The first mailbox brings exactly nDone bytes to a finished state; the second holds the rest,
    // so the total stays nTotal. Both start at 1000 rather than 0, which shows that elapsed time
    // counts from the start and not from zero.
    line.StartMailbox("Done", c.nDone, 1000);
    line.FinishMailbox();
    line.StartMailbox("Next", c.nTotal - c.nDone, 1000);

    const std::string strText = line.Text(1000 + c.nElapsed, Wide);
    if (c.strExpected.empty())
        EXPECT_EQ(strText.find("left"), std::string::npos) << strText;
    else
        EXPECT_EQ(strText.substr(strText.size() - c.strExpected.size()), c.strExpected) << strText;
}

// Time left is elapsed * (total - done) / done, rounded up: 5 of 1000 bytes in 1000 ms leave 199
// s, told as 4 min. One second or one percent is enough for an estimate; 0.5 percent after 500 ms
// has neither, and with nothing done there is no rate.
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
    // One millisecond over a minute already tells the next one. 7199000 ms is 1 h 59 min 59 s,
    // which rounds up to 120 min and so shows no minutes part.
    EXPECT_EQ(CRunProgressLine::TimeLeftText(60001), "about 2 min left");
    EXPECT_EQ(CRunProgressLine::TimeLeftText(3600000), "about 1 h left");
    EXPECT_EQ(CRunProgressLine::TimeLeftText(7199000), "about 2 h left");
}

// A long name gives way from its start, never cutting a character in two,
// so the line fits and the end of the path (the mailbox) stays.
TEST(RunProgressLineTest, ALongNameIsShortenedFromItsStart)
{
    // 80 columns but 83 bytes in UTF-8, so a cut that counted bytes would miss the width.
    const std::string strName = "Kunden/Müller/" + std::string(60, 'x') + "/Größe";
    CRunProgressLine line(Plan(1, 1000));
    line.StartMailbox(strName, 1000, 0);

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
