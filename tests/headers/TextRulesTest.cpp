/*
 * Checks the byte-level text helpers that the header tests rely on: trimming, lower-casing,
 * searching without regard to case, replacing and joining continuation lines. Each helper is
 * called directly with small texts, and NUL and bytes above ASCII are included to show that they
 * are ordinary data. The joining test uses ReplaceAll as its reference, so a fault there can show
 * up in both tests.
 */
#include "headers/TextRules.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;

namespace {

TEST(TextRules, TrimRemovesTheSixWhiteSpaceBytesOnlyAtTheEnds)
{
    EXPECT_EQ(TextRules::Trim(" \t\r\n\v\fa b\t c \f\v\n\r\t "), "a b\t c");
    EXPECT_EQ(TextRules::Trim(" \r\n\t "), "");
    EXPECT_EQ(TextRules::Trim(""), "");
    // NUL and the code page's no-break space (0xA0) are not white space.
    EXPECT_EQ(TextRules::Trim("\0 x \0"s), "\0 x \0"s);
    EXPECT_EQ(TextRules::Trim(" \xA0x\xA0 "), "\xA0x\xA0");
}

TEST(TextRules, ToLowerMapsAsciiLettersOnly)
{
    // The characters @ [ ` { stand directly before and after the two letter ranges in ASCII, so a
    // range check that is off by one would change one of them.
    const std::string strMixed = "AZaz@[`{09 \xC4\xC9\xE4\0Q"s;
    const std::string strLower = TextRules::ToLower(strMixed);
    EXPECT_EQ(strLower, "azaz@[`{09 \xC4\xC9\xE4\0q"s);
}

TEST(TextRules, FindLoweredMatchesTheLowerCasedText)
{
    const std::string strText = "X-Received: a\r\nRECEIVED: b"s;
    // Offsets refer to the original text: the name inside "X-Received:" starts at 2, and the
    // second line starts at 15, behind 13 characters and the line break.
    EXPECT_EQ(TextRules::FindLowered(strText, "received:"), 2u);
    EXPECT_EQ(TextRules::FindLowered(strText, "received:", 3), 15u);
    EXPECT_EQ(TextRules::FindLowered(strText, "\r\nreceived:"), 13u);
    EXPECT_EQ(TextRules::FindLowered(strText, ": b"), 23u);
    EXPECT_EQ(TextRules::FindLowered(strText, "received:", 16), std::string::npos);
    // The pattern is compared with the lower-cased text, so upper-case
    // letters in it never match.
    EXPECT_EQ(TextRules::FindLowered(strText, "RECEIVED:"), std::string::npos);
    EXPECT_EQ(TextRules::FindLowered(strText, "Received:"), std::string::npos);
    EXPECT_EQ(TextRules::FindLowered("ab", "abc"), std::string::npos);
    // An empty pattern is found at the start position itself.
    EXPECT_EQ(TextRules::FindLowered("ab", "", 1), 1u);
    EXPECT_EQ(TextRules::FindLowered("a\0B\xC4"s, "\0b\xC4"s), 1u);
    EXPECT_EQ(TextRules::FindLowered("\xC4", "\xE4"), std::string::npos);
}

TEST(TextRules, ReplaceAllWorksLeftToRightWithoutRescanning)
{
    // Two separate pairs give two letters; scanning the result again would shrink it to one.
    EXPECT_EQ(TextRules::ReplaceAll("aaaa", "aa", "a"), "aa");
    // The replacement contains the pattern, so a search that looked at inserted text would never
    // end.
    EXPECT_EQ(TextRules::ReplaceAll("abcabc", "b", "bb"), "abbcabbc");
    EXPECT_EQ(TextRules::ReplaceAll("abc", "x", "y"), "abc");
    EXPECT_EQ(TextRules::ReplaceAll("a\0b\0"s, "\0"s, "-"), "a-b-");
}

TEST(TextRules, JoinTabContinuationsEqualsTheTwoReplacementRounds)
{
    const std::string arrTexts[] = {
        "",
        "no continuation\r\n",
        "Subject: Hello\r\n\tworld\r\n",
        "Subject: Hello\n\tworld",
        "\r\n\t\n\t\t\r\r\n\t\n\n\t\r\n\n\t\r",
        "a\r\n \tb\r\n\t\tc\n\r\n\td\n\t",
        "\t\n\tx\r",
        "\x80\0\r\n\t\xFF"s,
    };
    for (const std::string& strText : arrTexts) {
        SCOPED_TRACE(testing::PrintToString(strText));
        // The longer pattern goes first. In the other order "a\r\n\tb" would become "a\r b", with
        // a stray carriage return.
        const std::string strExpected =
            TextRules::ReplaceAll(TextRules::ReplaceAll(strText, "\r\n\t", " "), "\n\t", " ");
        EXPECT_EQ(TextRules::JoinTabContinuations(strText), strExpected);
    }
    // A result written out by hand, so that the test does not depend on ReplaceAll alone.
    EXPECT_EQ(TextRules::JoinTabContinuations("A\r\n\tB\n\tC\r\n D"), "A B C\r\n D");
}

} // namespace
