/*
 * Holds CHeaderFields to the results of CMessageParser, which serves as the reference.
 * ExpectSameAsParser reads the same header through both classes and compares sender, subject,
 * priority and date; one test feeds it fixed headers, another feeds it random ones. The remaining
 * tests check the size limit of GetDate and that joining continuations while appending gives the
 * same text as joining a separate copy.
 */
#include "headers/HeaderFields.h"
#include "headers/MessageParser.h"
#include "headers/TextRules.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// The raw From and Subject values still contain their tab continuations, while the parser's values
// are joined, so they are joined here before the comparison.
std::string Joined(std::string_view strRaw)
{
    std::string strValue;
    TextRules::AppendJoinedTabContinuations(strValue, strRaw);
    return strValue;
}

// The one-pass values must be the parser's, which follow the field rules
// literally on joined, lower-cased copies.
void ExpectSameAsParser(const std::string& strHeader)
{
    const CMessageParser parser(strHeader);
    const CHeaderFields fields(strHeader);
    EXPECT_EQ(Joined(fields.GetRawFrom()), parser.GetFrom());
    EXPECT_EQ(Joined(fields.GetRawSubject()), parser.GetSubject());
    EXPECT_EQ(fields.IsHighPriority(), parser.IsHighPriority());
    EXPECT_EQ(fields.GetDate(), parser.GetDate());
}

// No expected values are listed, since agreement with the parser is the whole check. A fault
// shared by both classes would pass here and has to be caught by the parser's own tables.
TEST(HeaderFieldsTest, ValuesOfTypicalAndTrickyHeaders)
{
    const char* headers[] = {
        "From: Ann <ann@example.org>\r\nSubject: Quarterly\r\n\tfigures\r\nX-Priority: 2 (High)\r\n"
        "Date: Tue, 15 Dec 2026 02:26:21 -0800\r\n",
        "Received: from relay by host; Tue, 15 Dec 2026 02:26:21 -0800\r\nDate: Mon, 1 Jan 2001 00:00:00 GMT\r\n",
        "X-Received: by x;\r\n\tTue, 15 Dec\r\n\t2026 02:26:21 -0800 (PST)\r\n",
        "Received: by x\r\n  ; Tue, 15 Dec 2026 02:26:21\r\nDate: 3 Mar 2003 03:03:03 EST\r\n",
        "Received: by x; Tue, 15 Dec 2026 02:26:21 -0800",
        "Subject:\r\n\tHello\r\nFROM:a\r\nfrom: b\r\n",
        "X-From: b\r\nSubject: Hello\r\n world\r\n",
        "From: a\nSubject: b\n",
        "\tFrom: a\r\n",
        "\r\n\tSubject: hidden\r\nSubject: seen\r\n",
        "Subject: ends without line break",
        "X-Priority: (1)\r\n",
        "X-Priority: -1\r\n",
        "X-Priority: 1\r\n\t(High)\r\n",
        "X-Priority: 00000000000000000000000000001\r\n",
        "Delivery-Date: Tue 15 Dec 2026 02:26:21 EST\r\n",
        "Date: 15-Dec-2026 02:26:21",
        "Date: Tuesday",
        "Subject: a\r\r\n\tb\r\n",
        "",
        "\r\n\r\n",
    };
    for (const char* pszHeader : headers) {
        SCOPED_TRACE(pszHeader);
        ExpectSameAsParser(pszHeader);
    }
}

TEST(HeaderFieldsTest, ValuesOfGeneratedHeadersMatchTheParser)
{
    // Headers stitched from the pieces the rules react to: names in all
    // cases and inside longer names, line breaks with and without "\r",
    // continuations, zone markers, separators.
    const std::vector<std::string> arrPieces = {
        "\r\n", "\n", "\r", "\t", " ", "\r\n\t", "\n\t", "\v", "\f", "From:", "from:", "FROM:", "X-From:",
        "Subject:", "subJECT:", "X-Priority:", "1", "2", "3", "0", "-", "+", "(High)", "(", "Received:",
        "X-Received:", "received: by x;", ";", "Date:", "date:", "Delivery-Date:", "Tue, ", "15 Dec 2026",
        "02:26:21", "-0800", "GMT", "\"GMT\"", "PST", "UT", ",", "Dec", "Hello", "a@b", "AM", "\xE9",
        std::string(1, '\0')};
    // The fixed seed repeats the same headers on every run, so a failure can be reproduced.
    // Another standard library may map the engine's numbers to other pieces.
    std::mt19937 random(20261215);
    std::uniform_int_distribution<size_t> pickPiece(0, arrPieces.size() - 1);
    // Zero is included, so the empty header is generated as well.
    std::uniform_int_distribution<int> pickLength(0, 24);
    for (int nCase = 0; nCase < 20000; ++nCase) {
        std::string strHeader;
        for (int n = pickLength(random); n > 0; --n)
            strHeader += arrPieces[pickPiece(random)];
        // The pieces include NUL and bare carriage returns, which are readable in a failure only
        // when escaped.
        SCOPED_TRACE(::testing::PrintToString(strHeader));
        ExpectSameAsParser(strHeader);
        // EXPECT failures do not leave the loop by themselves; without this, one fault could
        // report thousands of headers.
        if (HasFailure())
            break;
    }
}

TEST(HeaderFieldsTest, DateIsCutToTheAskedSize)
{
    const CHeaderFields fields("Date: Tue, 15 Dec 2026 02:26:21 -0800\r\n");
    EXPECT_EQ(fields.GetDate(), "15 Dec 2026 02:26:21");
    // The limit counts characters of the finished date, so 6 leaves "15 Dec" of "15 Dec 2026
    // 02:26:21".
    EXPECT_EQ(fields.GetDate(6), "15 Dec");
    // A limit beyond the end is harmless, and both continuations are joined before the date is
    // cut.
    EXPECT_EQ(CHeaderFields("Received: x;\r\n\t15 Dec\r\n\t2026\r\n").GetDate(50), "15 Dec 2026");
}

TEST(HeaderFieldsTest, JoiningWhileAppendingMatchesJoiningInPlace)
{
    std::mt19937 random(7);
    const char pieces[] = {'\r', '\n', '\t', 'a', ' '};
    // The elements are single bytes, so sizeof is also their count.
    std::uniform_int_distribution<size_t> pick(0, sizeof pieces - 1);
    for (int nCase = 0; nCase < 5000; ++nCase) {
        std::string strText;
        // Lengths run from 0 to 11 in turn.
        for (int n = nCase % 12; n > 0; --n)
            strText.push_back(pieces[pick(random)]);
        // Text already in the target must survive, and a result that replaced it would lack the
        // prefix.
        std::string strAppended = "prefix";
        TextRules::AppendJoinedTabContinuations(strAppended, strText);
        ASSERT_EQ(strAppended, "prefix" + TextRules::JoinTabContinuations(strText))
            << ::testing::PrintToString(strText);
        // Both forms of continuation, with and without a carriage return, end in these two bytes,
        // so one search covers them.
        EXPECT_EQ(TextRules::HasTabContinuation(strText), strText.find("\n\t") != std::string::npos);
    }
}

} // namespace
