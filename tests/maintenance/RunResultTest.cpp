// The line a run ends with, from its report alone: what both front ends show.
#include "maintenance/RunResult.h"
#include "maintenance/AppContext.h"
#include "maintenance/MaintenanceOperation.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

struct ResultCase {
    const char* pszName;
    MaintenanceOperation operation;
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
    EXPECT_EQ(ResultLine(c.operation, report), c.pszLine);
}

INSTANTIATE_TEST_SUITE_P(Cases, RunResultTest,
                         testing::Values(ResultCase{"OneDone", MaintenanceOperation::Compact, RunEnd::Finished, 1, 0,
                                                    "1 MailBox Compacted successfully"},
                                         ResultCase{"FailuresAreNotCounted", MaintenanceOperation::Backup,
                                                    RunEnd::Finished, 2, 1, "2 MailBoxes taken Backup successfully"},
                                         ResultCase{"AbortAfterSomeWereDone", MaintenanceOperation::Repair,
                                                    RunEnd::Aborted, 1, 0, "Repair Operation Aborted"},
                                         ResultCase{"NoneDoneLeavesThePrompt", MaintenanceOperation::CleanBackup,
                                                    RunEnd::Finished, 0, 1, "Select Mailboxes to Clean/Backup"},
                                         ResultCase{"BusyLeavesThePrompt", MaintenanceOperation::Compact, RunEnd::Busy,
                                                    0, 0, "Select Mailboxes to Compact"},
                                         ResultCase{"AnErrorThatEndedTheRunLeavesThePrompt",
                                                    MaintenanceOperation::Repair, RunEnd::EndedByError, 1, 0,
                                                    "Select Mailboxes to Repair"}),
                         [](const testing::TestParamInfo<ResultCase>& info) { return info.param.pszName; });

TEST(MaintenanceOperationTest, EachMaintenanceOptionStartsItsOwnOperationAndAMigrationNone)
{
    for (int nOption : {OptionCompact, OptionBackup, OptionRepair, OptionCleanBackup}) {
        const std::optional<MaintenanceOperation> operation = OperationOfOption(nOption);
        ASSERT_TRUE(operation.has_value()) << nOption;
        EXPECT_EQ(OptionOfOperation(*operation), nOption);
    }
    EXPECT_EQ(OperationOfOption(OptionMigrateMailbox), std::nullopt);
    EXPECT_EQ(OperationOfOption(OptionMigrateTemplate), std::nullopt);
    EXPECT_STREQ(OperationName(MaintenanceOperation::CleanBackup), "clean");
    EXPECT_EQ(SelectionPrompt(OptionMigrateMailbox), "");
}

} // namespace
