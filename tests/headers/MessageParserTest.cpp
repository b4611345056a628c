/*
 * Checks how CMessageParser reads single header fields and judges the priority. Two tables, each
 * with its own case struct and parameterized suite, cover GetField and IsHighPriority. Plain tests
 * between them check that GetFrom and GetSubject read the right fields and that bytes outside
 * ASCII come through unchanged. Each case builds a parser from its own text, so the cases share no
 * state.
 */
#include "headers/MessageParser.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;

namespace {

// strField is the name as passed to GetField, with its colon; the colon is what keeps "From : a"
// from matching.
struct FieldCase {
    const char* szName;
    std::string strText;
    std::string strField;
    std::string strExpected;
};

// An overload for this struct, found by googletest through the namespace they share, so that a
// failure prints the case's name.
void PrintTo(const FieldCase& c, std::ostream* pOut)
{
    *pOut << c.szName;
}

class GetFieldTest : public testing::TestWithParam<FieldCase> {};

// A field that is absent and one that is empty both give an empty text, so the result cannot tell
// them apart.
TEST_P(GetFieldTest, ReturnsTheValueOfTheFirstMatchingLine)
{
    const FieldCase& c = GetParam();
    EXPECT_EQ(CMessageParser(c.strText).GetField(c.strField), c.strExpected);
}

// A name counts at the start of the text or right behind "\r\n". That is why "From: a\nSubject:
// s\n" yields "a" for From but nothing for Subject: a bare line feed ends a value, yet does not
// start a line that can be found. A tab continuation is joined with one space after either kind of
// break, while a line that begins with a space is left out of the value. Trimming touches only the
// ends, so the double space within "spaced  out" stays.
INSTANTIATE_TEST_SUITE_P(
    Table, GetFieldTest,
    testing::Values(FieldCase{"UpperCaseName", "Subject: s\r\nFROM: a\r\n", "From:", "a"},
                    FieldCase{"NoSpaceAfterColon", "Subject: s\r\nfrom:a\r\n", "From:", "a"},
                    FieldCase{"NameAskedInOtherCase", "From: a\r\n", "fROM:", "a"},
                    FieldCase{"ValueKeepsItsCase", "SUBJECT: MiXeD CaSe\r\n", "Subject:", "MiXeD CaSe"},
                    FieldCase{"LongerNameDoesNotMatch", "X-From: b\r\nSubject: s\r\n", "From:", ""},
                    FieldCase{"SpaceBeforeColonDoesNotMatch", "From : a\r\n", "From:", ""},
                    FieldCase{"FirstLine", "From: a\r\nSubject: s\r\n", "From:", "a"},
                    FieldCase{"LastLineWithoutBreak", "From: a\r\nSubject: s", "Subject:", "s"},
                    FieldCase{"BareLineFeedFirstLine", "From: a\nSubject: s\n", "From:", "a"},
                    FieldCase{"BareLineFeedLaterLine", "From: a\nSubject: s\n", "Subject:", ""},
                    FieldCase{"TabContinuationJoined", "Subject: Hello\r\n\tworld\r\nFrom: a\r\n",
                              "Subject:", "Hello world"},
                    FieldCase{"BareTabContinuationJoined", "Subject: Hello\n\tworld\n", "Subject:", "Hello world"},
                    FieldCase{"SpaceContinuationNotJoined", "Subject: Hello\r\n world\r\n", "Subject:", "Hello"},
                    FieldCase{"ValueTrimmed", "Subject: \t spaced  out \t\r\n", "Subject:", "spaced  out"},
                    FieldCase{"EmptyValue", "Subject:\r\nFrom: a\r\n", "Subject:", ""},
                    FieldCase{"FirstOccurrenceWins", "Subject: one\r\nSubject: two\r\n", "Subject:", "one"},
                    FieldCase{"AbsentField", "From: a\r\n", "Subject:", ""}, FieldCase{"EmptyText", "", "From:", ""},
                    FieldCase{"NameInsideValueIgnored", "Subject: From: x\r\nFrom: a\r\n", "From:", "a"}),
    [](const testing::TestParamInfo<FieldCase>& info) { return std::string(info.param.szName); });

// The subject's value has a colon of its own, and only the one that belongs to the name may be cut
// off.
TEST(MessageParser, FromAndSubjectReadTheirFields)
{
    const CMessageParser parser("Subject: Re: lunch\r\nfrom: Ann <ann@example.com>\r\n\r\n");
    EXPECT_EQ(parser.GetFrom(), "Ann <ann@example.com>");
    EXPECT_EQ(parser.GetSubject(), "Re: lunch");
}

TEST(MessageParser, EightBitAndNulBytesPassThrough)
{
    // The s suffix keeps the NUL bytes in the text. A hex escape takes in every hex digit that
    // follows it, so a letter from a to f must not stand directly behind one when this literal is
    // edited.
    const std::string strText = "X\0Y: \xFF\r\nSubject: \xC9t\xE9\0\x80 \xA0\r\n\xC4rger: v\r\n"s;
    const CMessageParser parser(strText);
    EXPECT_EQ(parser.GetText(), strText);
    // The trailing 0xA0 is kept, as trimming does not count it as white space.
    EXPECT_EQ(parser.GetSubject(), "\xC9t\xE9\0\x80 \xA0"s);
    EXPECT_EQ(parser.GetField("\xC4rger:"), "v");
    // Only ASCII letters are case-folded: the code page's other capitals are not.
    EXPECT_EQ(parser.GetField("\xE4rger:"), "");
}

// bExpected is the whole verdict: a missing or malformed priority is expected as false, the same
// as a low one.
struct PriorityCase {
    const char* szName;
    std::string strText;
    bool bExpected;
};

void PrintTo(const PriorityCase& c, std::ostream* pOut)
{
    *pOut << c.szName;
}

class HighPriorityTest : public testing::TestWithParam<PriorityCase> {};

// The name states the full rule: zero and negative numbers are not high, although they are below
// one.
TEST_P(HighPriorityTest, IsTrueExactlyForOneOrTwo)
{
    const PriorityCase& c = GetParam();
    EXPECT_EQ(CMessageParser(c.strText).IsHighPriority(), c.bExpected);
}

// The number is read from the front: an optional sign, then the whole run of digits, and what
// follows is ignored. So "2nd" counts as 2, but "12" is not taken for 1, and "+ 1" has no digit
// directly behind its sign. The row of leading zeros has more digits than a 64-bit number can have
// and is still 1, so the length of the run must not be used to reject a value as too large.
INSTANTIATE_TEST_SUITE_P(
    Table, HighPriorityTest,
    testing::Values(
        PriorityCase{"One", "X-Priority: 1\r\n", true}, PriorityCase{"Two", "X-Priority: 2\r\n", true},
        PriorityCase{"TwoWithComment", "X-Priority: 2 (High)\r\n", true},
        PriorityCase{"CommentWithoutSpace", "x-priority:1(Highest)\r\n", true},
        PriorityCase{"PlusSign", "X-Priority: +1\r\n", true},
        PriorityCase{"LeadingZeros", "X-Priority: 0000000000000000000000000001\r\n", true},
        PriorityCase{"TrailingText", "X-Priority: 2nd\r\n", true},
        PriorityCase{"ThreeWithComment", "X-Priority: 3 (Normal)\r\n", false},
        PriorityCase{"Zero", "X-Priority: 0\r\n", false}, PriorityCase{"MinusOne", "X-Priority: -1\r\n", false},
        PriorityCase{"Twelve", "X-Priority: 12\r\n", false}, PriorityCase{"NoDigits", "X-Priority: High\r\n", false},
        PriorityCase{"SignWithoutDigits", "X-Priority: + 1\r\n", false},
        PriorityCase{"OnlyComment", "X-Priority: (1)\r\n", false}, PriorityCase{"EmptyValue", "X-Priority:\r\n", false},
        PriorityCase{"Absent", "Subject: 1\r\n", false},
        // 2^64 + 1 and 2^32 + 2: a parse that wraps around would see 1 or 2.
        PriorityCase{"WrapsTo1In64Bits", "X-Priority: 18446744073709551617\r\n", false},
        PriorityCase{"WrapsTo2In32Bits", "X-Priority: 4294967298\r\n", false},
        PriorityCase{"HugeNumber", "X-Priority: " + std::string(5000, '9') + "\r\n", false}),
    [](const testing::TestParamInfo<PriorityCase>& info) { return std::string(info.param.szName); });

} // namespace
