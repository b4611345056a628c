// How the command line watches a maintenance run: how flags and the terminal
// answer the run's questions, the lines and the progress line it writes as
// the run goes, the mailboxes it chose, and Ctrl-C.
#include "CliRunObserver.h"
#include "ByteSize.h"
#include "ManualClockEnv.h"
#include "RunReportPrinter.h"
#include "Streams.h"

#include "maintenance/FileSetRoutines.h"
#include "maintenance/HostGuard.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <set>
#include <string>

namespace {

// Plays the part of the maintenance run: each test calls CCliRunObserver directly, with in-memory
// text as the terminal, and checks what it answers or writes. For the progress tests,
// ShowRunAsItGoes comes first, then started, progress and finished calls for one mailbox at a
// time, while a hand-moved clock makes redraws and time estimates exact. The question test is
// table driven, each row holding flags, typed input and expected answers. The Ctrl-C test changes
// the process's SIGINT handler and puts the earlier one back at its end.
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

// GoogleTest finds this by argument lookup and prints the case's name in failures instead of its
// raw bytes.
void PrintTo(const AnswerCase& c, std::ostream* os)
{
    *os << c.pszName;
}

class CliAnswersTest : public testing::TestWithParam<AnswerCase> {};

TEST_P(CliAnswersTest, QuestionsAreAnsweredByFlagsThenTheTerminalElseNo)
{
    const AnswerCase& c = GetParam();
    CStreams streams(c.strInput);
    CCliRunObserver context({}, c.answers, c.bInteractive, false, streams.m_pInput, streams.m_pOutput);

    // A marker value: a refused folder question must leave the caller's string untouched, so rows
    // expecting false also expect "unchanged".
    std::string strFolder = "unchanged";
    // The three calls share one input stream, so their order decides which typed line answers
    // which question: the first line closes the host, the second takes the backup, the third names
    // the folder.
    EXPECT_EQ(context.AskYesNo(Question::CloseHost, HostCloseQuestion), c.bCloseHost);
    EXPECT_EQ(context.AskYesNo(Question::TakeBackup, BackupQuestion), c.bBackup);
    EXPECT_EQ(context.ChooseFolder(BackupFolderTitle, "/work/dir/", &strFolder), c.bFolder);
    EXPECT_EQ(strFolder, c.strFolder);
}

CliAnswers Answers(bool bYes, BackupAnswer backup, std::string strFolder = "")
{
    CliAnswers answers;
    answers.m_bCloseHost = bYes;
    answers.m_nBackup = backup;
    answers.m_strBackupFolder = std::move(strFolder);
    return answers;
}

// NoFlagsNoTerminal supplies willing input that must be ignored, because bInteractive is false.
// Typed folders are trimmed and end in a slash: "  /b c  " becomes "/b c/". End of input counts as
// no.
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

MailboxReport Mailbox(const std::string& strBase, uint64_t nSizeBefore)
{
    MailboxReport report;
    report.strBase = strBase;
    report.nSizeBefore = nSizeBefore;
    return report;
}

// Two mailboxes of a compaction, as the run reports them: started, its
// progress message by message, finished.
void RunTwoMailboxes(CCliRunObserver& context, CManualClockEnv& clock)
{
    MailboxReport inbox = Mailbox("/wd/Inbox", 1000000);
    context.OnMailboxStarted(inbox);
    context.OnProgress({0, 2});
    // Milliseconds. Half of the 1,000,000-byte Inbox in 500 ms gives the rate behind the time left
    // in the expected text.
    clock.m_nNow += 500;
    context.OnProgress({1, 2});
    // No time has passed since the last drawing, so this call must add nothing to the output.
    context.OnProgress({2, 2});
    inbox.outcome = MailboxOutcome::Done;
    inbox.nSizeAfter = 600;
    context.OnMailboxFinished(inbox);

    MailboxReport sent = Mailbox("/wd/Mail/Sent", 3000000);
    context.OnMailboxStarted(sent);
    context.OnProgress({0, 3});
    // Left at 0 of 3, so a failure in the middle of a mailbox is covered too.
    sent.outcome = MailboxOutcome::Failed;
    sent.strReason = "it needs a repair";
    context.OnMailboxFinished(sent);
}

TEST(CliRunObserverTest, EachMailboxLineIsWrittenWhenItFinishesWithTheProgressLineClearedFirst)
{
    CManualClockEnv clock;
    CStreams streams;
    const CRunReportPrinter printer("compact", "/wd/", false);
    RunPlan plan;
    plan.nMailboxes = 2;
    plan.nBytes = 4000000;
    {
        CCliRunObserver context({}, {}, false, true, streams.m_pInput, streams.m_pOutput);
        // Lines and progress on one stream, so their order shows.
        context.ShowRunAsItGoes(printer, plan, streams.m_pOutput, &clock);
        RunTwoMailboxes(context, clock);
        // Holds full base paths, not the shortened names shown in the lines, and includes the
        // failed mailbox, since its line was written as well.
        EXPECT_EQ(context.GetPrintedMailboxes(), (std::set<std::string>{"/wd/Inbox", "/wd/Mail/Sent"}));
    }

    const std::string strOutput = streams.Output();
    const std::string strClear = "\r\033[K";
    // At 1 of 2 messages, 500,000 of 4,000,000 bytes are done: 12.5 percent fills one of ten
    // marks, and the remaining 3,500,000 bytes at 1,000,000 a second take 3.5 s, shown as 4. Sent
    // starts at 1,000,000 bytes, two marks, with 3,000,000 left at 2,000,000 a second: 1.5 s,
    // shown as 2. It is drawn although the clock stands still, because finishing Inbox cleared the
    // line.
    EXPECT_EQ(strOutput, strClear + "[..........] mailbox 1 of 2: Inbox, 0 B of 3.8 MiB" + strClear +
                             "[#.........] mailbox 1 of 2: Inbox, 488.3 KiB of 3.8 MiB, about 4 s left" + strClear +
                             "Inbox: done, 976.6 KiB -> 600 B\n" + strClear +
                             "[##........] mailbox 2 of 2: Mail/Sent, 976.6 KiB of 3.8 MiB, about 2 s left" + strClear +
                             "Mail/Sent: failed: it needs a repair\n");
}

// A message box is kept for the end of the run, where the command tells what
// the report does not.
TEST(CliRunObserverTest, WithoutATerminalOnlyTheMailboxLinesAreWritten)
{
    CManualClockEnv clock;
    CStreams streams;
    // The last argument selects plain byte counts, hence "1000000 -> 600" below instead of rounded
    // units.
    const CRunReportPrinter printer("compact", "/wd/", true);
    {
        CCliRunObserver context({}, {}, false, false, streams.m_pInput, streams.m_pOutput);
        context.ShowRunAsItGoes(printer, RunPlan{2, 4000000}, streams.m_pOutput, &clock);
        RunTwoMailboxes(context, clock);
        context.ShowFrameworkBox("a message");
        EXPECT_EQ(context.GetBoxes(), std::vector<std::string>{"a message"});
    }
    EXPECT_EQ(streams.Output(), "Inbox: done, 1000000 -> 600\nMail/Sent: failed: it needs a repair\n");
}

// Thirty thousand messages within one redraw interval draw the line once;
// once the interval has passed, it is drawn again within 64 KiB more work.
TEST(CliRunObserverTest, RedrawsAtMostTenTimesASecond)
{
    CManualClockEnv clock;
    CStreams streams;
    const CRunReportPrinter printer("compact", "/wd/", false);
    CCliRunObserver context({}, {}, false, true, streams.m_pInput, streams.m_pOutput);
    // With a null stream for the mailbox lines, the output holds the progress line alone.
    context.ShowRunAsItGoes(printer, RunPlan{1, 2000000}, nullptr, &clock);
    context.OnMailboxStarted(Mailbox("/wd/Inbox", 2000000));
    uint64_t nDone = 0;
    context.OnProgress({nDone, 60000});
    for (int i = 0; i < 30000; ++i)
        context.OnProgress({++nDone, 60000});
    // One millisecond short of the interval. The 2,000 messages that follow stand for about 66,667
    // bytes, more than 64 KiB, so it is the time limit that must hold the redraw back here.
    clock.m_nNow += 99;
    for (int i = 0; i < 2000; ++i)
        context.OnProgress({++nDone, 60000});
    const std::string strWithin = streams.Output();
    clock.m_nNow += 1;
    // 64 KiB of a 2,000,000-byte mailbox of 60,000 messages.
    for (int i = 0; i < 1967 && streams.Output() == strWithin; ++i)
        context.OnProgress({++nDone, 60000});
    const std::string strAfter = streams.Output().substr(strWithin.size());

    EXPECT_EQ(strWithin, "\r\033[K[..........] mailbox 1 of 1: Inbox, 0 B of 1.9 MiB");
    // Only the start is compared, since the redraw may come anywhere from about 1.02 to 1.08 MiB;
    // five marks and "1." hold throughout. With no redraw strAfter is empty and the check fails.
    EXPECT_EQ(strAfter.rfind("\r\033[K[#####.....] mailbox 1 of 1: Inbox, 1.", 0), 0u) << strAfter;
}

TEST(CliRunObserverTest, TheRunWorksOnTheMailboxesTheCommandChose)
{
    CStreams streams;
    CCliRunObserver observer({true, false}, {}, false, false, streams.m_pInput, streams.m_pOutput);

    EXPECT_TRUE(observer.ShouldProcess(0));
    EXPECT_FALSE(observer.ShouldProcess(1));
    // A mailbox the command did not know of is never chosen.
    EXPECT_FALSE(observer.ShouldProcess(2));
}

extern "C" void CountInterrupt(int);
// The type the language lets a signal handler write while ordinary code reads it.
volatile std::sig_atomic_t g_nOwnHandlerCalls = 0;
extern "C" void CountInterrupt(int)
{
    g_nOwnHandlerCalls = g_nOwnHandlerCalls + 1;
}

TEST(CliRunObserverTest, CtrlCAsksTheRunToStopUntilTheObserverEnds)
{
    struct sigaction own {};
    own.sa_handler = CountInterrupt;
    sigemptyset(&own.sa_mask);
    struct sigaction saved {};
    // Must succeed before going on: under the default action, the second SIGINT would end the test
    // program.
    ASSERT_EQ(::sigaction(SIGINT, &own, &saved), 0);

    CStreams streams;
    {
        CCliRunObserver observer({}, {}, false, false, streams.m_pInput, streams.m_pOutput);
        observer.CatchInterrupt();
        // Pumping without a signal must not ask for a stop.
        observer.PumpEvents();
        EXPECT_FALSE(observer.AbortRequested());
        ::raise(SIGINT);
        // Seen where the run lets the front end handle its events.
        EXPECT_FALSE(observer.AbortRequested());
        observer.PumpEvents();
        EXPECT_TRUE(observer.AbortRequested());
        // While the observer catches SIGINT, it does not pass the signal on to the earlier
        // handler.
        EXPECT_EQ(g_nOwnHandlerCalls, 0);
    }
    // Afterwards the handler that was there before is back.
    ::raise(SIGINT);
    // Exactly one call: the second signal arrived here, the first did not.
    EXPECT_EQ(g_nOwnHandlerCalls, 1);
    ::sigaction(SIGINT, &saved, nullptr);
}

} // namespace
