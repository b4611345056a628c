// The processing page: its texts per option, the mailbox tree it builds on
// every visit, and the runs it starts, with the wizard locked meanwhile and
// Abort served through the pump.
#include "TestServices.h"
#include "WizardTestSupport.h"

#include "maintenance/FileSetRoutines.h"
#include "maintenance/MailboxDiscovery.h"
#include "maintenance/RestoreMarker.h"
#include "store/Mailbox.h"
#include "store/MailboxFormat.h"
#include "ui/CheckTreeCtrl.h"
#include "ui/HyperLink.h"
#include "ui/ProcessPage.h"
#include "ui/ProgressCtrl.h"

#include <QPlainTextEdit>
#include <QTest>

#include <filesystem>

using namespace WizardTest;

namespace {

// The flag marks a message as deleted. Compaction is expected to leave First, Second and Third,
// while a repair keeps all five.
const std::vector<SampleMessage> ThreeLiveTwoDeleted = {
    {"First", false}, {"Spam", true}, {"Second", false}, {"Old", true}, {"Third", false}};

// Returns the raw bytes of the data file. Tests take them before a run and compare afterwards to
// show that a mailbox was not touched at all, which is stricter than comparing subjects.
std::string DataFileOf(const CInstallation& inst, const std::string& strRelative)
{
    return ReadWholeFile(inst.Base(strRelative) + std::string(MailboxFormat::DataExtension));
}

} // namespace

class ProcessPageTest : public CWizardTest {
protected:
    void ShowProcessPage(int nOption)
    {
        if (ActiveTemplate() != 106)
            Click(IdSheetBack);
        SelectOption(nOption);
        Click(IdSheetNext);
        ASSERT_EQ(ActiveTemplate(), 107);
    }
    // As the cast is unchecked, call this while page 107 is active.
    CProcessPage& Page() const { return *static_cast<CProcessPage*>(m_pSheet->GetActivePage()); }
    CCheckTreeCtrl& Tree() const { return *Control<CCheckTreeCtrl>(IdMailboxTree); }
    std::string Prompt() const { return Control<CHyperLink>(IdPromptLabel)->text().toStdString(); }

    // The tree item of the mailbox at a path below the working directory.
    TreeItemId Item(const std::string& strRelative) const
    {
        // The page keeps a path for each mailbox item, without a file extension, so Inbox is
        // looked up as "Inbox" and not as "Inbox.qbx". Folders have no entry, and for them, as for
        // unknown names, the search ends in NoTreeItem.
        for (const auto& [item, strBase] : Page().GetItemPaths()) {
            if (strBase == m_inst.Base(strRelative))
                return item;
        }
        return NoTreeItem;
    }
    void Check(const std::string& strRelative, bool bChecked = true)
    {
        const TreeItemId item = Item(strRelative);
        // Stops before SetCheck is given an item that does not exist. The failure ends just this
        // helper, so the test goes on and reports its later checks too.
        ASSERT_NE(item, NoTreeItem) << strRelative;
        Tree().SetCheck(item, bChecked);
    }
    // Texts of the tree from the root down, one line per item, indented by
    // depth, "*" for checked, "!" for red and bold.
    std::string TreeText() const
    {
        std::string strText;
        // A std::function, captured by reference, lets the lambda call itself for the children.
        std::function<void(QTreeWidgetItem*, int)> add = [&](QTreeWidgetItem* pItem, int nDepth) {
            const TreeItemId item = Tree().GetItemId(pItem);
            uint32_t dwColor = TreeColorBlack;
            const bool bRed = Tree().GetItemColor(item, &dwColor) && dwColor == TreeColorRed;
            // Each level adds two spaces. A checked, red and bold Inbox directly below the root
            // gives "  Inbox*!". Red without bold, or bold without red, gets no mark, so a
            // half-marked item fails the comparison.
            strText += std::string(static_cast<size_t>(nDepth) * 2, ' ') + pItem->text(0).toStdString() +
                       (Tree().GetCheck(item) ? "*" : "") + (bRed && Tree().GetItemBold(item) ? "!" : "") + "\n";
            for (int i = 0; i < pItem->childCount(); ++i)
                add(pItem->child(i), nDepth + 1);
        };
        for (int i = 0; i < Tree().topLevelItemCount(); ++i)
            add(Tree().topLevelItem(i), 0);
        return strText;
    }
};

TEST_F(ProcessPageTest, EachOptionShowsItsButtonPromptAndNote)
{
    const struct {
        int nOption;
        const char* pszButton;
        const char* pszPrompt;
        bool bNote;
    } arrCases[] = {
        {OptionCompact, "Compact MailBox", "Select Mailboxes to Compact", true},
        {OptionBackup, "Backup MailBox", "Select Mailboxes to Backup", false},
        {OptionRepair, "Repair MailBox", "Select Mailboxes to Repair", false},
        {OptionCleanBackup, "Clean/Backup MailBox", "Select Mailboxes to Clean/Backup", false},
    };
    for (const auto& testCase : arrCases) {
        SCOPED_TRACE(testCase.pszButton);
        // From the second pass on this goes back to the welcome page first, so each option's texts
        // must replace those of the one before.
        ShowProcessPage(testCase.nOption);
        EXPECT_EQ(Button(IdProcessButton)->text().toStdString(), testCase.pszButton);
        EXPECT_TRUE(Button(IdProcessButton)->isEnabled());
        EXPECT_EQ(Prompt(), testCase.pszPrompt);
        EXPECT_TRUE(Control<CHyperLink>(IdPromptLabel)->IsFontBold());
        auto* pNote = Control<CHyperLink>(IdCompactNote);
        EXPECT_EQ(pNote->isVisible(), testCase.bNote);
        // The text is the same for all four options; what changes with the option is whether the
        // note can be seen.
        EXPECT_EQ(pNote->text().toStdString(), "The Mailboxes in Red color need Compaction.");
        EXPECT_EQ(Control<CProgressCtrl>(IdProcessProgress)->GetPos(), 0);
        EXPECT_EQ(Button(IdAbortButton)->text().toStdString(), "&Abort");
        EXPECT_TRUE(Button(IdAbortButton)->isEnabled());
        EXPECT_EQ(WizardButtons(), "B-FC");
    }
}

TEST_F(ProcessPageTest, TreeShowsFoldersAndMailboxesMarkingThoseThatNeedCompaction)
{
    // The two sizes lie on either side of the limit. Inbox, one above the threshold, must be
    // marked and checked, while Sent, exactly at it, must not.
    m_inst.AddSizedMailbox("Inbox", CompactionThreshold + 1);
    m_inst.AddSizedMailbox("Sent", CompactionThreshold);
    m_inst.AddMailbox("Mail/Archive/2025", 2);
    // Temp and Attachments hold real mailboxes, so their absence from the tree shows that the
    // folders themselves are passed over and not that they were empty.
    m_inst.AddMailbox("Temp/Scratch", 1);
    m_inst.AddMailbox("Attachments/Kept", 1);
    m_inst.m_dir.MakeDir("work/Empty");
    // A folder whose sole file is hidden counts as empty and is left out. Notes, with one visible
    // file, is shown although it holds no mailbox.
    m_inst.WriteWorkFile("OnlyHidden/.hidden", "x");
    m_inst.WriteWorkFile("Notes/readme.txt", "x");

    ShowProcessPage(OptionCompact);
    // Folders first, then mailboxes, each level in the file system's order.
    const std::string strTree = TreeText();
    // Lines are searched for one by one because the order within a level depends on the file
    // system. The leading spaces and the line break are part of each search, so "  Sent\n" would
    // not match a checked or marked Sent.
    for (const char* pszLine :
         {"Zarvell\n", "  Mail\n", "    Archive\n", "      2025\n", "  Notes\n", "  Inbox*!\n", "  Sent\n"})
        EXPECT_NE(strTree.find(pszLine), std::string::npos) << pszLine << " in\n" << strTree;
    for (const char* pszHidden : {"Temp", "Scratch", "Attachments", "Empty", "OnlyHidden"})
        EXPECT_EQ(strTree.find(pszHidden), std::string::npos) << pszHidden << " in\n" << strTree;
    // Inbox, Sent and 2025 are the three mailboxes. The folders appear in the tree but have no
    // path.
    EXPECT_EQ(Page().GetItemPaths().size(), 3u);

    ShowProcessPage(OptionBackup);
    EXPECT_NE(TreeText().find("  Inbox\n"), std::string::npos) << "only compact marks mailboxes:\n" << TreeText();
}

TEST_F(ProcessPageTest, EveryVisitRebuildsTheTreeFromTheDisk)
{
    m_inst.AddSizedMailbox("Inbox", CompactionThreshold + 1);
    ShowProcessPage(OptionCompact);
    // The user's own change to the check is not meant to survive: the new tree sets it again from
    // the mailbox's state.
    Check("Inbox", false);
    // Created while the page is on screen, so it can turn up just if the next visit reads the disk
    // again.
    m_inst.AddMailbox("Drafts", 1);

    Click(IdSheetBack);
    Click(IdSheetNext);
    EXPECT_NE(TreeText().find("  Inbox*!\n"), std::string::npos) << TreeText();
    EXPECT_NE(TreeText().find("  Drafts\n"), std::string::npos) << TreeText();
}

TEST_F(ProcessPageTest, AMailboxWaitingInItsCopyIsPutBackBeforeTheTreeIsFilled)
{
    // A run was killed while it replaced Inbox's files: the index is gone,
    // the complete copy waits in the temporary pair its note names.
    m_inst.AddMailbox("Inbox", 2);
    // Common start of the temporary files' names. The data file, the index and the note differ by
    // their extensions, the note's being ".restore".
    const std::string strTemp = m_inst.Base("Temp/Repair_Mailbox");
    std::filesystem::create_directories(m_inst.Base("Temp"));
    for (const char* pszExtension : {".qbx", ".qoc"})
        std::filesystem::copy_file(m_inst.Base("Inbox") + pszExtension, strTemp + pszExtension);
    // The marker belongs to the temporary pair and records the mailbox the pair stands in for.
    // Without it nothing would link Repair_Mailbox to Inbox.
    ASSERT_TRUE(CRestoreMarker(strTemp, CEnv::Default()).Write(m_inst.Base("Inbox")));
    // With its index gone, Inbox is no longer a complete mailbox, so its line in the tree depends
    // on the copy being put back first.
    std::filesystem::remove(m_inst.Base("Inbox.qoc"));

    ShowProcessPage(OptionRepair);

    EXPECT_NE(TreeText().find("  Inbox\n"), std::string::npos) << TreeText();
    EXPECT_TRUE(std::filesystem::exists(m_inst.Base("Inbox.qoc")));
    // The note has to go once the mailbox is back, or a later visit could take the restore for
    // unfinished.
    EXPECT_FALSE(std::filesystem::exists(strTemp + ".restore"));
}

TEST_F(ProcessPageTest, CompactFromThePageLeavesTheLiveMessagesAndTheResultLine)
{
    m_inst.AddMailbox("Inbox", ThreeLiveTwoDeleted);
    m_inst.AddMailbox("Mail/Sent", ThreeLiveTwoDeleted);
    m_inst.AddMailbox("Untouched", ThreeLiveTwoDeleted);
    const std::string strUntouched = DataFileOf(m_inst, "Untouched");
    ShowProcessPage(OptionCompact);
    Check("Inbox");
    Click(IdProcessButton);

    EXPECT_EQ(Prompt(), "1 MailBox Compacted successfully");
    EXPECT_EQ(m_inst.Subjects("Inbox"), (std::vector<std::string>{"First", "Second", "Third"}));
    // Compacting asks about a backup before it starts, and that is the one dialog of this run.
    EXPECT_EQ(m_dialogs.m_arrShown, std::vector<std::string>{"question: " + std::string(BackupQuestion)});
    EXPECT_EQ(WizardButtons(), "B-FC");
    EXPECT_TRUE(Button(IdProcessButton)->isEnabled());

    // A second run on the same visit shows the prompt again while it works,
    // then its own result: both checked mailboxes, the plural.
    Check("Mail/Sent");
    std::string strPromptDuringRun;
    // The condition is true from the start, so the action runs at the first chance the run gives
    // it.
    DuringRun([] { return true; }, [&] { strPromptDuringRun = Prompt(); });
    Click(IdProcessButton);
    EXPECT_EQ(strPromptDuringRun, "Select Mailboxes to Compact");
    // Inbox kept its check after the first run, so it is processed again and counted although it
    // has no deleted messages left.
    EXPECT_EQ(Prompt(), "2 MailBoxes Compacted successfully");
    EXPECT_EQ(m_inst.Subjects("Mail/Sent"), (std::vector<std::string>{"First", "Second", "Third"}));
    // Untouched has deleted messages too, but it was not checked, so not a byte of it may change.
    EXPECT_EQ(DataFileOf(m_inst, "Untouched"), strUntouched);
}

TEST_F(ProcessPageTest, EveryOptionRunsTheSameRunsAsTheCommandLine)
{
    const std::string strBackupFolder = m_inst.m_dir.Path("backups/");
    std::filesystem::create_directories(strBackupFolder);
    // pszCopy is where the backup must appear, below the test's own directory. Clean/Backup uses
    // its fixed folder under UserFolders even though the dialogs would offer another, and it
    // leaves the mailbox empty.
    const struct {
        int nOption;
        const char* pszResult;
        std::vector<std::string> arrSubjectsAfter;
        const char* pszCopy;
    } arrCases[] = {
        {OptionBackup, "1 MailBox taken Backup successfully", {"First", "Second", "Third"}, "backups/Inbox.qbx"},
        {OptionCompact, "1 MailBox Compacted successfully", {"First", "Second", "Third"}, "backups/Inbox.qbx"},
        {OptionRepair,
         "1 MailBox Repaired successfully",
         {"First", "Spam", "Second", "Old", "Third"},
         "backups/Inbox.qbx"},
        {OptionCleanBackup,
         "1 MailBox Cleaned and taken Backup successfully",
         {},
         "work/UserFolders/Template_Mailbox_Backup/Inbox.qbx"},
    };
    m_dialogs.m_bTakeBackup = true;
    m_dialogs.m_strBackupFolder = strBackupFolder;
    for (const auto& testCase : arrCases) {
        SCOPED_TRACE(testCase.pszResult);
        // Each pass starts from a fresh Inbox, since the one before may have removed messages.
        // remove_all accepts a missing file, which is the case on the first pass.
        std::filesystem::remove_all(m_inst.WorkDir() + "Inbox.qbx");
        std::filesystem::remove_all(m_inst.WorkDir() + "Inbox.qoc");
        // The backup folder is emptied as well. Otherwise a copy left by the previous pass would
        // satisfy the check for this one.
        std::filesystem::remove_all(strBackupFolder);
        std::filesystem::create_directories(strBackupFolder);
        m_inst.AddMailbox("Inbox", ThreeLiveTwoDeleted);
        ShowProcessPage(testCase.nOption);
        Check("Inbox");
        Click(IdProcessButton);
        EXPECT_EQ(Prompt(), testCase.pszResult);
        EXPECT_EQ(m_inst.Subjects("Inbox"), testCase.arrSubjectsAfter);
        EXPECT_TRUE(std::filesystem::exists(m_inst.m_dir.Path(testCase.pszCopy))) << testCase.pszCopy;
    }
}

TEST_F(ProcessPageTest, NothingCheckedAsksForAMailboxAndTouchesNothing)
{
    m_inst.AddMailbox("Inbox", ThreeLiveTwoDeleted);
    const std::string strBefore = DataFileOf(m_inst, "Inbox");
    ShowProcessPage(OptionRepair);
    Click(IdProcessButton);
    // The message is the only dialog: the check for a selection comes before any question about a
    // backup.
    EXPECT_EQ(m_dialogs.m_arrShown, std::vector<std::string>{"framework: Please select a Mailbox "});
    EXPECT_EQ(Prompt(), "Select Mailboxes to Repair");
    EXPECT_EQ(DataFileOf(m_inst, "Inbox"), strBefore);
    EXPECT_EQ(WizardButtons(), "B-FC");
}

TEST_F(ProcessPageTest, DuringARunOnlyAbortAndTheTreeAreUsableAndAbortStopsIt)
{
    m_inst.AddMailbox("Inbox", ThreeLiveTwoDeleted);
    m_inst.AddMailbox("Sent", ThreeLiveTwoDeleted);
    const std::string strInbox = DataFileOf(m_inst, "Inbox");
    ShowProcessPage(OptionCompact);
    Check("Inbox");
    Check("Sent");

    // The starting values are the reverse of what the checks below expect, so an action that was
    // not run cannot pass unnoticed.
    std::string strButtonsDuringRun;
    bool bProcessEnabled = true;
    bool bAbortEnabled = false;
    std::string strPromptDuringRun;
    DuringRun([] { return true; },
              [&] {
                  strButtonsDuringRun = WizardButtons();
                  bProcessEnabled = Button(IdProcessButton)->isEnabled();
                  bAbortEnabled = Button(IdAbortButton)->isEnabled();
                  strPromptDuringRun = Prompt();
                  // Leaving is refused while the run is active.
                  QTest::keyClick(m_pSheet.get(), Qt::Key_Escape);
                  // Back is disabled at this point, and the click must have no effect. Together
                  // with Escape above it covers two ways of leaving; the visible sheet and page
                  // 107 below show that neither worked.
                  Click(IdSheetBack);
                  QTest::mouseClick(Button(IdAbortButton), Qt::LeftButton);
              });
    Click(IdProcessButton);

    EXPECT_EQ(strButtonsDuringRun, "----");
    EXPECT_FALSE(bProcessEnabled);
    EXPECT_TRUE(bAbortEnabled);
    EXPECT_EQ(strPromptDuringRun, "Select Mailboxes to Compact");
    EXPECT_EQ(Prompt(), "Compact Operation Aborted");
    // Abort came at the first chance, before any file was replaced, so Inbox still has all its
    // bytes, deleted messages included.
    EXPECT_EQ(DataFileOf(m_inst, "Inbox"), strInbox);
    EXPECT_TRUE(m_pSheet->isVisible());
    EXPECT_EQ(ActiveTemplate(), 107);
    // The buttons have to come back after an aborted run just as after a finished one, or the user
    // would be stuck on the page.
    EXPECT_EQ(WizardButtons(), "B-FC");
    EXPECT_TRUE(Button(IdProcessButton)->isEnabled());
}

TEST_F(ProcessPageTest, AbortInsideTheSecondMailboxKeepsItWhole)
{
    // A has three live messages against B's five, which is what lets the bar's maximum tell the
    // two apart.
    m_inst.AddMailbox("A", ThreeLiveTwoDeleted);
    m_inst.AddMailbox("B", 5);
    const std::string strSecond = DataFileOf(m_inst, "B");
    ShowProcessPage(OptionCompact);
    Check("A");
    Check("B");
    // The bar's range is the number of messages of the mailbox at work:
    // five for B.
    DuringRun([&] { return Control<CProgressCtrl>(IdProcessProgress)->maximum() == 5; }, [&] { Click(IdAbortButton); });
    Click(IdProcessButton);

    EXPECT_EQ(Prompt(), "Compact Operation Aborted");
    // Abort does not undo finished work: A stays compacted, while B, stopped halfway, keeps its
    // original bytes.
    EXPECT_EQ(m_inst.Subjects("A"), (std::vector<std::string>{"First", "Second", "Third"}));
    EXPECT_EQ(DataFileOf(m_inst, "B"), strSecond);
}

TEST_F(ProcessPageTest, AMailboxUncheckedDuringTheRunIsNotProcessed)
{
    m_inst.AddMailbox("A", ThreeLiveTwoDeleted);
    m_inst.AddMailbox("B", ThreeLiveTwoDeleted);
    const std::string strSecond = DataFileOf(m_inst, "B");
    ShowProcessPage(OptionCompact);
    Check("A");
    Check("B");
    // The action comes early in the run, while B is still waiting for its turn.
    DuringRun([] { return true; },
              [&] {
                  // The click goes to the viewport, at the centre of B's check box, so it takes
                  // the path of a real click and shows that the tree still responds during a run.
                  const QRect rcBox = Tree().GetCheckBoxRect(Item("B"));
                  QTest::mouseClick(Tree().viewport(), Qt::LeftButton, Qt::NoModifier, rcBox.center());
              });
    Click(IdProcessButton);

    EXPECT_FALSE(Tree().GetCheck(Item("B")));
    // The count is one, so B was left out. The checks have to be looked at when a mailbox's turn
    // comes; a list fixed at the start would still include B.
    EXPECT_EQ(Prompt(), "1 MailBox Compacted successfully");
    EXPECT_EQ(DataFileOf(m_inst, "B"), strSecond);
}

TEST_F(ProcessPageTest, AbortPressedWhileIdleDoesNotStopTheNextRun)
{
    m_inst.AddMailbox("Inbox", ThreeLiveTwoDeleted);
    ShowProcessPage(OptionCompact);
    Check("Inbox");
    // No run is active, so this request has nothing to stop. If it were remembered, the next run
    // would end at once with the aborted text.
    Click(IdAbortButton);
    Click(IdProcessButton);
    EXPECT_EQ(Prompt(), "1 MailBox Compacted successfully");
}

TEST_F(ProcessPageTest, RevisitingReplacesTheResultByThePrompt)
{
    m_inst.AddMailbox("Inbox", ThreeLiveTwoDeleted);
    ShowProcessPage(OptionCompact);
    Check("Inbox");
    Click(IdProcessButton);
    // Makes sure the result line was really there; otherwise the check after the return to the
    // page would prove nothing.
    ASSERT_EQ(Prompt(), "1 MailBox Compacted successfully");
    Click(IdSheetBack);
    Click(IdSheetNext);
    EXPECT_EQ(Prompt(), "Select Mailboxes to Compact");
}

// A run that leaves mailboxes undone says so on the page, each with its
// reason, beside the result line that counts the ones done; the next run
// starts without it.
TEST_F(ProcessPageTest, WhatARunLeftUndoneIsShownWithItsReasons)
{
    m_inst.AddMailbox("Inbox", ThreeLiveTwoDeleted);
    m_inst.AddMailbox("Sent", ThreeLiveTwoDeleted);
    m_inst.AddMailbox("Broken", ThreeLiveTwoDeleted);
    // An index that accounts for only part of the data file: compaction
    // refuses it.
    m_inst.WriteWorkFile("Broken.qbx", DataFileOf(m_inst, "Broken") + "stray bytes no record names");
    ShowProcessPage(OptionCompact);
    Check("Inbox");
    Check("Sent");
    auto* pNotDone = Control<QPlainTextEdit>(IdNotDoneText);
    EXPECT_TRUE(pNotDone->isHidden());
    {
        // Holding Sent open is what makes it count as in use. The block limits this to the one
        // click, and the mailbox is released when it ends.
        CMailbox holder(m_inst.Base("Sent"), TestServices());
        ASSERT_TRUE(holder.IsOpen());
        Click(IdProcessButton);
    }

    EXPECT_EQ(Prompt(), "1 MailBox Compacted successfully");
    EXPECT_FALSE(pNotDone->isHidden());
    // Of the two checked mailboxes Inbox was compacted and Sent was not. Broken is not mentioned
    // because it was not checked.
    EXPECT_EQ(pNotDone->toPlainText().toStdString(), "1 mailbox not done: Sent\nSent: it is in use by another program");
    EXPECT_EQ(pNotDone->accessibleName().toStdString(), NotDoneAccessibleName);
    // The compaction note is hidden while this text is shown, although the page is still on the
    // compact option.
    EXPECT_TRUE(Control<QWidget>(IdCompactNote)->isHidden());

    // A run that did nothing at all keeps the prompt, and still says why.
    Check("Inbox", false);
    Check("Sent", false);
    Check("Broken");
    Click(IdProcessButton);
    // With no mailbox done there is no result line, so the prompt set at the start of the run
    // stays.
    EXPECT_EQ(Prompt(), "Select Mailboxes to Compact");
    // rfind with position 0 tests for a beginning: the text must start this way, and what follows
    // is left open.
    EXPECT_EQ(pNotDone->toPlainText().toStdString().rfind("1 mailbox not done: Broken\nBroken: it needs a repair", 0),
              0u)
        << pNotDone->toPlainText().toStdString();

    // Coming back to the page starts afresh.
    Click(IdSheetBack);
    Click(IdSheetNext);
    EXPECT_TRUE(Control<QPlainTextEdit>(IdNotDoneText)->isHidden());
}

TEST_F(ProcessPageTest, AfterARunThePageSaysWhereBackupsWentAndHowToPutOneBack)
{
    m_inst.AddMailbox("Inbox", ThreeLiveTwoDeleted);
    ShowProcessPage(OptionCleanBackup);
    Check("Inbox");
    Click(IdProcessButton);
    auto* pAfter = Control<QPlainTextEdit>(IdNotDoneText);
    std::string strText = pAfter->toPlainText().toStdString();
    EXPECT_FALSE(pAfter->isHidden());
    // The folder named is the fixed one of Clean/Backup, as no folder was chosen for this run.
    EXPECT_NE(strText.find("Backup copies are in " + m_inst.WorkDir() + "UserFolders/Template_Mailbox_Backup/."),
              std::string::npos)
        << strText;
    // For the fixed folder the mailbox's name is enough to restore it. A chosen folder has to be
    // given with --in, as the second half of the test expects.
    EXPECT_NE(strText.find("run: pelloquin restore NAME ("), std::string::npos) << strText;

    // The copies are no mail: no option's tree offers them.
    ShowProcessPage(OptionCompact);
    // The copies lie below the working directory in files like any mailbox's, so the tree has to
    // leave out their folder on purpose.
    EXPECT_EQ(TreeText().find("Template_Mailbox_Backup"), std::string::npos) << TreeText();

    // A folder of the user's choice is named to restore; a record that
    // cannot be written there is told under the result.
    const std::string strFolder = m_inst.m_dir.Path("backups/");
    // This makes a directory with the record file's name, so the record cannot be opened for
    // writing there. It creates the backup folder along the way, and the copies themselves can
    // still be written.
    std::filesystem::create_directories(strFolder + "pelloquin-backups.txt");
    m_dialogs.m_bTakeBackup = true;
    m_dialogs.m_strBackupFolder = strFolder;
    ShowProcessPage(OptionBackup);
    Check("Inbox");
    Click(IdProcessButton);
    // The run counts as a success because the copy was made. The missing record is reported below,
    // in addition to the result and not instead of it.
    EXPECT_EQ(Prompt(), "1 MailBox taken Backup successfully");
    strText = Control<QPlainTextEdit>(IdNotDoneText)->toPlainText().toStdString();
    // strFolder ends in a slash, and the text must repeat the path as the user gave it.
    EXPECT_NE(strText.find("pelloquin restore NAME --in " + strFolder), std::string::npos) << strText;
    EXPECT_NE(strText.find("The backup record (pelloquin-backups.txt) could not be written"), std::string::npos)
        << strText;
}
