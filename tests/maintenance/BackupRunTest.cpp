/*
 * Exercises two runs over mailbox files: a backup into a folder the user picks, and a clean that
 * copies into a fixed folder and then empties the mailbox. The tests build mailboxes in a scratch
 * installation, discover them, check some and set the answers in the fake context before the run
 * starts. Discovery follows the creation of the mailboxes, since the run works from the discovered
 * tables. The context gathers prompts, boxes, bar steps and pumps, which are compared along with
 * the run's report and the bytes on disk.
 */
#include "FaultInjectionEnv.h"
#include "RunsTestSupport.h"
#include "TestServices.h"

#include "maintenance/FileSetRoutines.h"
#include "maintenance/MailboxBackup.h"

#include <filesystem>

using namespace RunsTest;

namespace {

class BackupRunTest : public CRunTest {
protected:
    void SetUp() override { m_inst.m_dir.MakeDir("backups"); }
    // Given a bare name such as Inbox this yields the base path that FileSetBytes takes; given
    // Inbox.qbx it yields one file of the set.
    std::string Backup(const std::string& strName) const { return m_inst.m_dir.Path("backups/" + strName); }
    // Stands for Yes to the backup question followed by a folder choice. Without this call the
    // answer stays No, and the run ends before a folder is asked for.
    void WantBackupInto(const std::string& strFolder)
    {
        m_context.m_bBackupAnswer = true;
        m_context.m_strFolderChoice = strFolder;
    }
};

TEST_F(BackupRunTest, CopiesEachCheckedMailboxUnderItsOwnName)
{
    m_inst.AddMailbox("Inbox", MakeMessages(2, "inbox"));
    m_inst.m_dir.WriteFile("wd/Inbox.qdb", "db");
    m_inst.m_dir.WriteFile("wd/Inbox.qob", "ob");
    m_inst.AddMailbox("Mail/Sent", MakeMessages(1, "sent"));
    m_inst.AddMailbox("Mail/Drafts", MakeMessages(1, "drafts"));
    // Taken before the run, so the same bytes serve twice: for the copy, and for the source, which
    // a backup must leave as it was.
    const auto inbox = FileSetBytes(m_inst.Base("Inbox"));
    const auto sent = FileSetBytes(m_inst.Base("Mail/Sent"));
    m_inst.Discover(OptionBackup);
    Check("Inbox");
    Check("Mail/Sent");
    WantBackupInto(m_inst.m_dir.Path("backups/"));

    auto pRuns = m_inst.MakeRuns(m_context);
    pRuns->BackupMailboxes();

    EXPECT_EQ(m_context.m_strPrompt, "2 MailBoxes taken Backup successfully");
    EXPECT_EQ(FileSetBytes(Backup("Inbox")), inbox);
    // A copy is named by the last part of the mailbox's path, so Mail/Sent lands as Sent, with no
    // Mail folder below the backup folder.
    EXPECT_EQ(FileSetBytes(Backup("Sent")), sent);
    EXPECT_FALSE(std::filesystem::exists(Backup("Drafts.qbx")));
    EXPECT_EQ(FileSetBytes(m_inst.Base("Inbox")), inbox);
    // The bar and the pumps count the unchecked Drafts as well: three mailboxes give three steps
    // although two were copied.
    EXPECT_EQ(m_context.m_arrBar, (std::vector<std::string>{"0/3", "1/3", "2/3", "3/3"}));
    EXPECT_EQ(m_context.m_nPumps, 3);
}

TEST_F(BackupRunTest, NextFreeNumberIsTakenByTheDataFile)
{
    m_inst.AddMailbox("Inbox", MakeMessages(1, "inbox"));
    // Inbox and Inbox1 are both taken by data files alone, so the first free name is Inbox2. The
    // older files must keep their bytes.
    m_inst.m_dir.WriteFile("backups/Inbox.qbx", "old");
    m_inst.m_dir.WriteFile("backups/Inbox1.qbx", "old");
    const auto inbox = FileSetBytes(m_inst.Base("Inbox"));
    m_inst.Discover(OptionBackup);
    Check("Inbox");
    WantBackupInto(m_inst.m_dir.Path("backups/"));

    m_inst.MakeRuns(m_context)->BackupMailboxes();

    EXPECT_EQ(m_context.m_strPrompt, "1 MailBox taken Backup successfully");
    EXPECT_EQ(FileSetBytes(Backup("Inbox2")), inbox);
    EXPECT_EQ(m_inst.m_dir.ReadFile("backups/Inbox.qbx"), "old");
}

TEST_F(BackupRunTest, MailboxWhoseCopiesWereNotMadeIsNotCounted)
{
    m_inst.AddMailbox("Inbox", MakeMessages(1, "inbox"));
    m_inst.AddMailbox("NoData", MakeMessages(1, "nodata"));
    // NoData keeps its index but loses its data file, so its copy fails at the source; Full fails
    // at the destination, on its index copy. Inbox is the one success.
    std::filesystem::remove(m_inst.Base("NoData.qbx"));
    m_inst.AddMailbox("Full", MakeMessages(1, "full"));
    m_inst.Discover(OptionBackup);
    Check("Inbox");
    Check("NoData");
    Check("Full");
    WantBackupInto(m_inst.m_dir.Path("backups/"));
    CFaultInjectionEnv env(CEnv::Default());
    // The rule matches the destination path, so just the copy of Full's index fails and the
    // default environment handles the rest.
    env.AddRule({.strCall = "CopyFile", .pfnPath = FaultPathIs(Backup("Full.qoc")), .nErrno = ENOSPC});

    auto pRuns = m_inst.MakeRuns(m_context, &env);
    pRuns->BackupMailboxes();

    EXPECT_EQ(m_context.m_strPrompt, "1 MailBox taken Backup successfully");
    EXPECT_EQ(pRuns->GetLastReport().CountOf(MailboxOutcome::Done), 1);
    EXPECT_EQ(pRuns->GetLastReport().CountOf(MailboxOutcome::Failed), 2);
    // Half a pair is not left to be mixed with a later copy's other half.
    EXPECT_FALSE(std::filesystem::exists(Backup("Full.qbx")));
    EXPECT_FALSE(std::filesystem::exists(Backup("NoData.qoc")));
    for (const MailboxReport& mailbox : pRuns->GetLastReport().arrMailboxes) {
        if (mailbox.outcome == MailboxOutcome::Failed) {
            EXPECT_FALSE(mailbox.strReason.empty()) << mailbox.strBase;
        }
    }
}

// Why a copy was not made reaches the report with the system's own words,
// and the file it met.
TEST_F(BackupRunTest, AFailedCopyTellsTheSystemsCause)
{
    m_inst.AddMailbox("Inbox", MakeMessages(1, "inbox"));
    m_inst.Discover(OptionBackup);
    Check("Inbox");
    WantBackupInto(m_inst.m_dir.Path("backups/"));
    CFaultInjectionEnv env(CEnv::Default());
    // EROFS is a refusal rather than a full disk: it must arrive as the access-denied code, with
    // the system's text kept in the parentheses of the reason.
    env.AddRule({.strCall = "CopyFile", .pfnPath = FaultPathIs(Backup("Inbox.qbx")), .nErrno = EROFS});

    auto pRuns = m_inst.MakeRuns(m_context, &env);
    pRuns->BackupMailboxes();

    const RunReport& report = pRuns->GetLastReport();
    ASSERT_EQ(report.arrMailboxes.size(), 1u);
    const MailboxReport& inbox = report.arrMailboxes[0];
    EXPECT_EQ(inbox.outcome, MailboxOutcome::Failed);
    EXPECT_EQ(inbox.strReason, "its copy could not be made in " + m_inst.m_dir.Path("backups/") + ": Access to " +
                                   Backup("Inbox.qbx") + " was denied. (Read-only file system)");
    EXPECT_STREQ(inbox.status.Code(), "access-denied");
    EXPECT_EQ(inbox.status.GetPath(), Backup("Inbox.qbx"));
}

TEST_F(BackupRunTest, BothCopiesShareOneFreeNameBesideAnOlderHalfPair)
{
    m_inst.AddMailbox("Inbox", MakeMessages(1, "inbox"));
    // Here just the index name is occupied. Testing the data name alone would find Inbox free and
    // put new data beside the old index, so a name counts as free when neither file of the pair
    // exists.
    m_inst.m_dir.WriteFile("backups/Inbox.qoc", "an older copy's index");
    const auto inbox = FileSetBytes(m_inst.Base("Inbox"));
    m_inst.Discover(OptionBackup);
    Check("Inbox");
    WantBackupInto(m_inst.m_dir.Path("backups/"));

    m_inst.MakeRuns(m_context)->BackupMailboxes();

    EXPECT_EQ(m_context.m_strPrompt, "1 MailBox taken Backup successfully");
    EXPECT_EQ(FileSetBytes(Backup("Inbox1")), inbox);
    EXPECT_FALSE(std::filesystem::exists(Backup("Inbox.qbx")));
    EXPECT_EQ(m_inst.m_dir.ReadFile("backups/Inbox.qoc"), "an older copy's index");
}

TEST_F(BackupRunTest, MailboxHeldByAnotherOpenerIsNotCopiedHalfWritten)
{
    m_inst.AddMailbox("Inbox", MakeMessages(1, "inbox"));
    m_inst.AddMailbox("Sent", MakeMessages(1, "sent"));
    m_inst.Discover(OptionBackup);
    Check("Inbox");
    Check("Sent");
    WantBackupInto(m_inst.m_dir.Path("backups/"));
    CMailbox held(m_inst.Base("Inbox"), TestServices());
    ASSERT_TRUE(held.IsOpen());

    auto pRuns = m_inst.MakeRuns(m_context);
    pRuns->BackupMailboxes();

    EXPECT_EQ(m_context.m_strPrompt, "1 MailBox taken Backup successfully");
    EXPECT_FALSE(std::filesystem::exists(Backup("Inbox.qbx")));
    EXPECT_TRUE(std::filesystem::exists(Backup("Sent.qbx")));
    for (const MailboxReport& mailbox : pRuns->GetLastReport().arrMailboxes) {
        // Looked up by path, so the test does not depend on the order in which the run took the
        // two mailboxes.
        if (mailbox.strBase == m_inst.Base("Inbox")) {
            EXPECT_EQ(mailbox.strReason, "it is in use by another program");
        }
    }
}

TEST_F(BackupRunTest, NoToTheQuestionOrNoFolderEndsTheRunSilently)
{
    m_inst.AddMailbox("Inbox", MakeMessages(1, "inbox"));
    m_inst.Discover(OptionBackup);
    Check("Inbox");

    auto pRuns = m_inst.MakeRuns(m_context);
    pRuns->BackupMailboxes();
    EXPECT_TRUE(m_context.m_arrFolderTitles.empty());
    EXPECT_EQ(pRuns->GetLastReport().end, RunEnd::NoBackupFolder);

    m_context.m_bBackupAnswer = true;
    m_context.m_bFolderChosen = false;
    pRuns->BackupMailboxes();
    // One title in all shows that the folder dialog came up in the second run and not in the
    // first.
    EXPECT_EQ(m_context.m_arrFolderTitles.size(), 1u);

    // The context gathers over both runs, so these checks cover the two of them: no box, no prompt
    // and a bar that was not even set up.
    EXPECT_TRUE(m_context.m_arrBoxes.empty());
    EXPECT_TRUE(m_context.m_arrPrompts.empty());
    EXPECT_TRUE(m_context.m_arrBar.empty());
    EXPECT_TRUE(std::filesystem::is_empty(m_inst.m_dir.Path("backups")));
}

TEST_F(BackupRunTest, NothingCheckedIsToldBeforeTheQuestion)
{
    m_inst.AddMailbox("Inbox", MakeMessages(1, "inbox"));
    m_inst.Discover(OptionBackup);

    m_inst.MakeRuns(m_context)->BackupMailboxes();

    EXPECT_EQ(m_context.m_arrBoxes, std::vector<std::string>{"Please select a Mailbox "});
    EXPECT_TRUE(m_context.m_arrQuestions.empty());
}

TEST_F(BackupRunTest, AbortKeepsTheCopiesAlreadyMade)
{
    for (const char* pszName : {"A", "B", "C"})
        m_inst.AddMailbox(pszName, MakeMessages(1, pszName));
    m_inst.Discover(OptionBackup);
    for (const char* pszName : {"A", "B", "C"})
        Check(pszName);
    WantBackupInto(m_inst.m_dir.Path("backups/"));
    // Abort pressed during the second mailbox's turn is seen before the third.
    m_context.m_nAbortAtPump = 2;
    // The run follows the table's key order, which need not be A, B, C, so the expected first,
    // second and third are read from the table. A path ending in wd/A gives A.
    std::vector<std::string> arrOrder;
    for (const auto& entry : m_inst.m_tables.mapItemPath)
        arrOrder.push_back(entry.second.substr(entry.second.rfind('/') + 1));

    auto pRuns = m_inst.MakeRuns(m_context);
    pRuns->BackupMailboxes();

    EXPECT_EQ(m_context.m_strPrompt, "Backup Operation Aborted");
    EXPECT_EQ(pRuns->GetLastReport().end, RunEnd::Aborted);
    // Pump 2 falls in the second mailbox's turn, and that mailbox is still copied whole; the third
    // leaves no file at all, which FileSetBytes shows as an empty set.
    EXPECT_EQ(FileSetBytes(Backup(arrOrder[0])), FileSetBytes(m_inst.Base(arrOrder[0])));
    EXPECT_EQ(FileSetBytes(Backup(arrOrder[1])), FileSetBytes(m_inst.Base(arrOrder[1])));
    EXPECT_TRUE(FileSetBytes(Backup(arrOrder[2])).empty());
}

// Reuses the backup fixture, but these runs have a fixed destination inside the installation, so
// WantBackupInto is not needed.
class CleanRunTest : public BackupRunTest {
protected:
    std::string CleanBackup(const std::string& strName) const
    {
        // The folder constant and the name are joined with nothing between them, so the constant
        // has to end in a separator.
        return m_inst.WorkDir() + "UserFolders/" + MailboxBackupFolderName + strName;
    }
};

TEST_F(CleanRunTest, CopiesThenEmptiesEachCheckedMailbox)
{
    m_inst.AddMailbox("Inbox", MakeMessages(2, "inbox"));
    m_inst.AddMailbox("Mail/Sent", MakeMessages(1, "sent"));
    m_inst.AddMailbox("Mail/Drafts", MakeMessages(1, "drafts"));
    m_inst.m_dir.WriteFile("wd/Inbox.qdb", "db");
    const auto inbox = FileSetBytes(m_inst.Base("Inbox"));
    const auto sent = FileSetBytes(m_inst.Base("Mail/Sent"));
    const auto drafts = FileSetBytes(m_inst.Base("Mail/Drafts"));
    m_inst.Discover(OptionCleanBackup);
    Check("Inbox");
    Check("Mail/Sent");

    auto pRuns = m_inst.MakeRuns(m_context);
    pRuns->CleanBackupMailboxes();

    EXPECT_EQ(m_context.m_strPrompt, "2 MailBoxes Cleaned and taken Backup successfully");
    EXPECT_TRUE(m_context.m_arrQuestions.empty());
    EXPECT_EQ(m_inst.m_dir.ReadFile("wd/UserFolders/Template_Mailbox_Backup/Inbox.qbx"), inbox.at(".qbx"));
    EXPECT_EQ(m_inst.m_dir.ReadFile("wd/UserFolders/Template_Mailbox_Backup/Inbox.qoc"), inbox.at(".qoc"));
    EXPECT_EQ(m_inst.m_dir.ReadFile("wd/UserFolders/Template_Mailbox_Backup/Sent.qbx"), sent.at(".qbx"));
    // Emptied means no bytes at all, not even the headers that a compacted mailbox keeps. The .qdb
    // file beside them is left as it was.
    EXPECT_EQ(std::filesystem::file_size(m_inst.Base("Inbox.qbx")), 0u);
    EXPECT_EQ(std::filesystem::file_size(m_inst.Base("Inbox.qoc")), 0u);
    EXPECT_EQ(m_inst.m_dir.ReadFile("wd/Inbox.qdb"), "db");
    EXPECT_EQ(FileSetBytes(m_inst.Base("Mail/Drafts")), drafts);
    // The bar's range counts every entry; only checked ones step it.
    EXPECT_EQ(m_context.m_arrBar, (std::vector<std::string>{"0/3", "1/3", "2/3"}));
}

TEST_F(CleanRunTest, MissingUserFoldersLeavesEverythingAndThePrompt)
{
    // The second argument yields an installation without UserFolders. The checked items are set by
    // hand since they belong to this local installation, not to m_inst.
    CInstallation inst(true, false);
    inst.AddMailbox("Inbox", MakeMessages(2, "inbox"));
    inst.AddMailbox("Sent", MakeMessages(2, "sent"));
    const auto inbox = FileSetBytes(inst.Base("Inbox"));
    const auto sent = FileSetBytes(inst.Base("Sent"));
    inst.Discover(OptionCleanBackup);
    m_context.m_arrChecked = {inst.Item("Inbox"), inst.Item("Sent")};

    auto pRuns = inst.MakeRuns(m_context);
    pRuns->CleanBackupMailboxes();

    EXPECT_TRUE(m_context.m_arrPrompts.empty());
    EXPECT_TRUE(m_context.m_arrBoxes.empty());
    EXPECT_EQ(pRuns->GetLastReport().CountOf(MailboxOutcome::Failed), 2);
    EXPECT_EQ(FileSetBytes(inst.Base("Inbox")), inbox);
    EXPECT_EQ(FileSetBytes(inst.Base("Sent")), sent);
}

TEST_F(CleanRunTest, NothingCheckedIsToldAfterTheLoopWithoutMovingTheBar)
{
    for (const char* pszName : {"A", "B", "C", "D", "E"})
        m_inst.AddMailbox(pszName, MakeMessages(1, pszName));
    m_inst.Discover(OptionCleanBackup);

    m_inst.MakeRuns(m_context)->CleanBackupMailboxes();

    EXPECT_EQ(m_context.m_arrBoxes, std::vector<std::string>{"Please select a Mailbox "});
    // Five mailboxes are visited, with a pump for each, and the bar stays at its start because an
    // unchecked one does not step it.
    EXPECT_EQ(m_context.m_nPumps, 5);
    EXPECT_EQ(m_context.m_arrBar, std::vector<std::string>{"0/5"});
}

TEST_F(CleanRunTest, NoMailboxAtAllIsToldAtOnce)
{
    m_inst.Discover(OptionCleanBackup);

    m_inst.MakeRuns(m_context)->CleanBackupMailboxes();

    EXPECT_EQ(m_context.m_arrBoxes, std::vector<std::string>{"Please select a Mailbox "});
    EXPECT_EQ(m_context.m_arrBar, std::vector<std::string>{"0/0"});
    EXPECT_EQ(m_context.m_nPumps, 0);
}

TEST_F(CleanRunTest, HeldMailboxIsNeitherCopiedNorEmptied)
{
    m_inst.AddMailbox("Inbox", MakeMessages(2, "inbox"));
    m_inst.Discover(OptionCleanBackup);
    Check("Inbox");
    // Read before the holder opens and compared after it has closed, so the holder's opening and
    // closing must not change the bytes either.
    const auto inbox = FileSetBytes(m_inst.Base("Inbox"));
    {
        CMailbox holder(m_inst.Base("Inbox"), TestServices());
        m_inst.MakeRuns(m_context)->CleanBackupMailboxes();
    }
    EXPECT_TRUE(m_context.m_arrPrompts.empty());
    EXPECT_EQ(FileSetBytes(m_inst.Base("Inbox")), inbox);
    EXPECT_FALSE(std::filesystem::exists(CleanBackup("Inbox.qbx")));
}

TEST_F(CleanRunTest, AbortBetweenMailboxes)
{
    m_inst.AddMailbox("A", MakeMessages(1, "a"));
    m_inst.AddMailbox("B", MakeMessages(1, "b"));
    m_inst.Discover(OptionCleanBackup);
    Check("A");
    Check("B");
    // Abort is noticed in the first mailbox's turn, which still runs to its end: that mailbox is
    // emptied, and the second is not started.
    m_context.m_nAbortAtPump = 1;
    // With two entries, the first and last of the table are the run's order. The paths carry no
    // extension, hence the .qbx added below.
    std::string strFirst = m_inst.m_tables.mapItemPath.begin()->second;
    std::string strSecond = m_inst.m_tables.mapItemPath.rbegin()->second;
    const auto second = FileSetBytes(strSecond);

    m_inst.MakeRuns(m_context)->CleanBackupMailboxes();

    EXPECT_EQ(m_context.m_strPrompt, "Clean/Backup Operation Aborted");
    EXPECT_EQ(std::filesystem::file_size(strFirst + ".qbx"), 0u);
    EXPECT_EQ(FileSetBytes(strSecond), second);
}

} // namespace
