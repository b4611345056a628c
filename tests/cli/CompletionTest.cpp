// The bash completion as bash runs it: the completion file sourced into a
// real bash with the bash-completion library, its function called as bash
// would call it (COMP_WORDS, COMP_CWORD, COMP_LINE, COMP_POINT) on an
// installation with awkward names, and every word it offers read back the
// way the shell reads a command line.
#include "CommandRunner.h"
#include "TempDir.h"
#include "TestServices.h"

#include "store/Mailbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Calls the completion on "pelloquin --workdir WD compact CUR" and prints, a
// line per word offered, the word as completion inserts it, a tab, and what
// the shell makes of it: how many words, a tab, the first.
constexpr const char* CompleteScript = R"script(
source "$BASH_COMPLETION_LIBRARY" || exit 90
source "$COMPLETION_FILE" || exit 91
COMP_WORDS=(pelloquin --workdir "$WD" compact "$CUR")
COMP_CWORD=4
COMP_LINE="pelloquin --workdir $WD compact $CUR"
COMP_POINT=${#COMP_LINE}
_pelloquin
for reply in "${COMPREPLY[@]}"; do
    eval "words=($reply)"
    printf '%s\t%s\t%s\n' "$reply" "${#words[@]}" "${words[0]}"
done
)script";

struct Offered {
    // As completion puts it on the command line.
    std::string strInserted;
    // What the program gets: the one word the shell reads from it.
    std::string strWord;
};

class CompletionTest : public testing::Test {
protected:
    CompletionTest() : m_strWorkDir(m_dir.Path("wd/"))
    {
        m_dir.MakeDir("wd/Temp");
        for (const std::string strName :
             {"Inbox", "Mail/Große Newsletter", "Mail/Große Sale", "Caf\xE9", "back\\slash", "UserFolders/Sales/Q1",
              "UserFolders/Sales/Q2", "UserFolders/Sales/Q3", "UserFolders/Sales/Old/Q4"})
            AddMailbox(strName);
    }

    void AddMailbox(const std::string& strRelative)
    {
        std::filesystem::create_directories(std::filesystem::path(m_strWorkDir + strRelative).parent_path());
        CMailbox mailbox(m_strWorkDir + strRelative, TestServices());
        ASSERT_TRUE(mailbox.IsOpen()) << strRelative;
        ASSERT_GE(mailbox.AddMessage("Subject: hello", "body", {}, 0), 0);
        ASSERT_TRUE(mailbox.Flush());
    }

    // The words completion offers for strCur, the word being typed.
    std::vector<Offered> Complete(const std::string& strCur)
    {
        const std::string strBinDir = std::filesystem::path(PELLOQUIN_BINARY).parent_path();
        const CommandResult result = RunCommand("/bin/bash", {"-c", CompleteScript},
                                                {{"BASH_COMPLETION_LIBRARY", BASH_COMPLETION_LIBRARY},
                                                 {"COMPLETION_FILE", COMPLETION_FILE},
                                                 {"WD", m_strWorkDir},
                                                 {"CUR", strCur},
                                                 {"LANG", "C.UTF-8"},
                                                 {"PATH", strBinDir + ":" + getenv("PATH")}});
        EXPECT_EQ(result.nExitCode, 0) << result.strErr;
        std::vector<Offered> arrOffered;
        std::istringstream lines(result.strOut);
        for (std::string strLine; std::getline(lines, strLine);) {
            const size_t nTab = strLine.find('\t');
            const size_t nSecondTab = strLine.find('\t', nTab + 1);
            EXPECT_EQ(strLine.substr(nTab + 1, nSecondTab - nTab - 1), "1")
                << "the shell splits an offered word: " << strLine;
            arrOffered.push_back({strLine.substr(0, nTab), strLine.substr(nSecondTab + 1)});
        }
        return arrOffered;
    }

    static std::vector<std::string> Words(const std::vector<Offered>& arrOffered)
    {
        std::vector<std::string> arrWords;
        for (const Offered& offered : arrOffered)
            arrWords.push_back(offered.strWord);
        std::sort(arrWords.begin(), arrWords.end());
        return arrWords;
    }

    CTempDir m_dir;
    std::string m_strWorkDir;
};

TEST_F(CompletionTest, EveryNameIsOfferedOnceAndWhole)
{
    const std::vector<std::string> arrExpected = {"Caf\\xE9",
                                                  "Inbox",
                                                  "Mail/",
                                                  "Mail/Große Newsletter",
                                                  "Mail/Große Sale",
                                                  "UserFolders/",
                                                  "UserFolders/Sales/",
                                                  "UserFolders/Sales/Old/",
                                                  "UserFolders/Sales/Old/Q4",
                                                  "UserFolders/Sales/Q1",
                                                  "UserFolders/Sales/Q2",
                                                  "UserFolders/Sales/Q3",
                                                  "back\\\\slash"};
    std::vector<std::string> arrSorted = arrExpected;
    std::sort(arrSorted.begin(), arrSorted.end());
    EXPECT_EQ(Words(Complete("")), arrSorted);
}

TEST_F(CompletionTest, WhatIsTypedIsReadAsTheShellReadsIt)
{
    const struct {
        std::string strCur;
        std::vector<std::string> arrWords;
    } arrCases[] = {
        {"Mail/Große\\ N", {"Mail/Große Newsletter"}},
        {"\"Mail/Große", {"Mail/Große Newsletter", "Mail/Große Sale"}},
        {"'Mail/Große S", {"Mail/Große Sale"}},
        {"Caf", {"Caf\\xE9"}},
        {"Caf\\\\x", {"Caf\\xE9"}},
        {"back\\\\", {"back\\\\slash"}},
        {"UserFolders/Sales/Q", {"UserFolders/Sales/Q1", "UserFolders/Sales/Q2", "UserFolders/Sales/Q3"}},
        {"Nowhere", {}},
    };
    for (const auto& testCase : arrCases) {
        SCOPED_TRACE(testCase.strCur);
        EXPECT_EQ(Words(Complete(testCase.strCur)), testCase.arrWords);
    }
}

TEST_F(CompletionTest, AnOfferedNameIsInsertedQuotedAndNamesItsMailbox)
{
    const std::vector<Offered> arrSpace = Complete("Mail/Große\\ N");
    ASSERT_EQ(arrSpace.size(), 1u);
    EXPECT_EQ(arrSpace[0].strInserted, "Mail/Große\\ Newsletter");

    // The byte 0xE9, which is not UTF-8, is printed as \xE9; the word the
    // shell reads from what completion inserts names that mailbox again.
    const std::vector<Offered> arrByte = Complete("Caf");
    ASSERT_EQ(arrByte.size(), 1u);
    const CommandResult verify =
        RunCommand(PELLOQUIN_BINARY, {"verify", "--workdir", m_strWorkDir, arrByte[0].strWord});
    EXPECT_EQ(verify.nExitCode, 0) << verify.strOut << verify.strErr;
}

} // namespace
