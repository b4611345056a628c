/*
 * Drives CProcessSteps with a fake context and a fake view, which record prompts and view events
 * for the tests to compare. SetOperationTexts chooses button text, prompt and note from the
 * option. RunOperation locks the view, runs the option's operation and unlocks it again; OnProcess
 * does the same with the button disabled around it, and shows the option's prompt first. The runs
 * work on a real mailbox with one deleted message.
 */
#include "RunsTestSupport.h"

#include "maintenance/ProcessSteps.h"

#include "maintenance/AppContext.h"

using namespace RunsTest;

namespace {

// An option and what it should leave behind. The button texts are listed in the order the view got
// them: an empty one first, then the label. An option without texts of its own gives an empty list
// and keeps the earlier prompt.
struct TextsCase {
    int nOption;
    std::vector<std::string> arrButtonTexts;
    std::string strPrompt;
    bool bNoteShown;
};

// Found by GoogleTest through argument-dependent lookup, so a failing case is shown by its option.
void PrintTo(const TextsCase& c, std::ostream* os)
{
    *os << "option " << c.nOption;
}

class OperationTextsTest : public testing::TestWithParam<TextsCase> {};

TEST_P(OperationTextsTest, ButtonPromptAndNoteFollowTheOption)
{
    CFakeRunContext context;
    // An abort request and an old prompt are in place beforehand, so the test can tell a cleared
    // request from one never made, and a kept prompt from an empty one.
    context.RequestAbort();
    context.m_strPrompt = "earlier result";
    CFakeView view(context);

    CProcessSteps(context, &view).SetOperationTexts(GetParam().nOption);

    EXPECT_EQ(view.m_arrButtonTexts, GetParam().arrButtonTexts);
    EXPECT_EQ(context.m_strPrompt, GetParam().strPrompt);
    EXPECT_EQ(view.m_bNoteShown, GetParam().bNoteShown);
    EXPECT_FALSE(context.IsAbortRequested());
}

INSTANTIATE_TEST_SUITE_P(
    Options, OperationTextsTest,
    testing::Values(TextsCase{OptionCompact, {"", "Compact MailBox"}, "Select Mailboxes to Compact", true},
                    TextsCase{OptionBackup, {"", "Backup MailBox"}, "Select Mailboxes to Backup", false},
                    TextsCase{OptionRepair, {"", "Repair MailBox"}, "Select Mailboxes to Repair", false},
                    TextsCase{
                        OptionCleanBackup, {"", "Clean/Backup MailBox"}, "Select Mailboxes to Clean/Backup", false},
                    TextsCase{OptionMigrateMailbox, {}, "earlier result", false},
                    TextsCase{-1, {}, "earlier result", false}));

class ProcessStepsTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_inst.AddMailbox("Inbox", MakeMessages(3, "inbox"));
        m_inst.MarkDeleted("Inbox", 0);
        m_inst.Discover();
        // The item exists only once Discover has filled the tables, so the mailbox is added first
        // and checked last.
        m_context.m_arrChecked = {m_inst.Item("Inbox")};
    }

    CInstallation m_inst;
    CFakeRunContext m_context;
};

TEST_F(ProcessStepsTest, RunLocksTheWizardAndTheButtonThenGivesBothBack)
{
    CFakeView view(m_context);
    std::vector<std::string> arrEventsDuringRun;
    // Looks at the view from inside the run, at its first pump. If the run never pumped, the
    // copied list would stay empty and the comparison below would fail.
    m_context.m_onPump = [&](int nPump) {
        if (nPump == 1) {
            arrEventsDuringRun = view.m_arrEvents;
            EXPECT_TRUE(view.m_bLocked);
            EXPECT_FALSE(view.m_bButtonEnabled);
        }
    };

    CProcessSteps(m_context, &view)
        .OnProcess(m_inst.MakeRuns(m_context)->Core(), m_inst.m_tables.mapItemPath, OptionCompact);

    EXPECT_EQ(arrEventsDuringRun, (std::vector<std::string>{"disable", "lock"}));
    // Undone in reverse order: the button comes back only after the wizard is unlocked.
    EXPECT_EQ(view.m_arrEvents, (std::vector<std::string>{"disable", "lock", "unlock", "enable"}));
    // The prompt is shown again first, then replaced by the result.
    EXPECT_EQ(m_context.m_arrPrompts,
              (std::vector<std::string>{"Select Mailboxes to Compact", "1 MailBox Compacted successfully"}));
}

TEST_F(ProcessStepsTest, AbortPressedWhileIdleDoesNotAbortTheNextRun)
{
    CFakeView view(m_context);
    m_context.RequestAbort();

    CProcessSteps(m_context, &view)
        .OnProcess(m_inst.MakeRuns(m_context)->Core(), m_inst.m_tables.mapItemPath, OptionCompact);

    // The success text shows that the stale request was dropped before the run began.
    EXPECT_EQ(m_context.m_strPrompt, "1 MailBox Compacted successfully");
}

TEST_F(ProcessStepsTest, OptionsWithoutARunStillLockAndUnlock)
{
    CFakeView view(m_context);

    // Calls RunOperation directly, so only the lock pair is expected and no button events.
    CProcessSteps(m_context, &view)
        .RunOperation(m_inst.MakeRuns(m_context)->Core(), m_inst.m_tables.mapItemPath, OptionMigrateTemplate);

    EXPECT_EQ(view.m_arrEvents, (std::vector<std::string>{"lock", "unlock"}));
    EXPECT_EQ(m_context.m_nPumps, 0);
    EXPECT_TRUE(m_context.m_arrQuestions.empty());
}

TEST_F(ProcessStepsTest, EachOptionRunsItsOwnOperation)
{
    CFakeView view(m_context);
    m_inst.m_dir.MakeDir("backups");
    // Scripted answers for the backup question and the folder choice, set before the first run
    // that may ask.
    m_context.m_bBackupAnswer = true;
    m_context.m_strFolderChoice = m_inst.m_dir.Path("backups/");
    auto pRuns = m_inst.MakeRuns(m_context);
    CProcessSteps steps(m_context, &view);

    steps.OnProcess(pRuns->Core(), m_inst.m_tables.mapItemPath, OptionBackup);
    EXPECT_EQ(m_context.m_strPrompt, "1 MailBox taken Backup successfully");
    steps.OnProcess(pRuns->Core(), m_inst.m_tables.mapItemPath, OptionRepair);
    EXPECT_EQ(m_context.m_strPrompt, "1 MailBox Repaired successfully");
    // The repair before this one reads the same mailbox, and the same steps object serves all four
    // runs, so nothing from one run may hold up the next.
    steps.OnProcess(pRuns->Core(), m_inst.m_tables.mapItemPath, OptionCompact);
    EXPECT_EQ(m_context.m_strPrompt, "1 MailBox Compacted successfully");
    steps.OnProcess(pRuns->Core(), m_inst.m_tables.mapItemPath, OptionCleanBackup);
    EXPECT_EQ(m_context.m_strPrompt, "1 MailBox Cleaned and taken Backup successfully");
}

TEST_F(ProcessStepsTest, TempMailboxLiesBelowTheWorkingDirectory)
{
    EXPECT_EQ(m_inst.MakeRuns(m_context)->GetTempMailboxPath(), m_inst.WorkDir() + "Temp/Repair_Mailbox");
}

} // namespace
