// Backup copies as a user or a script meets them through the built program:
// copies no run loses or takes for mail, the list of them, and putting a
// mailbox back from one.
#include "CommandRunner.h"
#include "TempDir.h"
#include "TestServices.h"

#include "store/Mailbox.h"
#include "store/MailboxFormat.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>

namespace {

// Relative to the working directory and ending in a slash, so a mailbox name can be appended
// directly. Runs in these tests that name no backup folder put their copies here, for example the
// pair "Inbox.qbx" and "Inbox.qoc" after "clean Inbox".
constexpr const char* OwnBackups = "UserFolders/Template_Mailbox_Backup/";

// A final line break adds no empty entry, so back() is the last line printed. Empty text gives an
// empty vector, on which back() must not be called.
std::vector<std::string> Lines(const std::string& strText)
{
    std::vector<std::string> arrLines;
    std::istringstream lines(strText);
    for (std::string strLine; std::getline(lines, strLine);)
        arrLines.push_back(strLine);
    return arrLines;
}

// Expects one whole JSON document on each line. parse() throws on anything else, a blank line
// included, which fails the calling test.
std::vector<nlohmann::json> JsonLines(const std::string& strOut)
{
    std::vector<nlohmann::json> arrLines;
    for (const std::string& strLine : Lines(strOut))
        arrLines.push_back(nlohmann::json::parse(strLine));
    return arrLines;
}

// Both files of the pair at strBase, for comparing a mailbox with a copy.
std::string PairOf(const std::string& strBase)
{
    // The bar marks where the data ends: without it, data "ab" with index "c" would equal data "a"
    // with index "bc".
    return ReadWholeFile(strBase + ".qbx") + "|" + ReadWholeFile(strBase + ".qoc");
}

// Each test gets a new fixture and so a temporary tree of its own. Mail is written in this process
// through CMailbox, while the commands run in the built program, so the two meet only through the
// files on disk.
class BackupCommandsTest : public testing::Test {
protected:
    BackupCommandsTest() : m_strWorkDir(m_dir.Path("wd/"))
    {
        m_dir.MakeDir("wd/Temp");
        m_dir.MakeDir("wd/UserFolders");
        m_dir.MakeDir("config");
        m_dir.MakeDir("backups");
    }

    CommandResult Run(std::vector<std::string> arrArgs)
    {
        // The option goes in behind the command word: {"clean", "Inbox"} becomes clean --workdir
        // <dir> Inbox. arrArgs must therefore hold at least the command. It is taken by value, so
        // the caller's list stays as it was.
        arrArgs.insert(arrArgs.begin() + 1, {"--workdir", m_strWorkDir});
        // Settings and state are kept inside the temporary tree, and the blank value keeps a
        // working directory set in the tester's own environment from reaching the program.
        return RunCommand(PELLOQUIN_BINARY, arrArgs,
                          {{"XDG_CONFIG_HOME", m_dir.Path("config")},
                           {"XDG_STATE_HOME", m_dir.Path("state")},
                           {"PELLOQUIN_ZVL_WORKDIR", ""}});
    }

    // Adds nCount messages "<strRelative> <strTag> <n>" to the mailbox.
    void AddMail(const std::string& strRelative, int nCount, const std::string& strTag = "body")
    {
        // Makes "Mail/" for "Mail/Inbox". A folder that is already there is no error, so the same
        // mailbox can be added to repeatedly.
        std::filesystem::create_directories(std::filesystem::path(m_strWorkDir + strRelative).parent_path());
        // The object ends with this function, so the test does not hold the mailbox open when it
        // starts the program. A failed ASSERT here leaves only AddMail, not the test that called
        // it.
        CMailbox mailbox(m_strWorkDir + strRelative, TestServices());
        ASSERT_TRUE(mailbox.IsOpen());
        // Numbering starts at 0 in each call, so messages of a second call are told apart by
        // strTag: AddMail("Inbox", 1, "late") writes the body "Inbox late 0".
        for (int n = 0; n < nCount; ++n)
            ASSERT_GE(mailbox.AddMessage("Subject: " + std::to_string(n),
                                         strRelative + " " + strTag + " " + std::to_string(n), {}, 0),
                      0);
        ASSERT_TRUE(mailbox.Flush());
    }

    // Sets the flag by changing the index file's bytes directly and leaves the data file alone.
    // nRecord counts from 0 and must name a record the index holds.
    void MarkDeleted(const std::string& strRelative, int nRecord)
    {
        const std::string strPath = m_strWorkDir + strRelative + ".qoc";
        std::string strIndex = ReadWholeFile(strPath);
        size_t nAt = 0;
        // Each pass finds the next marker, starting just behind the one before. For nRecord 1 the
        // first pass searches from 0 and the second from the first marker's end, so nAt stops at
        // the second record's marker.
        for (int i = 0; i <= nRecord; ++i)
            nAt = strIndex.find(MailboxFormat::RecordMarker, i == 0 ? 0 : nAt + MailboxFormat::MarkerSize);
        // The offset counts from the start of the record's marker, which is where nAt points.
        strIndex.at(nAt + MailboxFormat::IndexRecord::DeletedFlagOffset) = 1;
        WriteWholeFile(strPath, strIndex);
    }

    // The bodies of the mailbox at the base path strBase.
    static std::vector<std::string> Bodies(const std::string& strBase)
    {
        CMailbox mailbox(strBase, TestServices(), MailboxAccess::Inspect);
        std::vector<std::string> arrBodies;
        for (int n = 0; n < mailbox.GetMessageCount(); ++n)
            arrBodies.push_back(mailbox.GetBody(n));
        return arrBodies;
    }

    // The manifest of strFolder: copy base -> source mailbox; each line must
    // have its six fields, the sixth the run strRun.
    static std::map<std::string, std::string> Manifest(const std::string& strFolder, const std::string& strRun)
    {
        // The key is the copy's base path, so two lines naming the same copy leave one entry. A
        // caller that expects two entries thereby checks that no copy was given the other's name.
        std::map<std::string, std::string> mapCopies;
        for (const std::string& strLine : Lines(ReadWholeFile(strFolder + "pelloquin-backups.txt"))) {
            std::vector<std::string> arrFields;
            std::istringstream fields(strLine);
            // getline yields nothing for an empty field at the very end, so a line whose sixth
            // field is blank counts five and fails the check below.
            for (std::string strField; std::getline(fields, strField, '\t');)
                arrFields.push_back(strField);
            // A fatal ASSERT cannot be used in a function that returns a value, so the size is
            // tested again below before the fields are indexed.
            EXPECT_EQ(arrFields.size(), 6u) << strLine;
            if (arrFields.size() == 6u) {
                EXPECT_EQ(arrFields[5], strRun) << strLine;
                mapCopies[arrFields[2]] = arrFields[1];
            }
        }
        return mapCopies;
    }

    // Every data and index file below strFolder with its bytes.
    static std::map<std::string, std::string> PairFilesBelow(const std::string& strFolder)
    {
        // Keyed by full path, so a test can read the same file again later and compare. The
        // manifest is left out by its extension; a missing folder makes the iterator throw.
        std::map<std::string, std::string> mapFiles;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(strFolder)) {
            const std::string strExtension = entry.path().extension().string();
            if (entry.is_regular_file() && (strExtension == ".qbx" || strExtension == ".qoc"))
                mapFiles[entry.path().string()] = ReadWholeFile(entry.path().string());
        }
        return mapFiles;
    }

    // Must stay declared before m_strWorkDir: members are initialised in declaration order, and
    // the constructor builds that path from this object.
    CTempDir m_dir;
    std::string m_strWorkDir;
};

// The parameter is both the command to run and the run name expected in the manifest's sixth
// field.
class SameNameBackupTest : public BackupCommandsTest, public testing::WithParamInterface<const char*> {};

// Both mailboxes end in "Inbox" and go to one backup folder, so a copy named by the last part
// alone would overwrite the other.
TEST_P(SameNameBackupTest, MailboxesOfOneNameKeepEachTheirOwnCopy)
{
    AddMail("Inbox", 2, "top");
    MarkDeleted("Inbox", 0);
    AddMail("Mail/Inbox", 3, "mail");
    MarkDeleted("Mail/Inbox", 1);
    // Read before the run, which may rewrite the mailboxes. The different tags, counts and deleted
    // records make the two pairs differ, so swapped copies would not compare equal.
    const std::map<std::string, std::string> mapBefore = {
        {m_strWorkDir + "Inbox", PairOf(m_strWorkDir + "Inbox")},
        {m_strWorkDir + "Mail/Inbox", PairOf(m_strWorkDir + "Mail/Inbox")}};
    const std::string strFolder = m_dir.Path("backups/");

    CommandResult run = Run({GetParam(), "--backup-to", strFolder, "Inbox", "Mail/Inbox"});

    ASSERT_EQ(run.nExitCode, 0) << run.strErr;
    const std::map<std::string, std::string> mapCopies = Manifest(strFolder, GetParam());
    ASSERT_EQ(mapCopies.size(), 2u) << run.strOut;
    for (const auto& [strCopy, strSource] : mapCopies) {
        // at() throws when the manifest names the source in any other form than its full base
        // path, such as the relative name.
        EXPECT_EQ(PairOf(strCopy), mapBefore.at(strSource)) << strCopy << " is the copy of " << strSource;
        // The line break belongs to the text searched for, so the path must end there and a longer
        // name that merely begins with it does not count.
        EXPECT_NE(run.strOut.find(", backup in " + strCopy + "\n"), std::string::npos) << run.strOut;
    }

    // A later run keeps both again, each copy replacing one of the earlier
    // run's or under a free name.
    AddMail("Mail/Inbox", 1, "later");
    // Read again because the first run and the added message changed the files. The keys are
    // relative names here, as that is how the result lines begin.
    const std::map<std::string, std::string> mapNow = {{"Inbox", PairOf(m_strWorkDir + "Inbox")},
                                                       {"Mail/Inbox", PairOf(m_strWorkDir + "Mail/Inbox")}};
    CommandResult again = Run({GetParam(), "--backup-to", strFolder, "Inbox", "Mail/Inbox"});
    ASSERT_EQ(again.nExitCode, 0) << again.strErr;
    // The second run's copies are taken from its output, since the manifest can also name those of
    // the first.
    std::set<std::string> setCopies;
    for (const std::string& strLine : Lines(again.strOut)) {
        // In "Mail/Inbox: done, ..., backup in /x/Inbox" the text before the colon is the key into
        // mapNow and the rest after "backup in " is the copy's base. Lines lacking either part are
        // not results of a mailbox and are passed over.
        const size_t nColon = strLine.find(": done, ");
        const size_t nBackup = strLine.find(", backup in ");
        if (nColon == std::string::npos || nBackup == std::string::npos)
            continue;
        const std::string strCopy = strLine.substr(nBackup + std::string(", backup in ").size());
        setCopies.insert(strCopy);
        EXPECT_EQ(PairOf(strCopy), mapNow.at(strLine.substr(0, nColon))) << strLine;
    }
    // A set keeps equal paths once, so 2 means that neither mailbox's copy replaced the other's
    // within this run.
    EXPECT_EQ(setCopies.size(), 2u) << again.strOut;
}

INSTANTIATE_TEST_SUITE_P(Rewrites, SameNameBackupTest, testing::Values("compact", "repair"));

// Makes one copy in the program's own backup folder and one in a folder chosen inside the
// installation, then sends three commands over all mailboxes and compares both copies byte by byte
// after each.
TEST_F(BackupCommandsTest, RunsOverAllMailboxesLeaveEveryBackupCopyAsItIs)
{
    AddMail("Inbox", 3);
    MarkDeleted("Inbox", 0);
    AddMail("Sent", 2);
    MarkDeleted("Sent", 0);
    ASSERT_EQ(Run({"clean", "Inbox"}).nExitCode, 0);
    // A folder the user chose inside the installation is known by its manifest.
    m_dir.MakeDir("wd/Saved");
    ASSERT_EQ(Run({"backup", "--backup-to", m_strWorkDir + "Saved", "Sent"}).nExitCode, 0);
    // The clean emptied Inbox, so new mail and a deleted record give the runs below something to
    // work on.
    AddMail("Inbox", 2, "new");
    MarkDeleted("Inbox", 0);
    const std::map<std::string, std::string> mapOwn = PairFilesBelow(m_strWorkDir + OwnBackups);
    const std::map<std::string, std::string> mapSaved = PairFilesBelow(m_strWorkDir + "Saved");
    // Two files are one pair. Without these checks an empty map would let the comparison loops
    // pass without comparing anything.
    ASSERT_EQ(mapOwn.size(), 2u);
    ASSERT_EQ(mapSaved.size(), 2u);

    // Clean stands last because it empties the mailboxes the other two need filled.
    for (const std::vector<std::string>& arrRun :
         {std::vector<std::string>{"compact", "--no-backup", "--all", "--min-reclaim", "0"},
          std::vector<std::string>{"repair", "--no-backup", "--all"}, std::vector<std::string>{"clean", "--all"}}) {
        CommandResult run = Run(arrRun);
        EXPECT_EQ(run.nExitCode, 0) << arrRun[0] << ": " << run.strErr;
        // The colon and blank after the name match only a result line for the copy itself, not a
        // mention of its path as a backup's place.
        EXPECT_EQ(run.strOut.find("Template_Mailbox_Backup/Inbox: "), std::string::npos) << run.strOut;
        EXPECT_EQ(run.strOut.find("Saved/Sent: "), std::string::npos) << run.strOut;
        for (const auto& [strFile, strBytes] : mapOwn)
            EXPECT_EQ(ReadWholeFile(strFile), strBytes) << arrRun[0] << " changed " << strFile;
        for (const auto& [strFile, strBytes] : mapSaved)
            EXPECT_EQ(ReadWholeFile(strFile), strBytes) << arrRun[0] << " changed " << strFile;
    }

    std::map<std::string, nlohmann::json> mapRows;
    for (const nlohmann::json& row : JsonLines(Run({"list", "--json"}).strOut))
        mapRows[row["path"]] = row;
    // A path missing from the list gives a null row, on which value() throws, so the row must
    // exist as well as carry the flag. The chosen folder is marked along with the copy inside it.
    for (const char* pszPath : {"Saved", "Saved/Sent", "UserFolders/Template_Mailbox_Backup/Inbox"})
        EXPECT_EQ(mapRows[pszPath].value("backup", false), true) << pszPath;
    // An ordinary mailbox has no such key at all, rather than one set to false.
    EXPECT_FALSE(mapRows["Sent"].contains("backup"));
    const std::string strTable = Run({"list"}).strOut;
    EXPECT_NE(strTable.find("Saved/Sent"), std::string::npos);
    for (const std::string& strLine : Lines(strTable)) {
        // The blank closes the name, so a row such as "Saved/Sent2" would not be taken for this
        // one.
        if (strLine.rfind("Saved/Sent ", 0) == 0 || strLine.rfind("Saved/ ", 0) == 0) {
            EXPECT_NE(strLine.find("backup"), std::string::npos) << strLine;
        }
    }
}

TEST_F(BackupCommandsTest, AManifestThatCannotBeWrittenIsReportedAndFailsTheExit)
{
    AddMail("Inbox", 2);
    // A folder where the manifest's file should be: no line can be added.
    m_dir.MakeDir("backups/pelloquin-backups.txt");

    CommandResult run = Run({"backup", "--backup-to", m_dir.Path("backups"), "Inbox"});

    EXPECT_EQ(run.nExitCode, 3) << run.strOut;
    EXPECT_NE(run.strErr.find("pelloquin-backups.txt"), std::string::npos) << run.strErr;
    EXPECT_NE(run.strErr.find("could not be written"), std::string::npos) << run.strErr;
    // The copy is still made in full; exit code 3 reports only that it could not be listed. A
    // backup leaves its mailbox unchanged, so the two can be compared afterwards.
    EXPECT_EQ(PairOf(m_dir.Path("backups/Inbox")), PairOf(m_strWorkDir + "Inbox"));
}

TEST_F(BackupCommandsTest, RestorePutsEachCleanedMailboxBackFromItsOwnCopy)
{
    AddMail("Inbox", 2, "top");
    AddMail("Mail/Inbox", 3, "mail");
    const std::string strTop = PairOf(m_strWorkDir + "Inbox");
    const std::string strMail = PairOf(m_strWorkDir + "Mail/Inbox");
    ASSERT_EQ(Run({"clean", "--all"}).nExitCode, 0);
    // Shows that the clean really emptied the mailbox, so the later comparison cannot succeed
    // without a restore.
    ASSERT_TRUE(Bodies(m_strWorkDir + "Inbox").empty());

    CommandResult dry = Run({"restore", "--dry-run", "Mail/Inbox"});
    EXPECT_EQ(dry.nExitCode, 0) << dry.strErr;
    // The text stops at the backup folder because two mailboxes named Inbox share it, and which
    // file name this one's copy received is not fixed here.
    EXPECT_NE(dry.strOut.find("Mail/Inbox: would be put back from " + m_strWorkDir + OwnBackups), std::string::npos)
        << dry.strOut;
    EXPECT_TRUE(Bodies(m_strWorkDir + "Mail/Inbox").empty());

    for (const auto& [strName, strBefore] :
         {std::pair{std::string("Mail/Inbox"), strMail}, std::pair{std::string("Inbox"), strTop}}) {
        CommandResult restore = Run({"restore", strName});
        EXPECT_EQ(restore.nExitCode, 0) << restore.strErr;
        EXPECT_EQ(PairOf(m_strWorkDir + strName), strBefore) << strName;
        EXPECT_EQ(Lines(restore.strOut).back(), "MailBox Restored successfully") << restore.strOut;
        // The first size is the mailbox before the restore, 0 B because it had been cleaned. at(0)
        // throws if nothing was printed.
        EXPECT_EQ(Lines(restore.strOut).at(0).rfind(strName + ": done, 0 B -> ", 0), 0u) << restore.strOut;
    }
    EXPECT_TRUE(std::filesystem::is_empty(m_strWorkDir + "Temp")) << "no second copy is left in Temp/";
}

// Three copies arise in turn: the clean's with both messages, the first restore's of the empty
// mailbox, and the second restore's with the late message.
TEST_F(BackupCommandsTest, ASecondRestoreKeepsWhatArrivedAfterTheFirstInABackup)
{
    AddMail("Inbox", 2);
    const std::vector<std::string> arrCleaned = Bodies(m_strWorkDir + "Inbox");
    ASSERT_EQ(Run({"clean", "Inbox"}).nExitCode, 0);
    ASSERT_EQ(Run({"restore", "Inbox"}).nExitCode, 0);
    AddMail("Inbox", 1, "late");

    CommandResult second = Run({"restore", "--json", "Inbox"});

    ASSERT_EQ(second.nExitCode, 0) << second.strErr;
    EXPECT_EQ(Bodies(m_strWorkDir + "Inbox"), arrCleaned);
    const nlohmann::json report = nlohmann::json::parse(second.strOut);
    ASSERT_EQ(report["mailboxes"].size(), 1u) << second.strOut;
    EXPECT_EQ(report["command"], "restore");
    // The source is the clean's copy, although the first restore saved a newer one of the empty
    // mailbox.
    EXPECT_EQ(report["mailboxes"][0]["restored_from"], m_strWorkDir + OwnBackups + "Inbox");
    const std::string strSaved = report["mailboxes"][0]["backup"];
    std::vector<std::string> arrWithLate = arrCleaned;
    arrWithLate.push_back("Inbox late 0");
    EXPECT_EQ(Bodies(strSaved), arrWithLate);

    // Each copy with its mailbox, its run and its size.
    std::vector<nlohmann::json> arrCopies = JsonLines(Run({"backups", "--json", "Inbox"}).strOut);
    // The copies are listed oldest first, so the second restore's own backup is the last.
    ASSERT_EQ(arrCopies.size(), 3u);
    EXPECT_EQ(arrCopies[0]["run"], "clean");
    EXPECT_EQ(arrCopies[1]["run"], "restore");
    EXPECT_EQ(arrCopies[2]["run"], "restore");
    EXPECT_EQ(arrCopies[2]["copy"], strSaved);
    for (const nlohmann::json& copy : arrCopies) {
        EXPECT_EQ(copy["mailbox"], "Inbox");
        EXPECT_EQ(copy["whole"], true);
        const std::string strCopy = copy["copy"];
        EXPECT_EQ(copy["size"],
                  std::filesystem::file_size(strCopy + ".qbx") + std::filesystem::file_size(strCopy + ".qoc"));
    }
}

TEST_F(BackupCommandsTest, RestoreRefusesACopyThatIsNotAWholePair)
{
    // The captureless lambdas convert to the plain function pointer. nCopyFiles is the number of
    // pair files left after the damage: 1 once the index is removed, 2 when the data is only
    // shortened.
    const struct {
        const char* pszCase;
        void (*damage)(const std::string& strCopy);
        size_t nCopyFiles;
    } arrCases[] = {
        {"index missing", [](const std::string& strCopy) { std::filesystem::remove(strCopy + ".qoc"); }, 1},
        {"data cut short", [](const std::string& strCopy) { std::filesystem::resize_file(strCopy + ".qbx", 10); }, 2},
    };
    for (const auto& testCase : arrCases) {
        SCOPED_TRACE(testCase.pszCase);
        // The cases share one fixture, so the earlier damaged copy is removed. The next clean can
        // then use the name "Inbox" again, which is the path the damage is done to.
        std::filesystem::remove_all(m_strWorkDir + "UserFolders");
        m_dir.MakeDir("wd/UserFolders");
        AddMail("Inbox", 2);
        ASSERT_EQ(Run({"clean", "Inbox"}).nExitCode, 0);
        testCase.damage(m_strWorkDir + OwnBackups + "Inbox");

        // The dry run must refuse just as the real one does, so that it does not promise a restore
        // that would fail.
        for (const char* pszDry : {"--dry-run", "--yes"}) {
            CommandResult restore = Run({"restore", pszDry, "Inbox"});
            EXPECT_EQ(restore.nExitCode, 1) << pszDry;
            EXPECT_NE((restore.strOut + restore.strErr).find("not a whole pair"), std::string::npos)
                << restore.strOut << restore.strErr;
        }
        EXPECT_EQ(std::filesystem::file_size(m_strWorkDir + "Inbox.qbx"), 0u);
        EXPECT_EQ(PairFilesBelow(m_strWorkDir + OwnBackups).size(), testCase.nCopyFiles)
            << "nothing was saved for a restore that was refused";
    }
}

TEST_F(BackupCommandsTest, RestoreFromANamedCopyOrAFolderOutsideAndWhatItRefuses)
{
    AddMail("Inbox", 1, "first");
    const std::string strFirst = PairOf(m_strWorkDir + "Inbox");
    ASSERT_EQ(Run({"clean", "Inbox"}).nExitCode, 0);
    AddMail("Inbox", 1, "second");
    ASSERT_EQ(Run({"backup", "--backup-to", m_dir.Path("backups"), "Inbox"}).nExitCode, 0);
    const std::string strSecond = PairOf(m_strWorkDir + "Inbox");

    // The copy outside the installation is found when its folder is named.
    EXPECT_EQ(JsonLines(Run({"backups", "--json"}).strOut).size(), 1u);
    // The named folder is searched in addition to the program's own: one copy in each makes 2.
    EXPECT_EQ(JsonLines(Run({"backups", "--json", "--in", m_dir.Path("backups")}).strOut).size(), 2u);
    // This clean saves the second state once more, so that state is in both newer copies and only
    // the first clean's copy is older.
    ASSERT_EQ(Run({"clean", "Inbox"}).nExitCode, 0);
    ASSERT_EQ(Run({"restore", "Inbox", "--in", m_dir.Path("backups")}).nExitCode, 0);
    EXPECT_EQ(PairOf(m_strWorkDir + "Inbox"), strSecond) << "the newest copy";

    // Here --from names the data file with its extension, while the refused case below gives a
    // base path without one.
    CommandResult from = Run({"restore", "Inbox", "--from", m_strWorkDir + OwnBackups + "Inbox.qbx"});
    EXPECT_EQ(from.nExitCode, 0) << from.strErr;
    EXPECT_EQ(PairOf(m_strWorkDir + "Inbox"), strFirst);

    // Sent exists but was never backed up, which separates exit 1 for a missing copy from exit 2
    // for a missing mailbox.
    AddMail("Sent", 1);
    const struct {
        std::vector<std::string> arrArgs;
        int nExit;
        const char* pszSays;
    } arrRefused[] = {
        {{"restore", "Nowhere"}, 2, "no mailbox Nowhere"},
        {{"restore", "Sent"}, 1, "no backup copy of Sent"},
        {{"restore", "Inbox", "--from", m_dir.Path("backups/Missing")}, 1, "not a whole pair"},
    };
    for (const auto& refused : arrRefused) {
        CommandResult result = Run(refused.arrArgs);
        EXPECT_EQ(result.nExitCode, refused.nExit) << refused.pszSays;
        EXPECT_NE((result.strOut + result.strErr).find(refused.pszSays), std::string::npos) << result.strErr;
    }
    EXPECT_EQ(PairOf(m_strWorkDir + "Inbox"), strFirst);
}

TEST_F(BackupCommandsTest, ListTellsTheCopyAFinishedRunLeavesInTemp)
{
    AddMail("Inbox", 3);
    MarkDeleted("Inbox", 0);
    ASSERT_EQ(Run({"compact", "--no-backup", "Inbox"}).nExitCode, 0);
    const uint64_t nLeft = std::filesystem::file_size(m_strWorkDir + "Temp/Repair_Mailbox.qbx");

    bool bFound = false;
    for (const nlohmann::json& row : JsonLines(Run({"list", "--json"}).strOut)) {
        if (row["path"] != "Temp/Repair_Mailbox")
            continue;
        // Without this flag, a list that lacks the row would pass with nothing checked.
        bFound = true;
        EXPECT_EQ(row["copy_of"], "Inbox");
        EXPECT_EQ(row["data_size"], nLeft);
    }
    EXPECT_TRUE(bFound);
    const std::string strTable = Run({"list", "--bytes"}).strOut;
    const std::vector<std::string> arrLast = Lines(strTable);
    // Keeps size() - 2 below from wrapping around on a shorter output. The row is expected just
    // above the table's last line.
    ASSERT_GE(arrLast.size(), 2u);
    const std::string& strRow = arrLast[arrLast.size() - 2];
    EXPECT_EQ(strRow.rfind("Temp/Repair_Mailbox ", 0), 0u) << strTable;
    // The blanks on both sides keep the number from matching inside a longer one, as 512 would in
    // 15120.
    EXPECT_NE(strRow.find(" " + std::to_string(nLeft) + " "), std::string::npos) << strRow;
    EXPECT_NE(strRow.find("second copy of Inbox, left by a finished compact or repair"), std::string::npos) << strRow;
}

} // namespace
