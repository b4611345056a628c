/*
 * Checks how a message's date is found and cut down to day and time. Two tables of DateCase drive
 * the parameterized suites: one passes bare date text to NormalizeDate, the other passes whole
 * headers to GetDate, whose results are in the same cut form. Plain tests below them pin the
 * helper steps: dropping one trailing word, finding a field by a loose match, and taking the date
 * from a Received line. Several rows fix results that look odd, so a change in the order of the
 * cutting steps fails a named case.
 */
#include "headers/MessageParser.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;

namespace {

// strInput is bare date text in the first table and a complete header in the second; strExpected
// is compared byte for byte in both.
struct DateCase {
    const char* szName;
    std::string strInput;
    std::string strExpected;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DateCase. Without it a failing case would be shown as a dump of the struct's bytes.
void PrintTo(const DateCase& c, std::ostream* pOut)
{
    *pOut << c.szName;
}

// The name becomes part of the test's name, so within one table it must be unique and consist of
// letters, digits and underscores.
std::string CaseName(const testing::TestParamInfo<DateCase>& info)
{
    return info.param.szName;
}

class NormalizeDateTest : public testing::TestWithParam<DateCase> {};

TEST_P(NormalizeDateTest, CutsTheRawTextToDateAndTime)
{
    EXPECT_EQ(NormalizeDate(GetParam().strInput), GetParam().strExpected);
}

// A last word without a digit can be dropped as a word, so rows that test the zone markers add
// one: GMT0 survives the dropping and must be cut at the marker. "GMT+1" is cut at the plus and
// keeps "GMT", which shows that no word is dropped after the cut. With UT0 the earlier PDT stays,
// because the order of the markers decides and not their place in the text. If bare GMT were tried
// before the quoted one, a quote would be left behind.
INSTANTIATE_TEST_SUITE_P(
    Table, NormalizeDateTest,
    testing::Values(
        DateCase{"NumericZone", "Tue, 15 Dec 2026 02:26:21 -0800", "15 Dec 2026 02:26:21"},
        DateCase{"ZoneComment", "Tue, 15 Dec 2026 02:26:21 -0800 (PST)", "15 Dec 2026 02:26:21"},
        DateCase{"LongZoneComment", "Tue, 15 Dec 2026 02:26:21 -0800 (Pacific Standard Time)",
                 "15 Dec 2026 02:26:21"},
        DateCase{"NoWeekday", "15 Dec 2026 02:26:21 GMT", "15 Dec 2026 02:26:21"},
        DateCase{"WeekdayWithoutComma", "Tue 15 Dec 2026 02:26:21 EST", "15 Dec 2026 02:26:21"},
        DateCase{"PlusBeforeGmtInMarkerOrder", "Tue, 15 Dec 2026 02:26:21 GMT+1", "15 Dec 2026 02:26:21 GMT"},
        DateCase{"AmPmDropped", "Tue, 15 Dec 2026 2:26 PM EST", "15 Dec 2026 2:26"},
        DateCase{"CutAtFirstDash", "15-Dec-2026 02:26:21", "15"},
        DateCase{"SingleWordUnchanged", "Tuesday", "Tuesday"},
        DateCase{"Empty", "", ""},
        DateCase{"OnlyWhiteSpace", " \t\r\n ", ""},
        DateCase{"AtMostThreeWordsDropped", "15 Dec 2026 a b c d", "15 Dec 2026 a"},
        DateCase{"MarkerInsideWordWithDigit", "Tue, 15 Dec 2026 02:26:21 GMT0", "15 Dec 2026 02:26:21"},
        DateCase{"QuotedGmtBeforeBareGmt", "Tue, 15 Dec 2026 02:26:21 \"GMT\"0", "15 Dec 2026 02:26:21"},
        DateCase{"MarkerSearchIsCaseSensitive", "Tue, 15 Dec 2026 02:26:21 gmt0", "15 Dec 2026 02:26:21 gmt0"},
        DateCase{"TableOrderBeatsTextPosition", "15 Dec 2026 PDT 02:26:21 UT0", "15 Dec 2026 PDT 02:26:21"},
        DateCase{"FirstWordWithDigitKept", "2026 Dec 15 02:26:21 PDT7", "2026 Dec 15 02:26:21"},
        DateCase{"OnlyWeekdayAndComma", "Tue,", ""},
        DateCase{"EightBitBytesKept", "Di, 15 D\xE9z 2026 02:26:21 +0100 (MEZ)", "15 D\xE9z 2026 02:26:21"}),
    CaseName);

// Only digits count, not meaning: "15 Dec" loses its month, while "Dec 15" stays whole because its
// last word has a digit. "word" stays too, as no space precedes it.
TEST(DropTrailingWordWithoutDigit, TrimsThenDropsOneWordWithoutDigits)
{
    struct {
        std::string strInput;
        std::string strExpected;
    } arrCases[] = {
        {"  15 Dec 2026 EST \r\n", "15 Dec 2026"},
        {"15 Dec", "15"},
        {"Dec 15", "Dec 15"},
        {"word", "word"},
        {" \t ", ""},
        // The rest is not trimmed again: the double space leaves one behind.
        {"15  EST", "15 "},
        // Only a space separates words; a tab does not.
        {"15\tEST", "15\tEST"},
        {"15 (PST)", "15"},
    };
    for (auto& c : arrCases) {
        // PrintToString escapes tabs and line breaks, so a failing input can be told from its
        // neighbours.
        SCOPED_TRACE(testing::PrintToString(c.strInput));
        // The function edits its argument in place, so it gets a copy and the table keeps its
        // input.
        std::string strText = c.strInput;
        DropTrailingWordWithoutDigit(strText);
        EXPECT_EQ(strText, c.strExpected);
    }
}

// A suite of its own, so that the header table is not also run through NormalizeDateTest.
class GetDateTest : public testing::TestWithParam<DateCase> {};

TEST_P(GetDateTest, PrefersTheFirstReceivedLineOverTheDateField)
{
    EXPECT_EQ(CMessageParser(GetParam().strInput).GetDate(), GetParam().strExpected);
}

// The first Received line decides alone. If it lacks a semicolon, a closing line break or a date
// behind the semicolon, the Date field is used, even when a second Received line has a date. A
// space continuation does not belong to the line, so a semicolon there is not seen. In the row
// with the Date field split by a tab, only "Tue," is read, and that is cut to nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, GetDateTest,
    testing::Values(
        DateCase{"ReceivedWins",
                 "Date: Wed, 16 Dec 2026 10:00:00 +0100\r\n"
                 "Received: from relay by host; Tue, 15 Dec 2026 02:26:21 -0800\r\n",
                 "15 Dec 2026 02:26:21"},
        DateCase{"ReceivedNameCaseIgnored", "RECEIVED: by host; Tue, 15 Dec 2026 02:26:21 -0800\r\n",
                 "15 Dec 2026 02:26:21"},
        DateCase{"XReceivedCounts", "X-Received: by host; Mon, 14 Dec 2026 08:00:00 +0000\r\n"
                                    "Received: by relay; Tue, 15 Dec 2026 02:26:21 -0800\r\n",
                 "14 Dec 2026 08:00:00"},
        DateCase{"OnlyFirstReceivedLooked",
                 "Received: from relay by host\r\n"
                 "Received: by other; Tue, 15 Dec 2026 02:26:21 -0800\r\n"
                 "Date: Wed, 16 Dec 2026 10:00:00 +0100\r\n",
                 "16 Dec 2026 10:00:00"},
        DateCase{"TabContinuationJoined",
                 "Received: from relay\r\n\tby host; Tue, 15 Dec 2026 02:26:21 -0800\r\n"
                 "Date: Wed, 16 Dec 2026 10:00:00 +0100\r\n",
                 "15 Dec 2026 02:26:21"},
        DateCase{"SpaceContinuationNotJoined",
                 "Received: from relay by host\r\n    for x; Tue, 15 Dec 2026 02:26:21 -0800\r\n"
                 "Date: Wed, 16 Dec 2026 10:00:00 +0100\r\n",
                 "16 Dec 2026 10:00:00"},
        DateCase{"ReceivedOnLastLineWithoutBreak",
                 "Date: Wed, 16 Dec 2026 10:00:00 +0100\r\n"
                 "Received: from relay by host; Tue, 15 Dec 2026 02:26:21 -0800",
                 "16 Dec 2026 10:00:00"},
        DateCase{"EmptyReceivedDateFallsBack",
                 "Received: from relay;  \r\nDate: Wed, 16 Dec 2026 10:00:00 +0100\r\n",
                 "16 Dec 2026 10:00:00"},
        DateCase{"DateFieldOnly", "Subject: x\r\nDate: Tue, 15 Dec 2026 02:26:21 -0800\r\n",
                 "15 Dec 2026 02:26:21"},
        DateCase{"DateOnLastLineWithoutBreak", "Subject: x\r\nDate: Tue, 15 Dec 2026 02:26:21 -0800",
                 "15 Dec 2026 02:26:21"},
        DateCase{"DateMatchedInsideLongerName",
                 "Delivery-Date: Mon, 14 Dec 2026 08:00:00 +0000\r\n"
                 "Date: Tue, 15 Dec 2026 02:26:21 -0800\r\n",
                 "14 Dec 2026 08:00:00"},
        DateCase{"DateContinuationNotJoined", "Date: Tue,\r\n\t15 Dec 2026 02:26:21 -0800\r\n", ""},
        DateCase{"Neither", "From: a\r\nSubject: b\r\n", ""}),
    CaseName);

// The field name is passed in lower case and matches in any case, also inside a longer name such
// as X-Mail-Date. A value that runs to the end of the text keeps its white space.
TEST(MessageParser, FindFieldAnywhereTrimsOnlyWhenALineBreakFollows)
{
    EXPECT_EQ(CMessageParser("X-Mail-Date:  Tue \r\n").FindFieldAnywhere("date:"), "Tue");
    EXPECT_EQ(CMessageParser("Subject: x\r\nDATE:  Tue \t").FindFieldAnywhere("date:"), "  Tue \t");
    EXPECT_EQ(CMessageParser("Date: a\r\n\tb\r\n").FindFieldAnywhere("date:"), "a");
    EXPECT_EQ(CMessageParser("Subject: x\r\n").FindFieldAnywhere("date:"), "");
    // The s suffix keeps the NUL byte; a plain literal would end the text there.
    EXPECT_EQ(CMessageParser("Date: \0\xFF\r\n"s).FindFieldAnywhere("date:"), "\0\xFF"s);
}

// Unlike GetDate this has no fallback, so a header with only a Date field gives an empty text.
TEST(MessageParser, DateFromReceivedNeedsALineBreakAndASemicolon)
{
    EXPECT_EQ(CMessageParser("Received: by host; Tue, 15 Dec 2026 02:26:21 -0800\r\n").DateFromReceived(),
              "15 Dec 2026 02:26:21");
    EXPECT_EQ(CMessageParser("Received: by host Tue, 15 Dec 2026 02:26:21 -0800\r\n").DateFromReceived(), "");
    EXPECT_EQ(CMessageParser("Received: by host; Tue, 15 Dec 2026 02:26:21 -0800").DateFromReceived(), "");
    EXPECT_EQ(CMessageParser("Date: Tue, 15 Dec 2026 02:26:21 -0800\r\n").DateFromReceived(), "");
}

} // namespace
