// The line a run ends with, from its report alone: what both front ends show.
#include "maintenance/RunResult.h"
#include "maintenance/AppContext.h"
#include "maintenance/MaintenanceOperation.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// One row of the table below. nDone and nFailed size the report the test builds, while pszName
// serves both as the test's name suffix and as its printed form.
struct ResultCase {
    const char* pszName;
    MaintenanceOperation operation;
    RunEnd end;
    int nDone;
    int nFailed;
    const char* pszLine;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of ResultCase. Without it a failing case would be printed as raw bytes of the struct.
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
    // The first nDone mailboxes are Done and the rest Failed: with 2 and 1, Box0 and Box1 are Done
    // and Box2 is Failed. With 0 and 0 the loop does not run and the report names no mailbox.
    for (int n = 0; n < c.nDone + c.nFailed; ++n) {
        MailboxReport mailbox;
        mailbox.strBase = "/wd/Box" + std::to_string(n);
        mailbox.outcome = n < c.nDone ? MailboxOutcome::Done : MailboxOutcome::Failed;
        report.arrMailboxes.push_back(mailbox);
    }
    EXPECT_EQ(ResultLine(c.operation, report), c.pszLine);
}

// The aborted row and the row ended by an error both carry one Done mailbox, which shows that how
// the run ended outweighs the count. The last argument turns pszName into the test name, so a new
// row needs a unique name made of letters, digits and underscores.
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
    // Mapping an option to its operation and back must give the same option, so two options
    // sharing one operation would fail here. The ASSERT leaves the test before an empty optional
    // could be dereferenced.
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

namespace {

MailboxReport Mailbox(const std::string& strBase, MailboxOutcome outcome, const std::string& strReason)
{
    MailboxReport mailbox;
    mailbox.strBase = strBase;
    mailbox.outcome = outcome;
    mailbox.strReason = strReason;
    return mailbox;
}

} // namespace

// What the page shows beside the result line: every mailbox not done, named
// below the working directory, with its reason, and every interrupted run
// that could not be settled; nothing when all was done.
TEST(NotDoneTextTest, NamesEachMailboxNotDoneWithItsReason)
{
    RunReport report;
    report.arrMailboxes = {Mailbox("/wd/Inbox", MailboxOutcome::Done, ""),
                           Mailbox("/wd/Mail/Sent", MailboxOutcome::Failed, "it is in use by another program"),
                           Mailbox("/wd/Drafts", MailboxOutcome::NotReached, "")};
    // The Done mailbox is left out, so three entries give a count of 2. The directory passed in is
    // cut from the front, turning /wd/Mail/Sent into Mail/Sent. Drafts has no reason of its own
    // and gets the text for a mailbox that was not reached.
    EXPECT_EQ(NotDoneText(report, "/wd/"), "2 mailboxes not done: Mail/Sent, Drafts\n"
                                           "Mail/Sent: it is in use by another program\n"
                                           "Drafts: the run ended before it");

    // A Done mailbox stays unlisted even when it carries a reason: the outcome decides, not the
    // text.
    RunReport done;
    done.arrMailboxes = {Mailbox("/wd/Inbox", MailboxOutcome::Done, "the companion file could not be removed")};
    EXPECT_EQ(NotDoneText(done, "/wd/"), "");

    // The same report is used again, so the restore problem alone accounts for the text that now
    // appears, without a mailbox line before it.
    RestoreReport restore;
    restore.strProblem = "MailBox /wd/Inbox is waiting to be restored";
    done.arrRestores = {restore};
    EXPECT_EQ(NotDoneText(done, "/wd/"), "Left undone:\nMailBox /wd/Inbox is waiting to be restored");
    EXPECT_EQ(NotDoneLine({"Sent"}), "1 mailbox not done: Sent");
    EXPECT_EQ(NotDoneLine({}), "");
}
