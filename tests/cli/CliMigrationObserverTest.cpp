// How the command line follows a migration: the status line with the
// converter's real message counts, redrawn in place on a terminal at most
// ten times a second and left out in a pipe; the host question answered by
// --yes, the terminal or No; Ctrl-C as the request to stop.
#include "CliMigrationObserver.h"
#include "ManualClockEnv.h"
#include "Streams.h"

#include "migration/MigrationObserver.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace {

const std::string ClearLine = "\r\033[K";

TEST(CliMigrationObserverTest, OnATerminalTheStatusLineShowsTheRealCountsAtMostTenTimesASecond)
{
    CManualClockEnv clock;
    CStreams streams;
    {
        CCliMigrationObserver observer(false, false, true, &clock, streams.m_pInput, streams.m_pOutput);
        observer.OnProgress(1, 140000);
        clock.m_nNow += 50;
        observer.OnProgress(2, 140000);
        clock.m_nNow += 50;
        // More messages than a 16-bit bar could count.
        observer.OnProgress(70000, 140000);
        observer.ShowLine("migrating Sent.qbx");
        // Drawn at once below a new line, however soon.
        observer.OnProgress(1, 3);
    }

    // The status text ends in a blank, before the bar's own.
    EXPECT_EQ(streams.Output(), ClearLine + "Migrating 1  of 140000 mails  [..............................]" +
                                    ClearLine + "Migrating 70000  of 140000 mails  [###############...............]" +
                                    ClearLine + "migrating Sent.qbx\n" + ClearLine +
                                    "Migrating 1  of 3 mails  [##########....................]" + ClearLine);
}

TEST(CliMigrationObserverTest, InAPipeOnlyTheLinesAreWritten)
{
    CManualClockEnv clock;
    CStreams streams;
    {
        CCliMigrationObserver observer(false, false, false, &clock, streams.m_pInput, streams.m_pOutput);
        observer.ShowLine("migrating Inbox.qbx");
        observer.OnProgress(1, 2);
        clock.m_nNow += 1000;
        observer.OnProgress(2, 2);
        observer.ShowFrameworkBox("Could not close Zarvell. Please Wait ..!");
        observer.ClearStatus();
    }

    EXPECT_EQ(streams.Output(), "migrating Inbox.qbx\nCould not close Zarvell. Please Wait ..!\n");
}

TEST(CliMigrationObserverTest, TheHostQuestionIsAnsweredByYesTheTerminalOrNo)
{
    struct Case {
        const char* pszName;
        bool bCloseHost;
        bool bInteractive;
        std::string strInput;
        bool bAnswer;
        std::string strOutput;
    };
    const std::string strAsked = std::string(MigrationHostQuestion) + " [y/N] ";
    const Case arrCases[] = {
        {"--yes", true, true, "n\n", true, ""},
        {"terminal yes", false, true, "y\n", true, strAsked},
        {"terminal no", false, true, "\n", false, strAsked},
        {"no terminal", false, false, "y\n", false, ""},
    };
    for (const Case& testCase : arrCases) {
        SCOPED_TRACE(testCase.pszName);
        CManualClockEnv clock;
        CStreams streams(testCase.strInput);
        {
            CCliMigrationObserver observer(testCase.bCloseHost, testCase.bInteractive, true, &clock, streams.m_pInput,
                                           streams.m_pOutput);
            EXPECT_EQ(observer.AskYesNo(Question::CloseHostForMigration, MigrationHostQuestion), testCase.bAnswer);
        }
        EXPECT_EQ(streams.Output(), testCase.strOutput);
    }
}

// A Ctrl-C is seen at the next pump, and stays seen.
TEST(CliMigrationObserverTest, CtrlCIsARequestToStopFromTheNextPumpOn)
{
    CManualClockEnv clock;
    CStreams streams;
    CCliMigrationObserver observer(false, false, false, &clock, streams.m_pInput, streams.m_pOutput);
    observer.CatchInterrupt();
    observer.PumpMessages();
    EXPECT_FALSE(observer.AbortRequested());

    ::raise(SIGINT);
    EXPECT_FALSE(observer.AbortRequested());
    observer.PumpMessages();
    EXPECT_TRUE(observer.AbortRequested());
    CInterruptCatcher::Clear();
    observer.PumpMessages();
    EXPECT_TRUE(observer.AbortRequested());
}

} // namespace
