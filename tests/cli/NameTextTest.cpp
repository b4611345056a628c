// Names as the command line prints and reads them, and sizes as it prints
// them: every byte string survives printing and reading back; and the
// columns its tables line up.
#include "NameText.h"
#include "ByteSize.h"
#include "CommandSuggestion.h"
#include "TextTable.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

namespace {

TEST(NameTextTest, ValidUtf8StaysAndEverythingElseIsEscapedReversibly)
{
    struct {
        std::string strBytes;
        std::string strText;
    } cases[] = {
        {"Inbox", "Inbox"},
        {"Caf\xC3\xA9", "Caf\xC3\xA9"},                                             // two-byte sequence
        {"\xE2\x82\xAC and \xF0\x9F\x93\xA7", "\xE2\x82\xAC and \xF0\x9F\x93\xA7"}, // three and four bytes
        {"Caf\xE9", "Caf\\xE9"},                                                    // Latin-1
        {"a\\b", "a\\\\b"},                                                         // a backslash
        {"\\x41", "\\\\x41"},                                                       // text that looks like an escape
        {"\xC0\xAF", "\\xC0\\xAF"},                                                 // overlong form
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},                                        // a surrogate
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},                               // beyond U+10FFFF
        {"\xE2\x82", "\\xE2\\x82"},                                                 // cut short at the end
        {std::string("nul\0byte", 8), "nul\\x00byte"},
        {"two\nlines\r\tand\x1B[2J\x7F", "two\\x0Alines\\x0D\\x09and\\x1B[2J\\x7F"}, // control bytes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.strText);
        EXPECT_EQ(CNameText::Escape(c.strBytes), c.strText);
        EXPECT_EQ(CNameText::Unescape(c.strText), c.strBytes);
    }
    // A backslash that starts no escape is taken as it stands.
    EXPECT_EQ(CNameText::Unescape("a\\zb\\x4"), "a\\zb\\x4");
}

TEST(NameTextTest, RandomBytesRoundTrip)
{
    std::mt19937 random(7);
    for (int n = 0; n < 2000; ++n) {
        std::string strBytes(random() % 12, '\0');
        for (char& c : strBytes)
            c = static_cast<char>(random() % 256);
        ASSERT_EQ(CNameText::Unescape(CNameText::Escape(strBytes)), strBytes);
    }
}

TEST(ByteSizeTest, HumanAndExactTexts)
{
    struct {
        uint64_t nBytes;
        const char* pszText;
    } cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.0 KiB"},
        {1536, "1.5 KiB"},
        {1048524, "1023.9 KiB"},
        {1048575, "1.0 MiB"},
        {47185920, "45.0 MiB"},
        {uint64_t(3) << 40, "3.0 TiB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CByteSize::Text(c.nBytes, false), c.pszText) << c.nBytes;
        EXPECT_EQ(CByteSize::Text(c.nBytes, true), std::to_string(c.nBytes));
    }
}

TEST(CommandSuggestionTest, SlipsFindTheCommandAndFarOffWordsNothing)
{
    const std::vector<std::string> arrNames = {"list", "verify", "compact", "repair", "backup", "clean", "log"};
    struct {
        const char* pszTyped;
        const char* pszMeant;
    } cases[] = {
        {"lsit", "list"},    {"lst", "list"}, {"comapct", "compact"}, {"comp", "compact"}, {"reapir", "repair"},
        {"verfy", "verify"}, {"lgo", "log"},  {"frobnicate", ""},     {"xyz", ""},         {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CCommandSuggestion::Nearest(c.pszTyped, arrNames), c.pszMeant) << c.pszTyped;
}

} // namespace

namespace {

// Columns line up on a terminal whatever the names' characters: a wide one
// (Chinese, Japanese) takes two columns, a letter with an accent one.
TEST(TextTableTest, ColumnsLineUpByDisplayWidth)
{
    CTextTable table({false, true});
    table.AddRow({"日本語", "1"});
    table.AddRow({"Ärger", "22"});
    table.AddRow({"abc", "333"});
    std::ostringstream out;
    table.Print(out);

    EXPECT_EQ(out.str(), "日本語    1\n"
                         "Ärger    22\n"
                         "abc     333\n");
    EXPECT_EQ(CTextTable::DisplayWidth("日本語"), 6u);
    EXPECT_EQ(CTextTable::DisplayWidth("Ärger"), 5u);
}

} // namespace
