/*
 * Checks that a mailbox's .qbx and .qoc files are copied to a backup folder under one shared name
 * and then emptied, and that a refusal or a failure loses no data. The tests work on the temporary
 * tree that SetUp writes and compare the files left on disk; BackupAndEmptyMailbox is expected to
 * return 1 on success and 0 otherwise. Where order or failure matters, a CFaultInjectionEnv around
 * the default environment records the calls or makes a chosen one fail. The order to keep is to
 * open both files, copy both, empty the index and last empty the data.
 */
#include "maintenance/MailboxBackup.h"

#include "FaultInjectionEnv.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Openings, copies (by their new names), flushes and truncations in the
// order env saw them.
std::vector<std::string> Events(const CFaultInjectionEnv& env)
{
    // Calls with other names are dropped, so an empty result means that none of these kinds was
    // seen, not that env went unused.
    std::vector<std::string> arrEvents;
    for (const FaultCall& call : env.GetCalls()) {
        if (call.strName == "OpenFile")
            arrEvents.push_back("open " + call.strPath);
        else if (call.strName == "CopyFile")
            arrEvents.push_back("copy " + call.strTarget);
        else if (call.strName == "Sync" || call.strName == "SyncPath")
            arrEvents.push_back("sync " + call.strPath);
        else if (call.strName == "SetLength")
            arrEvents.push_back("truncate " + call.strPath);
    }
    return arrEvents;
}

class MailboxBackupTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The backup folder itself is not made here, so the code under test has to create it. One
        // test calls SetUp again between rounds, so it must be able to run over an existing tree.
        m_dir.MakeDir("UserFolders");
        m_dir.WriteFile("Mail/Inbox.qbx", "DATA of Inbox");
        m_dir.WriteFile("Mail/Inbox.qoc", "INDEX of Inbox");
        // Not part of the pair: a backup must neither copy nor empty it.
        m_dir.WriteFile("Mail/Inbox.qdb", "companion");
    }

    // The folder paths end in a slash because file names are appended to them directly.
    std::string UserFolders() const { return m_dir.Root() + "/UserFolders/"; }
    std::string BackupFolder() const { return UserFolders() + "Template_Mailbox_Backup/"; }
    std::string Base() const { return m_dir.Path("Mail/Inbox"); }
    std::string Backup(const std::string& strFile) const { return ReadWholeFile(BackupFolder() + strFile); }
    bool BackupExists(const std::string& strFile) const { return fs::exists(BackupFolder() + strFile); }

    std::vector<std::string> BackupFiles() const
    {
        std::vector<std::string> arrFiles;
        std::error_code ec;
        // With the error_code form a missing folder gives an empty list instead of an exception,
        // so tests can use this before any backup has been made.
        for (const auto& entry : fs::directory_iterator(BackupFolder(), ec))
            arrFiles.push_back(entry.path().filename().string());
        std::sort(arrFiles.begin(), arrFiles.end());
        return arrFiles;
    }

    void ExpectUntouched() const
    {
        EXPECT_EQ(m_dir.ReadFile("Mail/Inbox.qbx"), "DATA of Inbox");
        EXPECT_EQ(m_dir.ReadFile("Mail/Inbox.qoc"), "INDEX of Inbox");
    }

    CTempDir m_dir;
};

} // namespace

TEST_F(MailboxBackupTest, CopiesThePairIntoTheBackupFolderAndEmptiesTheMailbox)
{
    CMailboxBackup backup(UserFolders(), CEnv::Default());
    EXPECT_EQ(backup.GetBackupFolder(), BackupFolder());

    EXPECT_EQ(backup.BackupAndEmptyMailbox(Base(), "Inbox"), 1);
    EXPECT_EQ(BackupFiles(), (std::vector<std::string>{"Inbox.qbx", "Inbox.qoc"}));
    EXPECT_EQ(Backup("Inbox.qbx"), "DATA of Inbox");
    EXPECT_EQ(Backup("Inbox.qoc"), "INDEX of Inbox");
    // file_size throws for a missing file, so this also shows that the mailbox files are kept, at
    // length 0, and not removed.
    EXPECT_EQ(fs::file_size(m_dir.Path("Mail/Inbox.qbx")), 0u);
    EXPECT_EQ(fs::file_size(m_dir.Path("Mail/Inbox.qoc")), 0u);
    EXPECT_EQ(m_dir.ReadFile("Mail/Inbox.qdb"), "companion");
}

TEST_F(MailboxBackupTest, CleaningAgainAddsNumberedCopies)
{
    CMailboxBackup backup(UserFolders(), CEnv::Default());
    ASSERT_EQ(backup.BackupAndEmptyMailbox(Base(), "Inbox"), 1);
    // The first backup has emptied the mailbox; new content lets the second pair of copies be told
    // from the first.
    m_dir.WriteFile("Mail/Inbox.qbx", "NEW DATA");
    m_dir.WriteFile("Mail/Inbox.qoc", "NEW INDEX");

    EXPECT_EQ(backup.BackupAndEmptyMailbox(Base(), "Inbox"), 1);
    EXPECT_EQ(BackupFiles(), (std::vector<std::string>{"Inbox.qbx", "Inbox.qoc", "Inbox1.qbx", "Inbox1.qoc"}));
    EXPECT_EQ(Backup("Inbox.qbx"), "DATA of Inbox");
    EXPECT_EQ(Backup("Inbox1.qbx"), "NEW DATA");
    EXPECT_EQ(Backup("Inbox1.qoc"), "NEW INDEX");
}

TEST_F(MailboxBackupTest, DataAndIndexCopiesShareOneFreeName)
{
    // Each name is only half taken: Inbox by a data file, Inbox1 by an index file. A name is free
    // only if neither file exists under it, so the search passes both and stops at Inbox2, and no
    // copy is paired with an older file.
    m_dir.WriteFile("UserFolders/Template_Mailbox_Backup/Inbox.qbx", "older data copy");
    m_dir.WriteFile("UserFolders/Template_Mailbox_Backup/Inbox1.qoc", "older index copy");
    CMailboxBackup backup(UserFolders(), CEnv::Default());

    EXPECT_EQ(backup.BackupAndEmptyMailbox(Base(), "Inbox"), 1);
    EXPECT_EQ(Backup("Inbox2.qbx"), "DATA of Inbox");
    EXPECT_EQ(Backup("Inbox2.qoc"), "INDEX of Inbox");
    EXPECT_EQ(Backup("Inbox.qbx"), "older data copy");
    EXPECT_EQ(Backup("Inbox1.qoc"), "older index copy");
    EXPECT_FALSE(BackupExists("Inbox.qoc"));
    EXPECT_FALSE(BackupExists("Inbox1.qbx"));
}

TEST_F(MailboxBackupTest, TheCopiesNameIsCleanedAndCut)
{
    const std::string strName = "Re: odd|name" + std::string(60, 'x');
    m_dir.WriteFile("Mail/" + strName + ".qbx", "D");
    m_dir.WriteFile("Mail/" + strName + ".qoc", "I");
    CMailboxBackup backup(UserFolders(), CEnv::Default());

    EXPECT_EQ(backup.BackupAndEmptyMailbox(m_dir.Path("Mail/" + strName), strName), 1);
    // Without the colon and the bar, the first 12 characters shrink to the 10 of "Re oddname".
    // With 38 of the 60 x's the stem comes to 48 characters, and both copies must be cut alike to
    // remain a pair.
    const std::string strStem = "Re oddname" + std::string(38, 'x');
    EXPECT_EQ(BackupFiles(), (std::vector<std::string>{strStem + ".qbx", strStem + ".qoc"}));
}

TEST_F(MailboxBackupTest, TheCopiesKeepTheMailboxsPermissions)
{
    // Owner-only access is narrower than what a new file gets under a common umask such as 022, so
    // copies made with default permissions would be noticed.
    fs::permissions(m_dir.Path("Mail/Inbox.qbx"), fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(m_dir.Path("Mail/Inbox.qoc"), fs::perms::owner_read | fs::perms::owner_write);
    CMailboxBackup backup(UserFolders(), CEnv::Default());

    ASSERT_EQ(backup.BackupAndEmptyMailbox(Base(), "Inbox"), 1);
    EXPECT_EQ(fs::status(BackupFolder() + "Inbox.qbx").permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(BackupFolder() + "Inbox.qoc").permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

// Copies are on the disk when CopyFile returns; both files are held from
// before the first copy until they are emptied, after both copies.
TEST_F(MailboxBackupTest, BothFilesAreHeldAndCopiedBeforeEitherIsEmptied)
{
    // The calls still reach the real files through the default environment; here the wrapper only
    // records them.
    CFaultInjectionEnv env(CEnv::Default());
    CMailboxBackup backup(UserFolders(), &env);
    ASSERT_EQ(backup.BackupAndEmptyMailbox(Base(), "Inbox"), 1);

    const std::vector<std::string> arrEvents = Events(env);
    auto position = [&](const std::string& strEvent) {
        auto it = std::find(arrEvents.begin(), arrEvents.end(), strEvent);
        // Without this check, a missing event would get the position after the last one and could
        // pass as the later side of a comparison.
        EXPECT_NE(it, arrEvents.end()) << strEvent;
        return it - arrEvents.begin();
    };
    // Takes whichever file was emptied first, so the checks below hold for both without fixing the
    // order between the two.
    const auto nFirstTruncate =
        std::min(position("truncate " + Base() + ".qbx"), position("truncate " + Base() + ".qoc"));
    EXPECT_LT(position("open " + Base() + ".qbx"), position("copy " + BackupFolder() + "Inbox.qbx"));
    EXPECT_LT(position("open " + Base() + ".qoc"), position("copy " + BackupFolder() + "Inbox.qbx"));
    EXPECT_LT(position("copy " + BackupFolder() + "Inbox.qbx"), nFirstTruncate);
    EXPECT_LT(position("copy " + BackupFolder() + "Inbox.qoc"), nFirstTruncate);
}

TEST_F(MailboxBackupTest, AMissingFileOfThePairStopsBeforeAnythingIsCopied)
{
    for (const char* pszMissing : {"Mail/Inbox.qoc", "Mail/Inbox.qbx"}) {
        // Puts back the file that the previous round removed, so that just one of the pair is
        // missing each time.
        SetUp();
        fs::remove(m_dir.Path(pszMissing));
        CMailboxBackup backup(UserFolders(), CEnv::Default());
        EXPECT_EQ(backup.BackupAndEmptyMailbox(Base(), "Inbox"), 0) << pszMissing;
        EXPECT_TRUE(BackupFiles().empty()) << pszMissing;
        for (const char* pszFile : {"Mail/Inbox.qbx", "Mail/Inbox.qoc"}) {
            // The file that is left must keep its content: half a pair is neither copied nor
            // emptied.
            if (fs::exists(m_dir.Path(pszFile))) {
                EXPECT_GT(fs::file_size(m_dir.Path(pszFile)), 0u) << pszFile;
            }
        }
    }
}

TEST_F(MailboxBackupTest, AMailboxHeldByAnotherOpenerIsLeftAlone)
{
    CStatus cause;
    // Each file is held in its own round, since the refusal must not depend on which of the two
    // cannot be opened. pHeld goes at the end of a round, so the next one starts with both files
    // free.
    for (const char* pszHeld : {"Mail/Inbox.qoc", "Mail/Inbox.qbx"}) {
        std::unique_ptr<CFile> pHeld =
            CEnv::Default()->OpenFile(m_dir.Path(pszHeld), FileOpenMode::ReadWriteExisting, &cause);
        ASSERT_NE(pHeld, nullptr);
        CMailboxBackup backup(UserFolders(), CEnv::Default());
        EXPECT_EQ(backup.BackupAndEmptyMailbox(Base(), "Inbox"), 0) << pszHeld;
        EXPECT_TRUE(BackupFiles().empty()) << pszHeld;
        ExpectUntouched();
    }
}

TEST_F(MailboxBackupTest, WithoutUserFoldersNothingIsCopiedOrEmptied)
{
    // fs::remove takes only an empty directory, which UserFolders is until a backup has run.
    fs::remove(m_dir.Path("UserFolders"));
    CFaultInjectionEnv env(CEnv::Default());
    CMailboxBackup backup(UserFolders(), &env);
    EXPECT_EQ(backup.BackupAndEmptyMailbox(Base(), "Inbox"), 0);
    // Not even an open is expected, so the missing folder has to be noticed before the mailbox is
    // touched.
    EXPECT_TRUE(Events(env).empty());
    EXPECT_FALSE(fs::exists(m_dir.Path("UserFolders")));
    ExpectUntouched();
}

TEST_F(MailboxBackupTest, ACopyThatFailsLeavesTheMailboxFullAndNoHalfPair)
{
    for (const char* pszCopy : {".qbx", ".qoc"}) {
        CFaultInjectionEnv env(CEnv::Default());
        // Source and target of a copy have the same extension, so the suffix picks exactly one of
        // the two copies to fail.
        env.AddRule({.strCall = "CopyFile", .pfnPath = FaultPathEndsWith(pszCopy), .nErrno = ENOSPC});
        CMailboxBackup backup(UserFolders(), &env);
        EXPECT_EQ(backup.BackupAndEmptyMailbox(Base(), "Inbox"), 0) << pszCopy;
        EXPECT_FALSE(backup.GetLastProblem().empty()) << pszCopy;
        ExpectUntouched();
        // If one copy succeeded before the other failed, it must be removed again, as a lone file
        // would look like a backup and take up its name.
        EXPECT_TRUE(BackupFiles().empty()) << pszCopy;
        for (const std::string& strEvent : Events(env))
            EXPECT_FALSE(strEvent.starts_with("truncate")) << strEvent;
    }
}

TEST_F(MailboxBackupTest, TheIndexIsEmptiedFirstSoADataFileIsNeverEmptiedBesideAFullIndex)
{
    CFaultInjectionEnv failData(CEnv::Default());
    // Both copies succeed and the index is emptied before this rule makes the last step fail.
    failData.AddRule({.strCall = "SetLength", .pfnPath = FaultPathEndsWith("Inbox.qbx")});
    CMailboxBackup backup(UserFolders(), &failData);
    EXPECT_EQ(backup.BackupAndEmptyMailbox(Base(), "Inbox"), 0);
    EXPECT_EQ(m_dir.ReadFile("Mail/Inbox.qbx"), "DATA of Inbox");
    EXPECT_EQ(fs::file_size(m_dir.Path("Mail/Inbox.qoc")), 0u);
    // Unlike after a failed copy, the finished copies must stay: the index has been emptied, so
    // its content is now only in the backup.
    EXPECT_EQ(Backup("Inbox.qbx"), "DATA of Inbox");
    EXPECT_EQ(Backup("Inbox.qoc"), "INDEX of Inbox");

    // Only the index was emptied above, so restoring it is enough to make the mailbox whole for
    // the second half.
    m_dir.WriteFile("Mail/Inbox.qoc", "INDEX of Inbox");
    CFaultInjectionEnv failIndex(CEnv::Default());
    failIndex.AddRule({.strCall = "SetLength", .pfnPath = FaultPathEndsWith("Inbox.qoc")});
    CMailboxBackup again(UserFolders(), &failIndex);
    EXPECT_EQ(again.BackupAndEmptyMailbox(Base(), "Inbox"), 0);
    // If the index cannot be emptied, the data file must not be tried, so both files keep their
    // content.
    ExpectUntouched();
}

TEST_F(MailboxBackupTest, EnsureBackupFolderMakesOneLevelOnly)
{
    CMailboxBackup backup(UserFolders(), CEnv::Default());
    // An empty result stands for failure and the given path for success, whether the folder is new
    // or, as in the second call with BackupFolder(), already there.
    EXPECT_EQ(backup.EnsureBackupFolder(""), "");
    EXPECT_EQ(backup.EnsureBackupFolder(BackupFolder()), BackupFolder());
    EXPECT_TRUE(fs::is_directory(BackupFolder()));
    EXPECT_EQ(backup.EnsureBackupFolder(BackupFolder()), BackupFolder());
    // The parent is missing too, and it must not be created along the way.
    EXPECT_EQ(backup.EnsureBackupFolder(m_dir.Path("Missing/Deeper/")), "");
    EXPECT_FALSE(fs::exists(m_dir.Path("Missing")));
    // A regular file already has this name, so the path cannot serve as a folder.
    EXPECT_EQ(backup.EnsureBackupFolder(m_dir.Path("Mail/Inbox.qbx/")), "");
}
