// The command line's stand-in for the processing page: how flags and the
// terminal answer the runs' questions, the progress bar, and Ctrl-C.
#include "CliRunContext.h"

#include "maintenance/FileSetRoutines.h"
#include "maintenance/HostGuard.h"
#include "maintenance/MemoryTreeModel.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>

namespace {

// A stream over a fixed text, and one that collects what is written.
struct CStreams {
    // Empty input is read from /dev/null, since fmemopen may refuse a buffer of size zero; either
    // way the reader meets the end of the input at once.
    explicit CStreams(const std::string& strInput = "")
        : m_strInput(strInput),
          m_pInput(m_strInput.empty() ? std::fopen("/dev/null", "r")
                                      : ::fmemopen(m_strInput.data(), m_strInput.size(), "r")),
          m_pOutput(std::tmpfile())
    {
    }
    // A context holds these two streams, so it must end before they are closed. The tests ensure
    // this by declaring the streams first.
    ~CStreams()
    {
        std::fclose(m_pInput);
        std::fclose(m_pOutput);
    }
    // Flushes, then reads from the beginning to the end. The position is left at the end, so later
    // writes are appended and another call returns the whole text again.
    std::string Output()
    {
        std::fflush(m_pOutput);
        std::string strText;
        std::rewind(m_pOutput);
        // c is an int so that EOF stays distinct from the byte 0xFF.
        for (int c; (c = std::fgetc(m_pOutput)) != EOF;)
            strText += static_cast<char>(c);
        return strText;
    }

    // The input stream reads straight from this string's buffer, so it must be declared before
    // m_pInput and stay unchanged while the stream is open.
    std::string m_strInput;
    std::FILE* m_pInput;
    std::FILE* m_pOutput;
};

// The members up to strInput set a case up; the rest are the results expected from the three
// questions and the folder text left afterwards.
struct AnswerCase {
    const char* pszName;
    CliAnswers answers;
    bool bInteractive;
    std::string strInput;
    bool bCloseHost;
    bool bBackup;
    bool bFolder;
    std::string strFolder;
};

// GoogleTest finds this by its name and argument type and prints the case's name in a failure
// instead of the raw bytes.
void PrintTo(const AnswerCase& c, std::ostream* os)
{
    *os << c.pszName;
}

class CliAnswersTest : public testing::TestWithParam<AnswerCase> {};

// The questions are asked in a fixed order, and each one put to the terminal takes one line of
// strInput, so "n\nyes\n\n" means no, yes and an empty folder.
TEST_P(CliAnswersTest, QuestionsAreAnsweredByFlagsThenTheTerminalElseNo)
{
    const AnswerCase& c = GetParam();
    CMemoryTreeModel tree;
    CStreams streams(c.strInput);
    CCliRunContext context(tree, c.answers, c.bInteractive, false, streams.m_pInput, streams.m_pOutput);

    // A marker text: when no folder is chosen, ChooseFolder must leave the caller's string alone
    // rather than clear it.
    std::string strFolder = "unchanged";
    EXPECT_EQ(context.AskYesNo(Question::CloseHost, HostCloseQuestion), c.bCloseHost);
    EXPECT_EQ(context.AskYesNo(Question::TakeBackup, BackupQuestion), c.bBackup);
    EXPECT_EQ(context.ChooseFolder(BackupFolderTitle, "/work/dir/", &strFolder), c.bFolder);
    EXPECT_EQ(strFolder, c.strFolder);
}

// The folder matters only together with BackupAnswer::Folder, so the other cases leave it out.
CliAnswers Answers(bool bYes, BackupAnswer backup, std::string strFolder = "")
{
    CliAnswers answers;
    answers.m_bCloseHost = bYes;
    answers.m_nBackup = backup;
    answers.m_strBackupFolder = std::move(strFolder);
    return answers;
}

// The first case supplies willing answers without a terminal, so any yes would show that input was
// read when it must not be. Typed folders lose surrounding blanks and gain a closing slash: "  /b
// c  " becomes "/b c/".
INSTANTIATE_TEST_SUITE_P(Cases, CliAnswersTest,
                         testing::Values(AnswerCase{"NoFlagsNoTerminal", Answers(false, BackupAnswer::Ask), false,
                                                    "y\ny\n/x\n", false, false, false, "unchanged"},
                                         AnswerCase{"Flags", Answers(true, BackupAnswer::Folder, "/b/"), false, "",
                                                    true, true, true, "/b/"},
                                         AnswerCase{"NoBackupFlag", Answers(true, BackupAnswer::No), true, "", true,
                                                    false, false, "unchanged"},
                                         AnswerCase{"TerminalYes", Answers(false, BackupAnswer::Ask), true,
                                                    "y\nY\n/some/where\n", true, true, true, "/some/where/"},
                                         // The working directory offered is never taken for an empty answer.
                                         AnswerCase{"TerminalNoThenEmptyFolder", Answers(false, BackupAnswer::Ask),
                                                    true, "n\nyes\n\n", false, true, false, "unchanged"},
                                         AnswerCase{"TerminalFolderWithBlanks", Answers(false, BackupAnswer::Ask), true,
                                                    "y\ny\n  /b c  \n", true, true, true, "/b c/"},
                                         AnswerCase{"TerminalClosed", Answers(false, BackupAnswer::Ask), true, "",
                                                    false, false, false, "unchanged"}),
                         [](const testing::TestParamInfo<AnswerCase>& info) { return info.param.pszName; });

TEST(CliRunContextTest, ProgressBarOnlyWhenAskedForKeepsTheLow16BitsOfItsRange)
{
    CMemoryTreeModel tree;
    CStreams quiet;
    CCliRunContext silent(tree, {}, false, false, quiet.m_pInput, quiet.m_pOutput);
    silent.SetProgressRange(4);
    silent.StepProgress();
    EXPECT_EQ(quiet.Output(), "");

    CStreams shown;
    {
        CCliRunContext context(tree, {}, false, true, shown.m_pInput, shown.m_pOutput);
        // 0x10000 + 4 is 65540, whose low 16 bits are 4, so four steps fill the bar and the text
        // reads 4/4 rather than 4/65540.
        context.SetProgressRange(0x10000 + 4);
        context.SetProgressStep(1);
        for (int i = 0; i < 4; ++i)
            context.StepProgress();
        context.ShowFrameworkBox("Please select a Mailbox ");
    }
    // Read after the context has ended, so whatever it writes on ending is included.
    const std::string strOutput = shown.Output();
    EXPECT_NE(strOutput.find("] 2/4"), std::string::npos) << strOutput;
    EXPECT_NE(strOutput.find("\r\033[K[########################################] 4/4"), std::string::npos) << strOutput;
    // A box clears the bar's line first and stands on a line of its own.
    EXPECT_NE(strOutput.find("\r\033[KPlease select a Mailbox \n"), std::string::npos) << strOutput;
}

TEST(CliRunContextTest, CheckStatesAreTheTreesAndThePromptIsKept)
{
    CMemoryTreeModel tree;
    TreeItemId root = tree.InsertItem("Zarvell", 0, 0, NoTreeItem);
    TreeItemId inbox = tree.InsertItem("Inbox", 8, 9, root);
    tree.SetCheck(inbox, true);
    CStreams streams;
    CCliRunContext context(tree, {}, false, false, streams.m_pInput, streams.m_pOutput);

    EXPECT_TRUE(context.IsItemChecked(inbox));
    // Checking a child does not check its parent.
    EXPECT_FALSE(context.IsItemChecked(root));
    context.SetPrompt("Select Mailboxes to Compact");
    context.SetPrompt("1 MailBox Compacted successfully");
    EXPECT_EQ(context.GetPrompt(), "1 MailBox Compacted successfully");
}

extern "C" void CountInterrupt(int);
// A signal handler may portably write only to an object of this type (or a lock-free atomic), and
// volatile makes the test read the count afresh after raise().
volatile std::sig_atomic_t g_nOwnHandlerCalls = 0;
extern "C" void CountInterrupt(int)
{
    g_nOwnHandlerCalls = g_nOwnHandlerCalls + 1;
}

// Installs a counting handler first, so the test can tell whose handler a Ctrl-C reaches while the
// context lives and after it has ended.
TEST(CliRunContextTest, CtrlCSetsTheAbortFlagUntilTheContextEnds)
{
    struct sigaction own {};
    own.sa_handler = CountInterrupt;
    sigemptyset(&own.sa_mask);
    struct sigaction saved {};
    // The process's earlier handling is kept in saved and put back at the end, so that later tests
    // do not inherit the counter.
    ASSERT_EQ(::sigaction(SIGINT, &own, &saved), 0);

    CMemoryTreeModel tree;
    CStreams streams;
    {
        CCliRunContext context(tree, {}, false, false, streams.m_pInput, streams.m_pOutput);
        context.CatchInterrupt();
        EXPECT_FALSE(context.IsAbortRequested());
        ::raise(SIGINT);
        // raise() returns only once the handler has run; the flag is then checked after a pump,
        // the point at which a run would notice it.
        context.PumpMessages();
        EXPECT_TRUE(context.IsAbortRequested());
        context.ClearAbort();
        EXPECT_FALSE(context.IsAbortRequested());
        // Still 0, because from CatchInterrupt on the context's handler stands in place of this
        // one.
        EXPECT_EQ(g_nOwnHandlerCalls, 0);
    }
    // Afterwards the handler that was there before is back.
    ::raise(SIGINT);
    // Exactly 1: the first signal went to the context alone, and only the second, after its end,
    // arrived here.
    EXPECT_EQ(g_nOwnHandlerCalls, 1);
    ::sigaction(SIGINT, &saved, nullptr);
}

} // namespace
