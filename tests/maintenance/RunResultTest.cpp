// The line a run ends with, from its report alone: what both front ends show.
#include "maintenance/RunResult.h"
#include "maintenance/AppContext.h"

#include <gtest/gtest.h>

namespace {

struct ResultCase {
    const char* pszName;
    int nOption;
    RunEnd end;
    int nDone;
    int nFailed;
    const char* pszLine;
};

void PrintTo(const ResultCase& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

class RunResultTest : public testing::TestWithParam<ResultCase> {};

TEST_P(RunResultTest, TheLineFollowsTheReport)
{
    const ResultCase& c = GetParam();
    RunReport report;
    report.end = c.end;
    for (int n = 0; n < c.nDone + c.nFailed; ++n) {
        MailboxReport mailbox;
        mailbox.strBase = "/wd/Box" + std::to_string(n);
        mailbox.outcome = n < c.nDone ? MailboxOutcome::Done : MailboxOutcome::Failed;
        report.arrMailboxes.push_back(mailbox);
    }
    EXPECT_EQ(ResultLine(c.nOption, report), c.pszLine);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunResultTest,
    testing::Values(ResultCase{"OneDone", OptionCompact, RunEnd::Finished, 1, 0, "1 MailBox Compacted successfully"},
                    ResultCase{"FailuresAreNotCounted", OptionBackup, RunEnd::Finished, 2, 1,
                               "2 MailBoxes taken Backup successfully"},
                    ResultCase{"AbortAfterSomeWereDone", OptionRepair, RunEnd::Aborted, 1, 0,
                               "Repair Operation Aborted"},
                    ResultCase{"NoneDoneLeavesThePrompt", OptionCleanBackup, RunEnd::Finished, 0, 1,
                               "Select Mailboxes to Clean/Backup"},
                    ResultCase{"BusyLeavesThePrompt", OptionCompact, RunEnd::Busy, 0, 0, "Select Mailboxes to Compact"},
                    ResultCase{"AnErrorThatEndedTheRunLeavesThePrompt", OptionRepair, RunEnd::EndedByError, 1, 0,
                               "Select Mailboxes to Repair"},
                    ResultCase{"MigrationIsNoMaintenanceRun", OptionMigrateMailbox, RunEnd::Finished, 1, 0, ""}),
    [](const testing::TestParamInfo<ResultCase>& info) { return info.param.pszName; });

} // namespace
