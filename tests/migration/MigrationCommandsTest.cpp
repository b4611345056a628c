// The migrate-mailboxes and migrate-templates commands, run as a user runs
// them: the program copied into a folder of its own, with or without the
// converter library and the settings file beside it.

#include "MigrationTestSupport.h"
#include "TestServices.h"

#include "migration/TemplateMigration.h"
#include "store/Mailbox.h"

#include "CommandRunner.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <set>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// Each test drives the real program as a child process, so it can judge a run just by its exit
// code, its two output streams and the files it leaves under m_dir.
class MigrationCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir.MakeDir("bin");
        m_dir.MakeDir("work");
        // The program looks for the converter and Pelloquin.ini in its own folder, so it runs from
        // a copy: a test can then add or leave out either one without touching the build's output.
        fs::copy_file(PELLOQUIN_BINARY, m_dir.Path("bin/pelloquin"));
    }

    // Must come before Run, and once per test at most: copy_file throws when the target already
    // exists.
    void InstallConverter() { fs::copy_file(CONVERTER_LIBRARY, m_dir.Path("bin/libboxshift.so")); }

    CommandResult Run(const std::vector<std::string>& arrArgs)
    {
        // The registry file and the state folder are pointed into m_dir, which keeps the run off
        // the user's own and lets tests read back config/registry.reg and state/pelloquin/run.log.
        return RunCommand(m_dir.Path("bin/pelloquin"), arrArgs,
                          {{"PELLOQUIN_REGISTRY_FILE", m_dir.Path("config/registry.reg")},
                           {"PELLOQUIN_ZVL_WORKDIR", ""},
                           {"XDG_STATE_HOME", m_dir.Path("state")}});
    }

    // Returns the full path, ready to be handed to Run. The message count is what tells one old
    // file from another: with 2, the file holds the subjects 0 and 1, each with one attachment.
    // Calling it again with the same name puts new contents at the same path.
    std::string OldMailbox(const std::string& strName, int nMessages)
    {
        std::vector<OldMessage> arrMessages;
        for (int i = 0; i < nMessages; ++i)
            arrMessages.push_back({"Subject: " + std::to_string(i) + "\r\n", "body", "", {"attached"}});
        m_dir.WriteFile("old/" + strName, OldDataFile(arrMessages));
        return m_dir.Path("old/" + strName);
    }

    // Takes the name without its extension. The result -1 means that no mailbox was made at all,
    // which 0, an existing but empty one, would not tell.
    int MessageCount(const std::string& strName)
    {
        // CMailbox takes the path without an extension, so old/Inbox.qbx is looked for here as
        // UserFolders/Migrated/Inbox, with Inbox.qoc as its data file.
        const std::string strBase = m_dir.Path("work/UserFolders/Migrated/" + strName);
        if (!fs::exists(strBase + ".qoc"))
            return -1;
        CMailbox mailbox(strBase, TestServices(), MailboxAccess::Inspect);
        return mailbox.GetMessageCount();
    }

    CTempDir m_dir;
};

// What a migration in a pipe writes to standard error: each file named as its
// turn comes, followed at once by why it was not migrated (an empty reason:
// it was).
std::string MigrationLines(const std::vector<std::pair<std::string, std::string>>& arrFiles)
{
    // For example, {"a", ""} and {"b", "x"} give three lines: "migrating a", "migrating b" and
    // "pelloquin: not migrated: b: x". Tests compare the whole text, so an extra or misplaced line
    // fails them.
    std::string strLines;
    for (const auto& [strPath, strReason] : arrFiles) {
        strLines += "migrating " + strPath + "\n";
        if (!strReason.empty())
            strLines += "pelloquin: not migrated: " + strPath + ": " + strReason + "\n";
    }
    return strLines;
}

TEST_F(MigrationCommandsTest, MigrateMailboxesConvertsInOrderAndPrintsThePageTexts)
{
    InstallConverter();

    // The two mailboxes differ in size, so that the counts 2 and 1 at the end would show messages
    // that went to the wrong one.
    const std::string strInbox = OldMailbox("Inbox.qbx", 2);
    const std::string strSent = OldMailbox("Sent.qbx", 1);
    CommandResult result = Run({"migrate-mailboxes", "--workdir", m_dir.Path("work"), strInbox, strSent});

    ASSERT_EQ(result.nExitCode, 0) << result.strErr;
    EXPECT_EQ(result.strOut, "Mailbox Migration completed successfully\n");
    // In a pipe, one line per file and none per message.
    EXPECT_EQ(result.strErr, MigrationLines({{strInbox, ""}, {strSent, ""}}));
    EXPECT_EQ(MessageCount("Inbox"), 2);
    EXPECT_EQ(MessageCount("Sent"), 1);
}

// The same old file handed in again is recognised from the installation's
// record and left alone, with when and where it went; --again converts it
// once more, and a file that changed since is a new one.
TEST_F(MigrationCommandsTest, AFileMigratedBeforeIsLeftAloneUnlessAskedAgain)
{
    InstallConverter();
    const std::string strInbox = OldMailbox("Inbox.qbx", 2);
    // An ASSERT, because everything below rests on the record this first run leaves.
    ASSERT_EQ(Run({"migrate-mailboxes", "--workdir", m_dir.Path("work"), strInbox}).nExitCode, 0);
    // Reads the folder anew at each call. A set is used because directory_iterator gives its
    // entries in no fixed order.
    const auto migratedFiles = [this] {
        std::set<std::string> setNames;
        for (const auto& entry : fs::directory_iterator(m_dir.Path("work/UserFolders/Migrated")))
            setNames.insert(entry.path().filename().string());
        return setNames;
    };
    const std::set<std::string> setOnce = migratedFiles();

    CommandResult again = Run({"migrate-mailboxes", "--workdir", m_dir.Path("work"), strInbox});
    // Skipping a known file counts as success, so handing it in twice does not make the command
    // fail.
    EXPECT_EQ(again.nExitCode, 0) << again.strErr;
    EXPECT_EQ(again.strOut, "Nothing to migrate: the file was migrated before\n");
    // Just the fixed pieces around the date and the target are looked for, since the date changes
    // from run to run.
    EXPECT_NE(again.strErr.find(strInbox + ": already migrated on "), std::string::npos) << again.strErr;
    EXPECT_NE(again.strErr.find("; --again migrates it again"), std::string::npos) << again.strErr;
    EXPECT_EQ(migratedFiles(), setOnce);

    CommandResult forced = Run({"migrate-mailboxes", "--workdir", m_dir.Path("work"), "--again", strInbox});
    EXPECT_EQ(forced.nExitCode, 0) << forced.strErr;
    EXPECT_EQ(forced.strOut, "Mailbox Migration completed successfully\n");
    // A forced run adds files beside the earlier ones instead of replacing them. Their names are
    // left open here.
    EXPECT_GT(migratedFiles().size(), setOnce.size());

    // A new message in the old mailbox makes it another file.
    OldMailbox("Inbox.qbx", 3);
    // The path is the same as before and --again is not given, so the conversion shows that a file
    // is recognised by more than its path.
    CommandResult changed = Run({"migrate-mailboxes", "--workdir", m_dir.Path("work"), strInbox});
    EXPECT_EQ(changed.strOut, "Mailbox Migration completed successfully\n") << changed.strErr;

    // A template says where it went, and is registered once.
    m_dir.WriteFile("bin/Pelloquin.ini", "[SECTION]\nPRODUCTNAME=Velmora\n");
    m_dir.WriteFile("old/inst/Reply.qtf", "Prd_Name = OUTLOOK2002.PRD\nPrd_Settings = Std\n");
    // One argument list serves both runs, so the second differs from the first in nothing but what
    // the first left behind.
    const std::vector<std::string> arrTemplate = {"migrate-templates",     "--workdir",
                                                  m_dir.Path("work"),      "--old-install",
                                                  m_dir.Path("old/inst/"), m_dir.Path("old/inst/Reply.qtf")};
    ASSERT_EQ(Run(arrTemplate).nExitCode, 0);
    // Kept after the first run and compared whole after the second, so that a second entry or a
    // rewritten one would show.
    const std::string strRegistry = m_dir.ReadFile("config/registry.reg");
    CommandResult templateAgain = Run(arrTemplate);
    EXPECT_EQ(templateAgain.nExitCode, 0);
    EXPECT_NE(templateAgain.strErr.find("to " + m_dir.Path("work/Reply.qtf") + "; --again"), std::string::npos)
        << templateAgain.strErr;
    EXPECT_EQ(m_dir.ReadFile("config/registry.reg"), strRegistry);
    // Counts the templates directly in the work folder; directory_iterator does not go down into
    // UserFolders. A second copy under another name would make the count 2.
    int nTemplates = 0;
    for (const auto& entry : fs::directory_iterator(m_dir.Path("work")))
        nTemplates += entry.path().extension() == ".qtf" ? 1 : 0;
    EXPECT_EQ(nTemplates, 1);
}

TEST_F(MigrationCommandsTest, MigrateMailboxesWithoutTheConverterConvertsNothing)
{
    CommandResult result = Run({"migrate-mailboxes", "--workdir", m_dir.Path("work"), OldMailbox("Inbox.qbx", 2)});

    EXPECT_EQ(result.nExitCode, 1);
    EXPECT_EQ(result.strOut, "");
    // The message has to give the full path at which the library was expected, so that the user
    // knows where to put it.
    EXPECT_NE(result.strErr.find(m_dir.Path("bin/libboxshift.so")), std::string::npos) << result.strErr;
    EXPECT_EQ(MessageCount("Inbox"), -1);
}

// The lines standard error must hold, in this order, for the files that
// were not migrated.
TEST_F(MigrationCommandsTest, MigrateMailboxesNamesEveryFileNotMigratedAndFails)
{
    InstallConverter();
    m_dir.MakeDir("old");
    {
        // Makes a genuine mailbox of the current format, whose Current.qoc is then handed in as if
        // it were an old file. The inner block destroys the object before the program runs, so
        // this process no longer has the mailbox in use.
        CMailbox current(m_dir.Path("old/Current"), TestServices());
        ASSERT_GE(current.AddMessage("Subject: current\r\n", "body", {}, 0), 0);
    }
    m_dir.WriteFile("old/empty.qbx", "");
    // Not empty, and filled with the very byte that OldBlock puts between messages, but without
    // the signature and the tags. It must therefore be refused for its format and not, like
    // empty.qbx, for holding no message.
    m_dir.WriteFile("old/garbage.qbx", std::string(3000, '\xB1'));
    const std::string strFirst = OldMailbox("First.qbx", 2);
    const std::string strLast = OldMailbox("Last.qbx", 1);

    // The good files stand first and last with the three bad ones between them, which shows that a
    // refused file does not stop those after it.
    CommandResult result =
        Run({"migrate-mailboxes", "--workdir", m_dir.Path("work"), strFirst, m_dir.Path("old/empty.qbx"),
             m_dir.Path("old/Current.qoc"), m_dir.Path("old/garbage.qbx"), strLast});

    EXPECT_EQ(result.nExitCode, 1);
    // The completion text is withheld even though two of the five files were migrated.
    EXPECT_EQ(result.strOut, "");
    EXPECT_EQ(result.strErr,
              MigrationLines({
                  {strFirst, ""},
                  {m_dir.Path("old/empty.qbx"), "it holds no message"},
                  {m_dir.Path("old/Current.qoc"), "it is not a mailbox data file of an older Zarvell version"},
                  {m_dir.Path("old/garbage.qbx"), "it is not a mailbox data file of an older Zarvell version"},
                  {strLast, ""},
              }));
    EXPECT_EQ(result.strErr.find("completed successfully"), std::string::npos) << result.strErr;
    // The run is in the log, each file with what became of it.
    const std::string strLog = m_dir.ReadFile("state/pelloquin/run.log");
    // The work folder was given without a closing slash, but the log writes it with one.
    EXPECT_NE(strLog.find(" migrate-mailboxes " + m_dir.Path("work/") + ": not every file was migrated\n"),
              std::string::npos)
        << strLog;
    EXPECT_NE(strLog.find("  " + strFirst + ": migrated\n"), std::string::npos) << strLog;
    EXPECT_NE(strLog.find("  " + m_dir.Path("old/empty.qbx") + ": not migrated: it holds no message\n"),
              std::string::npos)
        << strLog;
    EXPECT_EQ(MessageCount("First"), 2);
    EXPECT_EQ(MessageCount("Last"), 1);
}

TEST_F(MigrationCommandsTest, MigrateMailboxesFailsWhenNothingCanBeWritten)
{
    InstallConverter();
    // An ordinary file in the folder's place makes creating the folder fail even for root, whom a
    // write-protected folder would not stop.
    m_dir.WriteFile("work/UserFolders/Migrated", "a file where the folder belongs");
    const std::string strInbox = OldMailbox("Inbox.qbx", 2);

    CommandResult result = Run({"migrate-mailboxes", "--workdir", m_dir.Path("work"), strInbox});

    EXPECT_EQ(result.nExitCode, 1);
    EXPECT_EQ(result.strOut, "");
    EXPECT_EQ(result.strErr, MigrationLines({{strInbox, "the new mailbox cannot be written (is the disk full?)"}}));
}

TEST_F(MigrationCommandsTest, MigrateMailboxesWithAConverterLackingqvConvertConvertsNothing)
{
    // Copied under the converter's usual name, so the library is found and the failure comes from
    // the missing entry point, unlike the run with no library at all.
    fs::copy_file(CONVERTER_WITHOUT_CONVERT_LIBRARY, m_dir.Path("bin/libboxshift.so"));
    const std::string strInbox = OldMailbox("Inbox.qbx", 1);
    const std::string strSent = OldMailbox("Sent.qbx", 1);

    CommandResult result = Run({"migrate-mailboxes", "--workdir", m_dir.Path("work"), strInbox, strSent});

    EXPECT_EQ(result.nExitCode, 1);
    EXPECT_EQ(result.strOut, "");
    const std::string strReason =
        "the converter library " + m_dir.Path("bin/libboxshift.so") + " has no entry point qvConvert";
    // The reason is the same for both files, yet it is given after each one and not once for the
    // whole run.
    EXPECT_EQ(result.strErr, MigrationLines({{strInbox, strReason}, {strSent, strReason}}));
}

TEST_F(MigrationCommandsTest, MigrateTemplatesMigratesAndRegisters)
{
    // PRODUCTNAME becomes a level of the registry key: Velmora here appears between Quorvik and
    // Tempwright in the text expected below.
    m_dir.WriteFile("bin/Pelloquin.ini", "[SECTION]\nPRODUCTNAME=Velmora\n");
    m_dir.WriteFile("old/inst/Reply.qtf", "Prd_Name = OUTLOOK2002.PRD\nPrd_Settings = Std\n");
    // The name joins Std and OUTLOOK2002, the values of the template's two lines, with the .PRD
    // ending left off.
    m_dir.WriteFile("old/inst/StdOUTLOOK2002.qpi", "settings");

    CommandResult result = Run({"migrate-templates", "--workdir", m_dir.Path("work"), "--old-install",
                                m_dir.Path("old/inst/"), m_dir.Path("old/inst/Reply.qtf")});

    ASSERT_EQ(result.nExitCode, 0) << result.strErr;
    EXPECT_EQ(result.strOut, "Template Migration completed successfully\n");
    // Two things change on the way: OUTLOOK2002.PRD becomes OUTLOOK.PRD, and each line end becomes
    // a carriage return and line feed.
    EXPECT_EQ(m_dir.ReadFile("work/Reply.qtf"), "Prd_Name = OUTLOOK.PRD\r\nPrd_Settings = Std\r\n");
    // The settings file keeps its old name and contents, although the template beside it now says
    // OUTLOOK.PRD.
    EXPECT_EQ(m_dir.ReadFile("work/StdOUTLOOK2002.qpi"), "settings");
    // The whole file is compared, so nothing else may be registered. The value is named after the
    // template's new path in the work folder, not the old one.
    EXPECT_EQ(m_dir.ReadFile("config/registry.reg"),
              "Windows Registry Editor Version 5.00\r\n\r\n"
              "[HKEY_CURRENT_USER\\Software\\Quorvik\\Velmora\\Tempwright\\Templates]\r\n\"" +
                  m_dir.Path("work/Reply.qtf") + "\"=\"1\"\r\n\r\n");
}

// A template that could not be migrated is no success: it is named with its
// reason, the others are migrated, and the command fails.
TEST_F(MigrationCommandsTest, MigrateTemplatesNamesATemplateNotMigratedAndFails)
{
    // A template without a Prd_Name line can still be migrated; the missing Prd_Settings line is
    // what sets Broken.qtf apart.
    m_dir.WriteFile("old/inst/Reply.qtf", "Prd_Settings = Std\n");
    m_dir.WriteFile("old/inst/Broken.qtf", "no settings line here\n");

    // The broken template comes first, so Reply.qtf shows that the run goes on after a failure.
    CommandResult result =
        Run({"migrate-templates", "--workdir", m_dir.Path("work"), "--old-install", m_dir.Path("old/inst/"),
             m_dir.Path("old/inst/Broken.qtf"), m_dir.Path("old/inst/Reply.qtf")});

    EXPECT_EQ(result.nExitCode, 1);
    EXPECT_EQ(result.strOut, "");
    EXPECT_EQ(result.strErr, MigrationLines({{m_dir.Path("old/inst/Broken.qtf"), TemplateNotWrittenReason},
                                             {m_dir.Path("old/inst/Reply.qtf"), ""}}));
    EXPECT_TRUE(fs::exists(m_dir.Path("work/Reply.qtf")));
    // A failed template must not leave a file of its name in the work folder.
    EXPECT_FALSE(fs::exists(m_dir.Path("work/Broken.qtf")));
    const std::string strLog = m_dir.ReadFile("state/pelloquin/run.log");
    EXPECT_NE(strLog.find("  " + m_dir.Path("old/inst/Reply.qtf") + ": migrated to " + m_dir.Path("work/Reply.qtf")),
              std::string::npos)
        << strLog;
    EXPECT_NE(strLog.find("  " + m_dir.Path("old/inst/Broken.qtf") + ": not migrated: "), std::string::npos) << strLog;
}

TEST_F(MigrationCommandsTest, MigrationWaitsForNoOtherRunAndIsRefusedWhileOneWorks)
{
    InstallConverter();
    const std::string strOld = OldMailbox("Old.qbx", 2);
    // O_CLOEXEC keeps the child process from inheriting this descriptor. An inherited one would
    // share the lock, which would then not depend on this process alone.
    const int nLock = ::open(m_dir.Path("work/.pelloquin.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(nLock, 0);
    // LOCK_NB makes the test fail at once, and not hang, if the lock cannot be had.
    ASSERT_EQ(::flock(nLock, LOCK_EX | LOCK_NB), 0);

    CommandResult busy = Run({"migrate-mailboxes", "--workdir", m_dir.Path("work"), "--yes", strOld});
    EXPECT_EQ(busy.nExitCode, 1);
    EXPECT_NE(busy.strErr.find("Another maintenance or migration run is working on this installation"),
              std::string::npos)
        << busy.strErr;
    EXPECT_EQ(MessageCount("Old"), -1);

    ::close(nLock);
    // Closing the descriptor released the lock but left the lock file on disk, so this run also
    // shows that the file's mere presence does not refuse a migration.
    CommandResult free = Run({"migrate-mailboxes", "--workdir", m_dir.Path("work"), "--yes", strOld});
    EXPECT_EQ(free.nExitCode, 0) << free.strErr;
    EXPECT_EQ(MessageCount("Old"), 2);
}

TEST_F(MigrationCommandsTest, BadUsageDoesNothing)
{
    InstallConverter();
    m_dir.WriteFile("old/Reply.qtf", "Prd_Settings = Std\n");
    const std::string strInbox = OldMailbox("Inbox.qbx", 1);
    // In turn: no file named, a file that does not exist, a work folder that does not exist, no
    // work folder, no older installation, and an older installation that does not exist.
    const std::vector<std::vector<std::string>> arrUsages = {
        {"migrate-mailboxes", "--workdir", m_dir.Path("work")},
        {"migrate-mailboxes", "--workdir", m_dir.Path("work"), m_dir.Path("old/missing.qbx")},
        {"migrate-mailboxes", "--workdir", m_dir.Path("nowhere"), strInbox},
        // No --workdir, and no start-up helper beside the program.
        {"migrate-mailboxes", strInbox},
        {"migrate-templates", "--workdir", m_dir.Path("work"), m_dir.Path("old/Reply.qtf")},
        {"migrate-templates", "--workdir", m_dir.Path("work"), "--old-install", m_dir.Path("nowhere"),
         m_dir.Path("old/Reply.qtf")},
    };
    for (const auto& arrArgs : arrUsages) {
        // Names the last argument alone, so two usages that end in the same file share a trace.
        SCOPED_TRACE(arrArgs.back());
        CommandResult result = Run(arrArgs);
        // Exit code 2 stands for a command that was wrongly called, apart from the 1 of a
        // migration that was tried or refused.
        EXPECT_EQ(result.nExitCode, 2) << result.strErr;
        EXPECT_EQ(result.strOut, "");
    }
    // Checked once after all the usages, as none of them may have written into the work folder.
    EXPECT_FALSE(fs::exists(m_dir.Path("work/UserFolders")));
    EXPECT_FALSE(fs::exists(m_dir.Path("work/Reply.qtf")));
}

} // namespace
