// The runs as either front end calls them, without a page: the observer
// chooses among the mailboxes as the run reaches each, hears each mailbox
// start, progress in true figures, and finish, and can ask the run to stop.
#include "RunsTestSupport.h"

#include "maintenance/MaintenanceRuns.h"
#include "maintenance/RunObserver.h"
#include "maintenance/RunScope.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace RunsTest;

// Records what a run tells, in order, and answers from a script.
class CRecordingObserver : public CRunObserver {
public:
    // One answer per mailbox, indexed by its place in the list of bases given to Run. It has to be
    // at least as long as the places the run asks about, since at() throws beyond the end. It is
    // looked up at every question, so a test may replace it while the run is going.
    std::vector<bool> m_arrChosen;
    // Called when a mailbox is finished, to act like a user meanwhile.
    std::function<void(const MailboxReport&)> m_onFinished;
    // Stays set once raised, so every later question of the run gets the same answer.
    bool m_bAbort = false;

    // Starts, finishes and boxes share one list so that their order relative to each other can be
    // compared. Progress goes into a list of its own, which keeps this one short and exact.
    std::vector<std::string> m_arrEvents;
    std::vector<MailboxProgress> m_arrProgress;

    bool ShouldProcess(size_t nMailbox) override { return m_arrChosen.at(nMailbox); }
    void PumpEvents() override {}
    bool AbortRequested() override { return m_bAbort; }
    // Declines the folder and leaves the output string untouched; a run that needs a folder from
    // the user gets none here.
    bool ChooseFolder(const std::string&, const std::string&, std::string*) override { return false; }
    void ShowFrameworkBox(const std::string& strText) override { m_arrEvents.push_back("box " + strText); }
    bool AskYesNo(Question, const std::string&) override { return false; }
    void ShowSystemBox(const std::string& strText) override { m_arrEvents.push_back("box " + strText); }
    void OnMailboxStarted(const MailboxReport& report) override { m_arrEvents.push_back("start " + report.strBase); }
    void OnProgress(const MailboxProgress& progress) override { m_arrProgress.push_back(progress); }
    void OnMailboxFinished(const MailboxReport& report) override
    {
        // The event is recorded before the callback runs, so whatever the callback changes can
        // only affect what follows this finish.
        m_arrEvents.push_back(std::string("finish ") + OutcomeText(report.outcome) + " " + report.strBase);
        if (m_onFinished)
            m_onFinished(report);
    }
};

// Holds one installation and one observer per test. A test fills the mailboxes and the observer's
// script first, and then calls Run.
class PageFreeRunTest : public testing::Test {
protected:
    // Builds a new scope and new runs, then starts the operation. Both are kept in the fixture
    // rather than as locals because the report comes back by reference and the tests read it after
    // this method has returned.
    const RunReport& Run(MaintenanceOperation operation, const std::vector<std::string>& arrBases)
    {
        m_pScope = std::make_unique<CRunScope>(m_inst.WorkDir(), m_inst.RunServices());
        m_pRuns = std::make_unique<CMaintenanceRuns>(*m_pScope, m_inst.Base("UserFolders/"), m_inst.RunServices());
        return m_pRuns->Run(operation, arrBases, m_observer);
    }

    CInstallation m_inst;
    CRecordingObserver m_observer;
    // Declared before the runs that are built on it: members are destroyed in reverse order, so
    // the runs go first, then the scope, and the installation last.
    std::unique_ptr<CRunScope> m_pScope;
    std::unique_ptr<CMaintenanceRuns> m_pRuns;
};

TEST_F(PageFreeRunTest, ACompactionTellsEachMessageOfEachChosenMailbox)
{
    const std::vector<TestMessage> arrInbox = MakeMessages(4, "inbox");
    m_inst.AddMailbox("Inbox", arrInbox);
    // Four messages with the one at index 1 deleted leave three, at 0, 2 and 3. That is the 3
    // expected as the progress total below.
    m_inst.MarkDeleted("Inbox", 1);
    m_inst.AddMailbox("Sent", MakeMessages(2, "sent"));
    const std::vector<std::string> arrBases{m_inst.Base("Inbox"), m_inst.Base("Sent")};
    m_observer.m_arrChosen = {true, false};

    const RunReport& report = Run(MaintenanceOperation::Compact, arrBases);

    EXPECT_EQ(report.end, RunEnd::Finished);
    // Sent was not chosen, so it has no entry at all, not even one marked as skipped.
    ASSERT_EQ(report.arrMailboxes.size(), 1u);
    EXPECT_EQ(report.arrMailboxes[0].outcome, MailboxOutcome::Done);
    EXPECT_EQ(ReadMessages(m_inst.Base("Inbox")), Contents({arrInbox[0], arrInbox[2], arrInbox[3]}));
    EXPECT_EQ(m_observer.m_arrEvents, (std::vector<std::string>{"start " + arrBases[0], "finish done " + arrBases[0]}));
    std::vector<uint64_t> arrDone;
    for (const MailboxProgress& progress : m_observer.m_arrProgress) {
        EXPECT_EQ(progress.nTotal, 3u);
        arrDone.push_back(progress.nDone);
    }
    // The first call comes before any message is done and the last when all three are, which makes
    // four calls for three messages.
    EXPECT_EQ(arrDone, (std::vector<uint64_t>{0, 1, 2, 3}));
}

TEST_F(PageFreeRunTest, ARepairTellsHowFarIntoTheDataFileItIs)
{
    m_inst.AddMailbox("Inbox", MakeMessages(120, "inbox"));
    const uint64_t nDataSize = std::filesystem::file_size(m_inst.Base("Inbox.qbx"));
    // A data file longer than two chunks takes at least three to cover, in line with the three or
    // more progress calls asked for below. With a smaller file the test would show little.
    ASSERT_GT(nDataSize, 2 * RepairChunkSize);
    m_observer.m_arrChosen = {true};

    const RunReport& report = Run(MaintenanceOperation::Repair, {m_inst.Base("Inbox")});

    ASSERT_EQ(report.CountOf(MailboxOutcome::Done), 1);
    ASSERT_GE(m_observer.m_arrProgress.size(), 3u);
    EXPECT_EQ(m_observer.m_arrProgress.front().nDone, 0u);
    uint64_t nLast = 0;
    for (const MailboxProgress& progress : m_observer.m_arrProgress) {
        EXPECT_EQ(progress.nTotal, nDataSize);
        EXPECT_GE(progress.nDone, nLast);
        // Progress counts bytes and stays below the total: the end is told by the finish event,
        // not by a last call at full size. Equal values in a row are allowed, going back is not.
        EXPECT_LT(progress.nDone, nDataSize);
        nLast = progress.nDone;
    }
    EXPECT_GT(nLast, nDataSize / 2);
}

// The choice is read as the run reaches each mailbox: one unchosen meanwhile
// is left as it was and is not in the report; one chosen meanwhile is done.
TEST_F(PageFreeRunTest, AChoiceChangedDuringTheRunCounts)
{
    for (const char* pszName : {"A", "B", "C"})
        m_inst.AddMailbox(pszName, MakeMessages(2, pszName));
    m_inst.Settle("B");
    // Taken after Settle, so that the comparison at the end is against the settled files.
    const auto before = FileSetBytes(m_inst.Base("B"));
    const std::vector<std::string> arrBases{m_inst.Base("A"), m_inst.Base("B"), m_inst.Base("C")};
    m_observer.m_arrChosen = {true, true, false};
    // When A finishes, B loses its place and C gains one, both before the run has asked about
    // them. The callback fires again after C, with the same values.
    m_observer.m_onFinished = [this](const MailboxReport&) { m_observer.m_arrChosen = {true, false, true}; };

    const RunReport& report = Run(MaintenanceOperation::Compact, arrBases);

    ASSERT_EQ(report.arrMailboxes.size(), 2u);
    EXPECT_EQ(report.arrMailboxes[0].strBase, arrBases[0]);
    EXPECT_EQ(report.arrMailboxes[1].strBase, arrBases[2]);
    // A mailbox unchosen on the way does not make the run incomplete.
    EXPECT_TRUE(report.IsComplete());
    EXPECT_EQ(FileSetBytes(m_inst.Base("B")), before);
}

// A stop asked for while a mailbox is at work leaves that one and every later
// chosen one as it was, each named in the report.
TEST_F(PageFreeRunTest, AStopLeavesTheRestAsItWasAndNamesIt)
{
    for (const char* pszName : {"A", "B", "C"}) {
        m_inst.AddMailbox(pszName, MakeMessages(3, pszName));
        m_inst.Settle(pszName);
    }
    const auto b = FileSetBytes(m_inst.Base("B"));
    const auto c = FileSetBytes(m_inst.Base("C"));
    const std::vector<std::string> arrBases{m_inst.Base("A"), m_inst.Base("B"), m_inst.Base("C")};
    m_observer.m_arrChosen = {true, true, true};
    // The flag goes up as A finishes, so A keeps its Done outcome, while B and C are reported as
    // NotReached.
    m_observer.m_onFinished = [this](const MailboxReport&) { m_observer.m_bAbort = true; };

    const RunReport& report = Run(MaintenanceOperation::Compact, arrBases);

    EXPECT_EQ(report.end, RunEnd::Aborted);
    // Unlike unchosen mailboxes, those cut off by the stop do appear in the report.
    ASSERT_EQ(report.arrMailboxes.size(), 3u);
    EXPECT_EQ(report.arrMailboxes[0].outcome, MailboxOutcome::Done);
    EXPECT_EQ(report.arrMailboxes[1].outcome, MailboxOutcome::NotReached);
    EXPECT_EQ(report.arrMailboxes[2].outcome, MailboxOutcome::NotReached);
    EXPECT_EQ(FileSetBytes(m_inst.Base("B")), b);
    EXPECT_EQ(FileSetBytes(m_inst.Base("C")), c);
}

TEST_F(PageFreeRunTest, NothingChosenChangesNothingAndSaysSo)
{
    m_inst.AddMailbox("Inbox", MakeMessages(2, "inbox"));
    m_inst.Settle("Inbox");
    const auto before = FileSetBytes(m_inst.Base("Inbox"));
    m_observer.m_arrChosen = {false};

    const RunReport& report = Run(MaintenanceOperation::Backup, {m_inst.Base("Inbox")});

    EXPECT_EQ(report.end, RunEnd::NothingSelected);
    EXPECT_TRUE(report.arrMailboxes.empty());
    // The box is the only event, which also shows that no mailbox was started.
    EXPECT_EQ(m_observer.m_arrEvents, std::vector<std::string>{std::string("box ") + SelectMailboxText});
    EXPECT_EQ(FileSetBytes(m_inst.Base("Inbox")), before);
}

} // namespace
