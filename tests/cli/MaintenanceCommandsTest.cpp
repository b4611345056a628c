// The maintenance commands as a user or a script meets them: the built
// program run on a small installation below a temporary folder.
#include "CommandRunner.h"
#include "ProcessPause.h"
#include "TempDir.h"
#include "TestServices.h"

#include "store/Mailbox.h"
#include "store/MailboxFormat.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <filesystem>
#include <sstream>
#include <thread>

namespace {

// Runs the built program on mailboxes created below a temporary folder and compares its exit
// status, its two output streams and the files left behind. The fixture holds the folder; a test
// typically calls AddMailbox and MarkDeleted to prepare mail, then Run, then Bodies or a byte
// comparison to see what became of it. Free helpers split the printed text into lines, cells or
// JSON values. Parameterized fixtures drive tables of cases through the same steps. Some tests
// keep a mailbox open themselves so that the program meets it in use.
class MaintenanceCommandsTest : public testing::Test {
protected:
    // The path is built with its final separator, so tests append relative mailbox names and
    // extensions to it directly, as in m_strWorkDir + "Mail/Sent" + ".qbx".
    MaintenanceCommandsTest() : m_strWorkDir(m_dir.Path("wd/"))
    {
        // Compact and repair build their copy in Temp and fail when it is missing, which one test
        // below brings about on purpose by removing it.
        m_dir.MakeDir("wd/Temp");
        m_dir.MakeDir("wd/UserFolders");
        m_dir.MakeDir("config");
    }

    // The helper library must not find a working directory of the machine's
    // user: its setting file is looked for in an empty folder.
    CommandResult Run(const std::vector<std::string>& arrArgs, std::map<std::string, std::string> mapEnv = {})
    {
        // emplace leaves an existing key alone, so a test that passes its own value for one of
        // these variables keeps it. Assigning with [] here would overwrite the
        // PELLOQUIN_ZVL_WORKDIR that the tests of the start-up helper pass.
        mapEnv.emplace("XDG_CONFIG_HOME", m_dir.Path("config"));
        // The run log is written below this folder as pelloquin/run.log, so it lands in the
        // temporary folder, where tests can read it.
        mapEnv.emplace("XDG_STATE_HOME", m_dir.Path("state"));
        mapEnv.emplace("PELLOQUIN_ZVL_WORKDIR", "");
        return RunCommand(PELLOQUIN_BINARY, arrArgs, mapEnv);
    }

    // A mailbox of nCount messages; bodies "<name> body <n>".
    void AddMailbox(const std::string& strRelative, int nCount, size_t nBodySize = 0)
    {
        // A name such as "Customers/Old/Cargo" needs its folders before the mailbox files can be
        // created in them.
        std::filesystem::create_directories(std::filesystem::path(m_strWorkDir + strRelative).parent_path());
        CMailbox mailbox(m_strWorkDir + strRelative, TestServices());
        // A failed assertion here ends this helper alone: the failure is recorded, but the calling
        // test goes on with its next statement.
        ASSERT_TRUE(mailbox.IsOpen());
        for (int n = 0; n < nCount; ++n) {
            std::string strBody = strRelative + " body " + std::to_string(n);
            // nBodySize is a minimum: shorter bodies are padded with dots and longer ones keep
            // their text. "Big body 0" has 10 characters, so a size of 4000 adds 3990 dots, and
            // the default of 0 adds none.
            strBody.resize(std::max(strBody.size(), nBodySize), '.');
            ASSERT_GE(mailbox.AddMessage("Subject: " + std::to_string(n), strBody, {}, 0), 0);
        }
        ASSERT_TRUE(mailbox.Flush());
    }

    // Sets the deleted flag of one index record by editing the .qoc file directly, without opening
    // the mailbox. Records are counted from 0 in file order, and nRecord must name an existing
    // one. The message's bytes stay in the data file, which is what lets a compaction reclaim them
    // and a repair bring the message back.
    void MarkDeleted(const std::string& strRelative, int nRecord)
    {
        const std::string strPath = m_strWorkDir + strRelative + ".qoc";
        std::string strIndex = ReadWholeFile(strPath);
        size_t nAt = 0;
        // The first search starts at the beginning of the file and each later one just past the
        // marker found before; searching from nAt itself would find the same marker again. For
        // nRecord 1 the loop runs twice and nAt ends at the second marker.
        for (int i = 0; i <= nRecord; ++i)
            nAt = strIndex.find(MailboxFormat::RecordMarker, i == 0 ? 0 : nAt + MailboxFormat::MarkerSize);
        // The flag lies a fixed distance from the start of the record's marker. at() throws when
        // that position is beyond the end of the string, where [] would write outside it.
        strIndex.at(nAt + MailboxFormat::IndexRecord::DeletedFlagOffset) = 1;
        WriteWholeFile(strPath, strIndex);
    }

    // Returns the message bodies in order. Records flagged as deleted are not counted: a mailbox
    // of two messages with record 0 marked gives one body, whether it has been compacted since or
    // not. To tell a rewritten file from an untouched one, compare the files' bytes instead.
    std::vector<std::string> Bodies(const std::string& strRelative)
    {
        CMailbox mailbox(m_strWorkDir + strRelative, TestServices(), MailboxAccess::Inspect);
        std::vector<std::string> arrBodies;
        for (int n = 0; n < mailbox.GetMessageCount(); ++n)
            arrBodies.push_back(mailbox.GetBody(n));
        return arrBodies;
    }

    // Declared before m_strWorkDir, whose initializer calls m_dir.Path. Members are initialized in
    // the order of their declaration, so swapping the two would use the folder object before it is
    // constructed.
    CTempDir m_dir;
    std::string m_strWorkDir;
};

// The result line, which a run prints last, below its line per mailbox and
// its summary.
std::string LastLine(const std::string& strOut)
{
    // A final newline is left out of the search but kept in the result, so expected texts end in
    // \n. For "a\nb\n", nEnd is 3, the search backwards from position 2 finds the newline at 1,
    // and "b\n" is returned. Text without an inner newline comes back whole.
    const size_t nEnd = strOut.size() > 0 && strOut.back() == '\n' ? strOut.size() - 1 : strOut.size();
    const size_t nStart = strOut.rfind('\n', nEnd == 0 ? 0 : nEnd - 1);
    return strOut.substr(nStart == std::string::npos || nEnd == 0 ? 0 : nStart + 1);
}

// The cells of each line of a table whose columns stand at least two spaces
// apart (cells themselves hold single spaces at most).
std::vector<std::vector<std::string>> Cells(const std::string& strOut)
{
    // An empty cell leaves no trace: a row whose last column is blank is one cell shorter, as
    // folder rows without a state are. Indentation and trailing spaces add no cells either.
    std::vector<std::vector<std::string>> arrRows;
    std::istringstream lines(strOut);
    for (std::string strLine; std::getline(lines, strLine);) {
        std::vector<std::string> arrCells;
        size_t nAt = strLine.find_first_not_of(' ');
        while (nAt != std::string::npos) {
            size_t nGap = strLine.find("  ", nAt);
            // Without a further gap the cell runs to the end of the line. "Inbox  1    0" gives
            // "Inbox", "1" and "0": the gap after 1 is found at its first two spaces, and the next
            // search skips the rest of it.
            arrCells.push_back(strLine.substr(nAt, nGap == std::string::npos ? std::string::npos : nGap - nAt));
            nAt = nGap == std::string::npos ? nGap : strLine.find_first_not_of(' ', nGap);
        }
        arrRows.push_back(arrCells);
    }
    return arrRows;
}

// Every number column ends at the same place on every line: the end of
// "RECLAIMABLE" in the heading.
void ExpectAligned(const std::string& strOut)
{
    std::istringstream lines(strOut);
    std::string strHeading;
    std::getline(lines, strHeading);
    const size_t nEnd = strHeading.find("RECLAIMABLE") + std::string("RECLAIMABLE").size();
    for (std::string strLine; std::getline(lines, strLine);) {
        ASSERT_GE(strLine.size(), nEnd) << strLine;
        // The number's last digit must sit under the heading's last letter, and the line must
        // either end there or go on with the two spaces that set off the state. A number printed
        // one place too far left leaves a space here, one too far right has a digit where the gap
        // should be.
        EXPECT_NE(strLine[nEnd - 1], ' ') << strLine;
        EXPECT_TRUE(strLine.size() == nEnd || strLine.compare(nEnd, 2, "  ") == 0) << strLine;
    }
}

// Parses each line on its own, as the program prints one JSON value per line. A line that is not
// JSON, a blank one included, makes parse throw, which fails the calling test, so plain text mixed
// into the output is noticed. Empty output gives an empty vector.
std::vector<nlohmann::json> JsonLines(const std::string& strOut)
{
    std::vector<nlohmann::json> arrLines;
    std::istringstream lines(strOut);
    for (std::string strLine; std::getline(lines, strLine);)
        arrLines.push_back(nlohmann::json::parse(strLine));
    return arrLines;
}

// Builds a small tree, takes the expected sizes from the files themselves and compares first the
// JSON rows, then the table. Temp/Hidden must not appear, which leaves five rows: the root, Inbox,
// the folder Mail and its two mailboxes.
TEST_F(MaintenanceCommandsTest, ListShowsTheTreeWithPathsSizesAndMarks)
{
    AddMailbox("Inbox", 1);
    const uint64_t nInboxIndex = std::filesystem::file_size(m_strWorkDir + "Inbox.qoc");
    // Taken before the file is grown: the data file's size less the 25 bytes of its signature is
    // what the one live message occupies.
    const uint64_t nInboxLive = std::filesystem::file_size(m_strWorkDir + "Inbox.qbx") - 25;
    // One byte more than 45 MiB (45 * 1048576 = 47185920). The growth adds zero bytes that no
    // message accounts for, which the listing counts as reclaimable; at this size Inbox gets its
    // mark for compaction.
    std::filesystem::resize_file(m_strWorkDir + "Inbox.qbx", 47185921);
    AddMailbox("Mail/Sent", 2);
    AddMailbox("Mail/Repair_Mailbox", 1);
    std::filesystem::resize_file(m_strWorkDir + "Mail/Repair_Mailbox.qbx", 47185921);
    AddMailbox("Temp/Hidden", 1);
    const uint64_t nSentSize = std::filesystem::file_size(m_strWorkDir + "Mail/Sent.qbx");
    const uint64_t nSentIndex = std::filesystem::file_size(m_strWorkDir + "Mail/Sent.qoc");
    const uint64_t nRepairIndex = std::filesystem::file_size(m_strWorkDir + "Mail/Repair_Mailbox.qoc");
    // This file has already been grown, so the end of its message is found as the last byte that
    // is not zero; what follows is the padding.
    const uint64_t nRepairLive =
        ReadWholeFile(m_strWorkDir + "Mail/Repair_Mailbox.qbx").find_last_not_of('\0') + 1 - 25;

    CommandResult result = Run({"list", "--workdir", m_strWorkDir, "--json"});

    ASSERT_EQ(result.nExitCode, 0) << result.strErr;
    std::vector<nlohmann::json> arrLines = JsonLines(result.strOut);
    ASSERT_EQ(arrLines.size(), 5u) << result.strOut;
    // The root sums everything; the rest follows sorted by path.
    const uint64_t nInboxReclaim = 47185921 - 25 - nInboxLive;
    // What lies beyond the signature and the live messages is reclaimable. With a live part of 100
    // bytes that is 47185921 - 25 - 100 = 47185796.
    const uint64_t nRepairReclaim = 47185921 - 25 - nRepairLive;
    // size counts data and index files together, data_size the data files alone. live is 4, from 1
    // in Inbox, 1 in Repair_Mailbox and 2 in Sent; the mailbox in Temp enters no sum.
    EXPECT_EQ(arrLines[0], nlohmann::json({{"schema", 1},
                                           {"kind", "root"},
                                           {"name", "Zarvell"},
                                           {"path", ""},
                                           {"depth", 0},
                                           {"size", 2 * 47185921 + nSentSize + nInboxIndex + nSentIndex + nRepairIndex},
                                           {"data_size", 2 * 47185921 + nSentSize},
                                           {"marked", false},
                                           {"processed", false},
                                           {"live", 4},
                                           {"deleted", 0},
                                           {"index_size", nInboxIndex + nSentIndex + nRepairIndex},
                                           {"reclaimable", nInboxReclaim + nRepairReclaim},
                                           {"waiting", false}}));
    EXPECT_EQ(arrLines[1], nlohmann::json({{"schema", 1},
                                           {"kind", "mailbox"},
                                           {"name", "Inbox"},
                                           {"path", "Inbox"},
                                           {"depth", 1},
                                           {"size", 47185921 + nInboxIndex},
                                           {"data_size", 47185921},
                                           {"marked", true},
                                           {"processed", true},
                                           {"live", 1},
                                           {"deleted", 0},
                                           {"index_size", nInboxIndex},
                                           {"reclaimable", nInboxReclaim},
                                           {"waiting", false}}));
    // A folder sums the mailboxes below it but is itself neither marked nor processed. The space
    // in Repair_Mailbox counts in the folder's reclaimable total although that mailbox is listed
    // as not processed.
    EXPECT_EQ(arrLines[2], nlohmann::json({{"schema", 1},
                                           {"kind", "folder"},
                                           {"name", "Mail"},
                                           {"path", "Mail"},
                                           {"depth", 1},
                                           {"size", 47185921 + nSentSize + nSentIndex + nRepairIndex},
                                           {"data_size", 47185921 + nSentSize},
                                           {"marked", false},
                                           {"processed", false},
                                           {"live", 3},
                                           {"deleted", 0},
                                           {"index_size", nSentIndex + nRepairIndex},
                                           {"reclaimable", nRepairReclaim},
                                           {"waiting", false}}));
    // As large as Inbox and yet not marked: the name is the one the program uses for its own
    // working copy in Temp, and a mailbox called so is kept out of the runs wherever it lies.
    EXPECT_EQ(arrLines[3]["path"], "Mail/Repair_Mailbox");
    EXPECT_EQ(arrLines[3]["processed"], false);
    EXPECT_EQ(arrLines[3]["marked"], false);
    EXPECT_EQ(arrLines[4], nlohmann::json({{"schema", 1},
                                           {"kind", "mailbox"},
                                           {"name", "Sent"},
                                           {"path", "Mail/Sent"},
                                           {"depth", 2},
                                           {"size", nSentSize + nSentIndex},
                                           {"data_size", nSentSize},
                                           {"marked", false},
                                           {"processed", true},
                                           {"live", 2},
                                           {"deleted", 0},
                                           {"index_size", nSentIndex},
                                           {"reclaimable", 0},
                                           {"waiting", false}}));

    // The marks depend on the operation asked about: for a backup the same Inbox, in row 1 after
    // the root, is not marked.
    CommandResult backup = Run({"list", "--workdir", m_strWorkDir, "--option", "backup", "--json"});
    EXPECT_EQ(JsonLines(backup.strOut).at(1)["marked"], false);

    CommandResult text = Run({"list", "--workdir", m_strWorkDir, "--bytes"});
    const auto n = [](uint64_t nValue) { return std::to_string(nValue); };
    // The table's SIZE is the data file alone, unlike size in the JSON. The rows for the folder
    // and the total have five cells because their state is blank.
    EXPECT_EQ(Cells(text.strOut),
              (std::vector<std::vector<std::string>>{
                  {"MAILBOX", "LIVE", "DELETED", "SIZE", "RECLAIMABLE", "STATE"},
                  {"Inbox", "1", "0", "47185921", n(nInboxReclaim), "marked for compaction"},
                  {"Mail/", "3", "0", n(47185921 + nSentSize), n(nRepairReclaim)},
                  {"Mail/Repair_Mailbox", "1", "0", "47185921", n(nRepairReclaim), "temporary, never processed"},
                  {"Mail/Sent", "2", "0", n(nSentSize), "0"},
                  {"total", "4", "0", n(2 * 47185921 + nSentSize), n(nInboxReclaim + nRepairReclaim)},
              }))
        << text.strOut;
    ExpectAligned(text.strOut);

    CommandResult human = Run({"list", "--workdir", m_strWorkDir});
    // Both figures round to 45.0 MiB: the size is one byte more than that, and what one short
    // message takes off the reclaimable part is too little to show.
    EXPECT_EQ(Cells(human.strOut).at(1),
              (std::vector<std::string>{"Inbox", "1", "0", "45.0 MiB", "45.0 MiB", "marked for compaction"}))
        << human.strOut;
}

// Rows come in the order of their paths, a folder's taken with its
// separator, however the names sort beside one another: a name may sort
// before or after a folder of the same beginning ('-' and '.' come before
// the separator, '0' and letters after it).
TEST_F(MaintenanceCommandsTest, ListRowsComeInTheOrderOfTheirPaths)
{
    // Created out of order and with B as both a mailbox and a folder, so the expected order cannot
    // simply be the order of creation.
    for (const char* pszName : {"a", "Ba/z", "B/Inner", "B.x", "B0/y", "B", "B/Deeper/Z", "A", "B-1"})
        AddMailbox(pszName, 1);

    CommandResult result = Run({"list", "--workdir", m_strWorkDir, "--json"});

    ASSERT_EQ(result.nExitCode, 0) << result.strErr;
    std::vector<std::string> arrPaths;
    for (const nlohmann::json& line : JsonLines(result.strOut)) {
        // A folder gets its separator added back, since the path in the JSON is printed without
        // it; otherwise the mailbox B and the folder B could not be told apart below.
        if (line["kind"] != "root")
            arrPaths.push_back(line["path"].get<std::string>() + (line["kind"] == "folder" ? "/" : ""));
    }
    // Plain byte order of the paths: '-' is 0x2D, '.' 0x2E, '/' 0x2F and '0' 0x30, so B-1 and B.x
    // come before the folder B/ and B0/ after it. Upper case letters have lower codes than lower
    // case ones, which puts a last.
    EXPECT_EQ(arrPaths, (std::vector<std::string>{"A", "B", "B-1", "B.x", "B/", "B/Deeper/", "B/Deeper/Z", "B/Inner",
                                                  "B0/", "B0/y", "Ba/", "Ba/z", "a"}));
}

// Three mailboxes have something to reclaim but two are named, and the result line must count just
// those two. Comparing the full texts of the bodies also shows that the messages kept have their
// content and order.
TEST_F(MaintenanceCommandsTest, CompactOfNamedMailboxesPrintsTheResultLine)
{
    AddMailbox("Inbox", 3);
    MarkDeleted("Inbox", 1);
    AddMailbox("Mail/Sent", 2);
    MarkDeleted("Mail/Sent", 0);
    AddMailbox("Other", 2);
    MarkDeleted("Other", 0);

    CommandResult result = Run({"compact", "--workdir", m_strWorkDir, "--no-backup", "Inbox", "Mail/Sent"});

    ASSERT_EQ(result.nExitCode, 0) << result.strErr;
    EXPECT_EQ(LastLine(result.strOut), "2 MailBoxes Compacted successfully\n");
    EXPECT_EQ(Bodies("Inbox"), (std::vector<std::string>{"Inbox body 0", "Inbox body 2"}));
    EXPECT_EQ(Bodies("Mail/Sent"), std::vector<std::string>{"Mail/Sent body 1"});
    EXPECT_EQ(Bodies("Other").size(), 1u);
}

// Neither names nor --all are given, and this small Inbox is not marked by discovery, so nothing
// is selected. That is not an error: the status is 0, standard output has just the heading, and
// the request to select goes to standard error.
TEST_F(MaintenanceCommandsTest, WithoutNamesTheRunTakesWhatDiscoverySelects)
{
    AddMailbox("Inbox", 2);
    MarkDeleted("Inbox", 0);

    CommandResult result = Run({"compact", "--workdir", m_strWorkDir});

    EXPECT_EQ(result.nExitCode, 0) << result.strErr;
    EXPECT_EQ(result.strOut, "Select Mailboxes to Compact\n");
    EXPECT_NE(result.strErr.find("Please select a Mailbox \n"), std::string::npos) << result.strErr;
    EXPECT_EQ(Bodies("Inbox").size(), 1u);
}

// The two commands treat a flagged message differently from a compaction: repair brings it back,
// because its bytes are still in the data file, so Inbox has three bodies again.
TEST_F(MaintenanceCommandsTest, RepairAndCleanOfEveryMailbox)
{
    AddMailbox("Inbox", 3);
    MarkDeleted("Inbox", 1);
    AddMailbox("Mail/Sent", 1);

    CommandResult repair = Run({"repair", "--workdir", m_strWorkDir, "--no-backup", "--all"});
    ASSERT_EQ(repair.nExitCode, 0) << repair.strErr;
    EXPECT_EQ(LastLine(repair.strOut), "2 MailBoxes Repaired successfully\n");
    EXPECT_EQ(Bodies("Inbox"), (std::vector<std::string>{"Inbox body 0", "Inbox body 1", "Inbox body 2"}));

    // Clean empties the data file down to 0 bytes, so it copies the mailbox first, without being
    // asked, into a fixed folder below UserFolders.
    CommandResult clean = Run({"clean", "--workdir", m_strWorkDir, "Inbox"});
    ASSERT_EQ(clean.nExitCode, 0) << clean.strErr;
    EXPECT_EQ(LastLine(clean.strOut), "1 MailBox Cleaned and taken Backup successfully\n");
    EXPECT_EQ(std::filesystem::file_size(m_strWorkDir + "Inbox.qbx"), 0u);
    EXPECT_TRUE(std::filesystem::exists(m_strWorkDir + "UserFolders/Template_Mailbox_Backup/Inbox.qbx"));
}

TEST_F(MaintenanceCommandsTest, BackupQuestionIsAnsweredByTheFlagsOrWithNo)
{
    AddMailbox("Inbox", 1);
    AddMailbox("Sent", 1);
    m_dir.MakeDir("backups");

    // Neither --backup-to nor --no-backup is given, and nobody is there to say where the copies
    // should go. The run ends with 1 after its heading, and standard error names the flag that
    // answers the question.
    CommandResult unanswered = Run({"backup", "--workdir", m_strWorkDir, "--all"});
    EXPECT_EQ(unanswered.nExitCode, 1);
    EXPECT_EQ(unanswered.strOut, "Select Mailboxes to Backup\n");
    EXPECT_NE(unanswered.strErr.find("--backup-to"), std::string::npos) << unanswered.strErr;
    EXPECT_TRUE(std::filesystem::is_empty(m_dir.Path("backups")));

    CommandResult answered = Run({"backup", "--workdir", m_strWorkDir, "--all", "--backup-to", m_dir.Path("backups")});
    EXPECT_EQ(answered.nExitCode, 0) << answered.strErr;
    EXPECT_EQ(LastLine(answered.strOut), "2 MailBoxes taken Backup successfully\n");
    EXPECT_EQ(m_dir.ReadFile("backups/Inbox.qbx"), ReadWholeFile(m_strWorkDir + "Inbox.qbx"));

    // Compact with a backup folder copies before it rewrites.
    const std::string strBefore = ReadWholeFile(m_strWorkDir + "Sent.qoc");
    CommandResult compact = Run({"compact", "--workdir", m_strWorkDir, "Sent", "--backup-to", m_dir.Path("backups")});
    EXPECT_EQ(LastLine(compact.strOut), "1 MailBox Compacted successfully\n");
    EXPECT_EQ(m_dir.ReadFile("backups/Sent.qoc"), strBefore);
}

TEST_F(MaintenanceCommandsTest, MailboxThatFailsMakesTheRunFail)
{
    AddMailbox("Inbox", 2);
    // Opened in this process and kept open to the end of the test, so the program finds the
    // mailbox in use when it tries to compact it.
    CMailbox holder(m_strWorkDir + "Inbox", TestServices());
    ASSERT_TRUE(holder.IsOpen());

    CommandResult result = Run({"compact", "--workdir", m_strWorkDir, "--no-backup", "Inbox"});

    // Status 1 because no mailbox was done. A run that did at least one and missed another ends
    // with 3 instead.
    EXPECT_EQ(result.nExitCode, 1);
    EXPECT_EQ(LastLine(result.strOut), "1 mailbox not done: Inbox\n");
    EXPECT_NE(result.strOut.find("Inbox: failed: it is in use by another program\n"), std::string::npos)
        << result.strOut;
    // Told once, in the report's words: not again in the store's box, nor on
    // standard error.
    EXPECT_EQ(result.strErr, "");
}

TEST_F(MaintenanceCommandsTest, WorkingDirectoryComesFromTheStartUpHelper)
{
    AddMailbox("Inbox", 1);

    // No --workdir here: the folder comes from the environment variable, which Run leaves as
    // passed. Two lines are expected, the root and Inbox.
    CommandResult found = Run({"list", "--json"}, {{"PELLOQUIN_ZVL_WORKDIR", m_strWorkDir}});
    EXPECT_EQ(found.nExitCode, 0) << found.strErr;
    EXPECT_EQ(JsonLines(found.strOut).size(), 2u);

    CommandResult none = Run({"compact", "--all"});
    // With neither the option nor a value passed for the variable the run ends as bad usage,
    // before it prints anything on standard output, and points to the option that would help.
    EXPECT_EQ(none.nExitCode, 2);
    EXPECT_EQ(none.strOut, "");
    EXPECT_NE(none.strErr.find("--workdir"), std::string::npos) << none.strErr;
}

// Each way of not finding the installation is told with what was looked at
// and where the name came from.
TEST_F(MaintenanceCommandsTest, AnInstallationNotFoundIsNamedWithWhereItsNameCameFrom)
{
    AddMailbox("Inbox", 1);
    // One way of naming an installation, by the start-up helper's value or by --workdir, with the
    // text that standard error must contain.
    struct Case {
        std::vector<std::string> arrArgs;
        std::string strHelperDir;
        std::string strExpected;
    };
    // A relative name from the settings is refused for being relative and quoted with a separator
    // added, Zarvell/Data as Zarvell/Data/. A name given with --workdir is quoted as typed and
    // without mention of the settings. The last case passes a data file, which exists but is no
    // folder.
    const Case arrCases[] = {
        {{"list"}, "Zarvell/Data", "Zarvell's settings name a relative working directory, Zarvell/Data/"},
        {{"list"},
         m_dir.Path("gone/"),
         "the working directory " + m_dir.Path("gone/") + " that Zarvell's settings name does not exist"},
        {{"list", "--workdir", m_dir.Path("gone")},
         "",
         "the working directory " + m_dir.Path("gone") + " does not exist"},
        {{"list", "--workdir", m_strWorkDir + "Inbox.qbx"},
         "",
         "the working directory " + m_strWorkDir + "Inbox.qbx is not a folder"},
    };
    for (const Case& c : arrCases) {
        CommandResult result = Run(c.arrArgs, {{"PELLOQUIN_ZVL_WORKDIR", c.strHelperDir}});
        EXPECT_EQ(result.nExitCode, 2) << c.strExpected;
        EXPECT_NE(result.strErr.find(c.strExpected), std::string::npos) << result.strErr;
        EXPECT_EQ(result.strOut, "");
    }
}

TEST_F(MaintenanceCommandsTest, AMissingTemporaryFolderIsNamedAndTheDryRunForeseesIt)
{
    AddMailbox("Inbox", 2);
    MarkDeleted("Inbox", 0);
    const std::string strBefore = ReadWholeFile(m_strWorkDir + "Inbox.qbx");
    std::filesystem::remove_all(m_strWorkDir + "Temp");
    const std::string strReason = "the folder " + m_strWorkDir + "Temp/ does not exist";

    for (const char* pszCommand : {"compact", "repair"}) {
        // For compact and repair, -n is the dry run; for log the same letter sets the number of
        // lines. The dry run tells the coming failure on standard error, while the real run gives
        // it in its report on standard output.
        CommandResult dry = Run({pszCommand, "--workdir", m_strWorkDir, "--no-backup", "-n", "Inbox"});
        EXPECT_EQ(dry.nExitCode, 1) << pszCommand;
        EXPECT_NE(dry.strErr.find("the run would fail: " + strReason), std::string::npos) << dry.strErr;

        CommandResult real = Run({pszCommand, "--workdir", m_strWorkDir, "--no-backup", "Inbox"});
        EXPECT_EQ(real.nExitCode, 1) << pszCommand;
        EXPECT_NE(real.strOut.find(strReason), std::string::npos) << real.strOut;
        // Checked after each command, so each of them is shown to leave the data file alone when
        // it cannot build its copy.
        EXPECT_EQ(ReadWholeFile(m_strWorkDir + "Inbox.qbx"), strBefore);
    }
}

// The index addresses a data file with 32-bit offsets. A repair whose rebuilt
// file could pass that is refused before any work (the data file here is
// sparse: its size is all that is looked at), and so is a message appended
// beyond it.
TEST_F(MaintenanceCommandsTest, WorkThatWouldPassTheFormatsSizeLimitIsRefusedWithItsFigures)
{
    AddMailbox("Big", 2);
    const std::string strData = m_strWorkDir + "Big.qbx";
    // 2300 MiB in bytes (2300 * 1048576). The repair reckons with up to twice the present size, so
    // its message must name 4600 MiB, which is more than the 4096 MiB that 32-bit offsets can
    // reach.
    std::filesystem::resize_file(strData, 2300ull << 20);
    const std::string strIndexBefore = ReadWholeFile(m_strWorkDir + "Big.qoc");
    const std::string strLimit = "more than the 4096 MiB a mailbox can hold";

    CommandResult dry = Run({"repair", "--workdir", m_strWorkDir, "--no-backup", "-n", "Big"});
    EXPECT_EQ(dry.nExitCode, 1);
    EXPECT_NE(dry.strErr.find("the run would fail: Big: its rebuilt data file could reach 4600 MiB, " + strLimit),
              std::string::npos)
        << dry.strErr;

    CommandResult real = Run({"repair", "--workdir", m_strWorkDir, "--no-backup", "Big"});
    EXPECT_EQ(real.nExitCode, 1);
    EXPECT_NE(real.strOut.find(strLimit), std::string::npos) << real.strOut;
    EXPECT_EQ(std::filesystem::file_size(strData), 2300ull << 20);
    EXPECT_EQ(ReadWholeFile(m_strWorkDir + "Big.qoc"), strIndexBefore);
    // No working copy may be left either, since the refusal comes before the rebuilding starts.
    EXPECT_FALSE(std::filesystem::exists(m_strWorkDir + "Temp/Repair_Mailbox.qbx"));

    // Leaves 16 bytes free. The body alone, "It does not fit.", has 16 characters, and the
    // header's 23 bytes come on top, so the message must end beyond the limit.
    const uint64_t nNearLimit = MailboxFormat::MaxDataFileSize - 16;
    std::filesystem::resize_file(strData, nNearLimit);
    m_dir.WriteFile("header", "Subject: one too many\r\n");
    m_dir.WriteFile("body", "It does not fit.");
    CommandResult add =
        Run({"add", m_strWorkDir + "Big", "--header", m_dir.Path("header"), "--body", m_dir.Path("body")});
    EXPECT_EQ(add.nExitCode, 1);
    EXPECT_NE(add.strErr.find("it would end beyond the 4096 MiB a mailbox can hold"), std::string::npos) << add.strErr;
    // The unchanged size shows that no part of the message was appended before the refusal.
    EXPECT_EQ(std::filesystem::file_size(strData), nNearLimit);
}

// A file name may hold a line break. Such a mailbox is compacted and
// repaired like any other, and every line that names it stays one line.
TEST_F(MaintenanceCommandsTest, AMailboxWithALineBreakInItsNameIsHandledAndPrintedEscaped)
{
    const std::string strName = "Two\nLines";
    AddMailbox(strName, 3);
    MarkDeleted(strName, 1);

    // The argument is the escaped form the program prints, a backslash, an x and two hex digits,
    // and not the raw name: what a user copies from the output has to find the mailbox again.
    CommandResult compact = Run({"compact", "--workdir", m_strWorkDir, "--no-backup", "Two\\x0ALines"});
    EXPECT_EQ(compact.nExitCode, 0) << compact.strOut << compact.strErr;
    EXPECT_NE(compact.strOut.find("Two\\x0ALines"), std::string::npos) << compact.strOut;
    EXPECT_EQ(Bodies(strName), (std::vector<std::string>{strName + " body 0", strName + " body 2"}));

    CommandResult repair = Run({"repair", "--workdir", m_strWorkDir, "--no-backup", "Two\\x0ALines"});
    EXPECT_EQ(repair.nExitCode, 0) << repair.strOut << repair.strErr;
    // Two and not three: the compaction before has already dropped the flagged message from the
    // data file, so the repair has nothing to bring back.
    EXPECT_EQ(Bodies(strName).size(), 2u);

    CommandResult list = Run({"list", "--workdir", m_strWorkDir});
    EXPECT_EQ(list.nExitCode, 0);
    EXPECT_NE(list.strOut.find("Two\\x0ALines"), std::string::npos) << list.strOut;
    // A raw line break would split the row in two, and a script reading line by line would see a
    // mailbox that does not exist.
    EXPECT_EQ(list.strOut.find("Two\nLines"), std::string::npos) << list.strOut;
}

// Removes the folder strName in nParent with everything below it, by
// handles: a tree deeper than the system's path limit cannot be removed by
// full paths.
void RemoveTreeAt(int nParent, const std::string& strName)
{
    // Opened relative to the parent's handle, so the path limit applies to this one name and not
    // to the whole path down to it. A folder that cannot be opened is passed over silently.
    const int nFolder = ::openat(nParent, strName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (nFolder < 0)
        return;
    // On success the stream owns nFolder and closedir closes it, so close is called just when
    // fdopendir has failed. nFolder must stay open until the loop over the entries is done, as it
    // is the parent handle for the removals.
    DIR* pDir = ::fdopendir(nFolder);
    std::vector<std::pair<std::string, bool>> arrEntries;
    while (const dirent* pEntry = pDir ? ::readdir(pDir) : nullptr) {
        const std::string strEntry = pEntry->d_name;
        // The entries "." and ".." are left out: following ".." would climb back up and remove
        // what lies beside this folder.
        if (strEntry != "." && strEntry != "..")
            arrEntries.emplace_back(strEntry, pEntry->d_type == DT_DIR);
    }
    // Names are collected first and removed afterwards, because it is unspecified whether readdir
    // still returns an entry that is removed during the reading. The recursive call empties a
    // folder and then removes it, since AT_REMOVEDIR takes empty folders only.
    for (const auto& [strEntry, bFolder] : arrEntries) {
        if (bFolder)
            RemoveTreeAt(nFolder, strEntry);
        else
            ::unlinkat(nFolder, strEntry.c_str(), 0);
    }
    if (pDir)
        ::closedir(pDir);
    else
        ::close(nFolder);
    ::unlinkat(nParent, strName.c_str(), AT_REMOVEDIR);
}

// A folder the program cannot list may hold mail. Even as root one exists:
// a folder whose full path is longer than the system takes. list shows it,
// and a run over every mailbox names it and does not end as a success.
TEST_F(MaintenanceCommandsTest, AFolderThatCannotBeReadIsShownAndNamedByRunsOverEveryMailbox)
{
    AddMailbox("Inbox", 2);
    MarkDeleted("Inbox", 0);
    const std::string strLevel(250, 'd');
    int nFolder = ::open(m_strWorkDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(nFolder, 0);
    size_t nPathLength = m_strWorkDir.size();
    // Each level adds 251 to the length, 250 letters and a separator. With a PATH_MAX of 4096 and
    // a working directory of 30 characters, 16 levels give 4046 and the 17th brings 4297, which
    // ends the loop.
    while (nPathLength <= PATH_MAX) {
        ASSERT_EQ(::mkdirat(nFolder, strLevel.c_str(), 0755), 0);
        // The next level is opened through the present one before that handle is closed. Going
        // down by handles needs no full path, which the system would refuse at the bottom.
        const int nNext = ::openat(nFolder, strLevel.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(nFolder);
        ASSERT_GE(nNext, 0);
        nFolder = nNext;
        nPathLength += strLevel.size() + 1;
    }
    // A mailbox index at the very bottom, so the folder that cannot be read really does hold
    // something a run would miss.
    const int nMail = ::openat(nFolder, "Deep.qoc", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(nMail, 0);
    ::close(nMail);
    ::close(nFolder);

    CommandResult list = Run({"list", "--workdir", m_strWorkDir});
    EXPECT_EQ(list.nExitCode, 0);
    EXPECT_NE(list.strOut.find("unreadable: "), std::string::npos) << list.strOut;
    EXPECT_NE(list.strOut.find("File name too long"), std::string::npos) << list.strOut;

    CommandResult dry = Run({"compact", "--workdir", m_strWorkDir, "--no-backup", "-n", "--all"});
    EXPECT_EQ(dry.nExitCode, 1);
    EXPECT_NE(dry.strErr.find("/: not looked in: "), std::string::npos) << dry.strErr;

    CommandResult run = Run({"compact", "--workdir", m_strWorkDir, "--no-backup", "--all"});
    // Inbox is compacted, but 3 says that part of the installation was not covered; a status of 0
    // would hide the folder that was not looked in from a script.
    EXPECT_EQ(run.nExitCode, 3) << run.strErr;
    EXPECT_NE(run.strErr.find("/: not looked in: "), std::string::npos) << run.strErr;
    EXPECT_EQ(Bodies("Inbox"), (std::vector<std::string>{"Inbox body 1"}));
    // The start is an ordinary path, still short enough, which AT_FDCWD lets openat resolve as
    // open would. From there down the removal goes handle by handle.
    RemoveTreeAt(AT_FDCWD, m_strWorkDir + strLevel);
}

// One command line that must be refused as bad usage. The name becomes part of the test's name.
struct UsageCase {
    const char* pszName;
    std::vector<std::string> arrArgs; // "WD" stands for the working directory
};

// GoogleTest finds this overload when it prints a parameter; without it a failing case would show
// the struct as raw bytes.
void PrintTo(const UsageCase& c, std::ostream* os)
{
    *os << c.pszName;
}

// The base already derives from testing::Test, so just the parameter interface is added here;
// testing::TestWithParam would bring in a second testing::Test.
class MaintenanceUsageTest : public MaintenanceCommandsTest, public testing::WithParamInterface<UsageCase> {};

// The mailbox has something to reclaim, so a compaction that went ahead despite the bad usage
// would change the data file and be noticed.
TEST_P(MaintenanceUsageTest, BadUsageChangesNothingAndExitsWithTwo)
{
    AddMailbox("Inbox", 2);
    MarkDeleted("Inbox", 0);
    const std::string strBefore = ReadWholeFile(m_strWorkDir + "Inbox.qbx");
    std::vector<std::string> arrArgs = GetParam().arrArgs;
    for (std::string& strArg : arrArgs) {
        // The working directory exists only once the fixture has been constructed, whereas the
        // cases are built before that; hence a placeholder that is replaced here.
        if (strArg == "WD")
            strArg = m_strWorkDir;
    }

    CommandResult result = Run(arrArgs);

    EXPECT_EQ(result.nExitCode, 2) << result.strErr;
    EXPECT_NE(result.strErr, "");
    EXPECT_EQ(ReadWholeFile(m_strWorkDir + "Inbox.qbx"), strBefore);
}

// Some lines are wrong only as a whole: Inbox exists but Outbox does not, and --no-backup together
// with --backup-to gives two answers to one question. A mailbox is named without its file
// extension, so Inbox.qbx is refused. The lambda makes the test names from pszName, which must
// therefore be unique and hold nothing but letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, MaintenanceUsageTest,
    testing::Values(
        UsageCase{"UnknownMailbox", {"compact", "--workdir", "WD", "--no-backup", "Inbox", "Outbox"}},
        UsageCase{"MailboxWithExtension", {"compact", "--workdir", "WD", "--no-backup", "Inbox.qbx"}},
        // Read as an unsigned size, it would leave out every mailbox.
        UsageCase{"NegativeMinReclaim", {"compact", "--workdir", "WD", "--no-backup", "--min-reclaim", "-5", "--all"}},
        UsageCase{"NoBackupForABackup", {"backup", "--workdir", "WD", "--no-backup", "--all"}},
        UsageCase{"NoLines", {"log", "-n", "0"}},
        UsageCase{"BothBackupAnswers", {"compact", "--workdir", "WD", "--no-backup", "--backup-to", "WD", "--all"}},
        UsageCase{"AllAndNames", {"repair", "--workdir", "WD", "--no-backup", "--all", "Inbox"}},
        UsageCase{"MissingBackupFolder", {"backup", "--workdir", "WD", "--backup-to", "/nonexistent/x", "--all"}},
        UsageCase{"WorkdirNotAFolder", {"compact", "--workdir", "/nonexistent/wd", "--all"}},
        UsageCase{"UnknownOption", {"list", "--workdir", "WD", "--option", "migrate"}}),
    [](const testing::TestParamInfo<UsageCase>& info) { return info.param.pszName; });

// The expected status is 128 plus the signal's number, the way shells report it: SIGINT is 2 and
// gives 130, SIGTERM is 15 and gives 143, SIGHUP is 1 and gives 129.
struct SignalCase {
    const char* pszName;
    int nSignal;
    int nExitCode;
};

void PrintTo(const SignalCase& c, std::ostream* os)
{
    *os << c.pszName;
}

class InterruptTest : public MaintenanceCommandsTest, public testing::WithParamInterface<SignalCase> {};

// Ctrl-C, SIGTERM or SIGHUP while a compaction copies messages: the run stops
// at its next check, removes its half-written copy, says so, logs the run,
// and the mailbox keeps every message.
TEST_P(InterruptTest, AbortsTheRunAndKeepsTheMailbox)
{
    // 6000 messages with bodies of 1000 characters make the copying last long enough to be caught
    // in its first half.
    AddMailbox("Inbox", 6000, 1000);
    MarkDeleted("Inbox", 0);
    {
        // Opening a mailbox can rewrite the counts in its header. Opening and closing it once here
        // gets that over with, so the bytes read next are the ones the aborted run has to leave
        // behind.
        CMailbox settle(m_strWorkDir + "Inbox", TestServices());
    }
    const std::string strData = ReadWholeFile(m_strWorkDir + "Inbox.qbx");
    const std::string strIndex = ReadWholeFile(m_strWorkDir + "Inbox.qoc");
    const std::string strOut = m_dir.Path("out");

    // The process is started by hand and not through Run, because Run returns once the program has
    // ended, and the signal has to be sent to its pid while it is still working.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child writes standard output to a file that is read after its end, discards standard
    // error and reads from /dev/null. It sets its own environment, as Run has no part in it. If
    // execl fails, _exit ends the child at once with 127, without running the destructors of the
    // parent's objects a second time.
    if (pid == 0) {
        int nOut = ::open(strOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int nNull = ::open("/dev/null", O_RDWR);
        ::dup2(nNull, 0);
        ::dup2(nOut, 1);
        ::dup2(nNull, 2);
        ::setenv("PELLOQUIN_ZVL_WORKDIR", "", 1);
        ::setenv("XDG_STATE_HOME", m_dir.Path("state").c_str(), 1);
        ::execl(PELLOQUIN_BINARY, PELLOQUIN_BINARY, "compact", "--workdir", m_strWorkDir.c_str(), "--no-backup",
                "Inbox", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Held still in the first half of its copy (the temporary index grows a
    // record per message copied), so the signal meets it there.
    const std::string strTempIndex = m_strWorkDir + "Temp/Repair_Mailbox.qoc";
    // The index grows with the number of messages, so half the size of the full index stands for
    // about half of the copy.
    const uint64_t nHalfIndex = strIndex.size() / 2;
    CProcessPause pause(pid);
    int nExit = -1;
    // The condition holds once the temporary index exists and is still below half size. Until it
    // is created, file_size reports an error through ec and the condition stays false. An outcome
    // other than Stopped fails the test here, since a signal sent after the copy would show
    // nothing about an interrupted one.
    ASSERT_EQ(pause.StopWhen(
                  [&] {
                      std::error_code ec;
                      const uint64_t nSize = std::filesystem::file_size(strTempIndex, ec);
                      return !ec && nSize < nHalfIndex;
                  },
                  std::chrono::seconds(60), &nExit),
              CProcessPause::Outcome::Stopped)
        << "the run ended (" << nExit << ") before it could be interrupted in its copy";
    ::kill(pid, GetParam().nSignal);
    // The signal is sent while the run is held, and it is let go only afterwards; the other way
    // round, the copy could be finished before the signal came. waitpid also needs the run going
    // again, or it would wait without end.
    pause.Resume();
    int nStatus = 0;
    ASSERT_EQ(::waitpid(pid, &nStatus, 0), pid);

    // The program has to handle the signal and exit by itself. One that was simply killed by it
    // could neither remove its half-written copy nor write the log entry checked below.
    ASSERT_TRUE(WIFEXITED(nStatus)) << "ended by the signal itself";
    EXPECT_EQ(WEXITSTATUS(nStatus), GetParam().nExitCode);
    EXPECT_EQ(LastLine(ReadWholeFile(strOut)), "1 mailbox not done: Inbox\n");
    EXPECT_NE(ReadWholeFile(strOut).find("Compact Operation Aborted\n"), std::string::npos);
    EXPECT_EQ(ReadWholeFile(m_strWorkDir + "Inbox.qbx"), strData);
    EXPECT_EQ(ReadWholeFile(m_strWorkDir + "Inbox.qoc"), strIndex);
    EXPECT_FALSE(std::filesystem::exists(m_strWorkDir + "Temp/Repair_Mailbox.qbx"));
    EXPECT_FALSE(std::filesystem::exists(strTempIndex));
    EXPECT_NE(ReadWholeFile(m_dir.Path("state/pelloquin/run.log")).find("Compact Operation Aborted"),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptTest,
                         testing::Values(SignalCase{"CtrlC", SIGINT, 130}, SignalCase{"Terminate", SIGTERM, 143},
                                         SignalCase{"HangUp", SIGHUP, 129}),
                         [](const testing::TestParamInfo<SignalCase>& info) { return info.param.pszName; });

TEST_F(MaintenanceCommandsTest, AMailboxWaitingInItsCopyIsPutBackBeforeNamesAreLookedUp)
{
    // A run killed halfway through replacing Inbox: its data file is already
    // the rebuilt one, its index is gone, and the note names it.
    AddMailbox("Inbox", 3);
    MarkDeleted("Inbox", 0);
    // A finished compaction leaves its complete copy in Temp. The steps below use that to produce
    // the state of an interrupted one: they write the note and take away the mailbox's index.
    ASSERT_EQ(Run({"compact", "--workdir", m_strWorkDir, "--no-backup", "Inbox"}).nExitCode, 0);
    const std::string strTemp = m_strWorkDir + "Temp/Repair_Mailbox";
    const std::string strNote = strTemp + ".restore";
    WriteWholeFile(strNote, m_strWorkDir + "Inbox\n.qbx 1 1:1\n.qoc 1 1:1\n");
    std::filesystem::remove(m_strWorkDir + "Inbox.qoc");

    // Listing reports the waiting mailbox without putting it back. Its row has to be there
    // although its index file is missing, and the state tells which copy it will come from.
    CommandResult list = Run({"list", "--workdir", m_strWorkDir});
    EXPECT_NE(list.strOut.find("\nInbox "), std::string::npos) << list.strOut;
    EXPECT_NE(list.strOut.find("  waiting to be restored from " + strTemp + ".qbx"), std::string::npos) << list.strOut;

    // The mailbox has to be put back before the name Inbox is looked up, since half of its files
    // are missing until then. The restore is told on standard error, so the result line on
    // standard output stays that of an ordinary run.
    CommandResult compact = Run({"compact", "--workdir", m_strWorkDir, "--no-backup", "Inbox"});
    EXPECT_EQ(compact.nExitCode, 0) << compact.strErr;
    EXPECT_EQ(LastLine(compact.strOut), "1 MailBox Compacted successfully\n");
    EXPECT_NE(compact.strErr.find("Inbox: put back from its complete copy"), std::string::npos) << compact.strErr;
    EXPECT_EQ(Bodies("Inbox"), (std::vector<std::string>{"Inbox body 1", "Inbox body 2"}));
    // With the note still there, the mailbox would go on being taken for one that waits in its
    // copy.
    EXPECT_FALSE(std::filesystem::exists(strNote));
}

TEST_F(MaintenanceCommandsTest, AddPutsAWaitingMailboxBackFirstOrRefuses)
{
    // As above: Inbox waits in its copy, its index is gone.
    AddMailbox("Inbox", 3);
    MarkDeleted("Inbox", 0);
    ASSERT_EQ(Run({"compact", "--workdir", m_strWorkDir, "--no-backup", "Inbox"}).nExitCode, 0);
    const std::string strTemp = m_strWorkDir + "Temp/Repair_Mailbox";
    const std::string strNote = strTemp + ".restore";
    m_dir.WriteFile("header", "Subject: new\r\n");
    m_dir.WriteFile("body", "Inbox body new");
    const std::vector<std::string> arrAdd = {"add",      "--workdir",          m_strWorkDir, "Inbox",
                                             "--header", m_dir.Path("header"), "--body",     m_dir.Path("body")};

    // The copy is gone: nothing can be put back, so nothing is added.
    WriteWholeFile(strNote, m_strWorkDir + "Inbox\n.qbx 1 1:1\n.qoc 1 1:1\n");
    std::filesystem::remove(m_strWorkDir + "Inbox.qoc");
    const std::string strTempIndex = ReadWholeFile(strTemp + ".qoc");
    // Moving the copy's index aside makes the copy incomplete while the note still names Inbox, so
    // the mailbox cannot be restored. The file is kept to be moved back for the second half of the
    // test.
    std::filesystem::rename(strTemp + ".qoc", m_dir.Path("kept.qoc"));
    const std::string strData = ReadWholeFile(m_strWorkDir + "Inbox.qbx");
    CommandResult refused = Run(arrAdd);
    EXPECT_EQ(refused.nExitCode, 1);
    EXPECT_EQ(refused.strOut, "");
    EXPECT_NE(refused.strErr.find("the message could not be added to " + m_strWorkDir + "Inbox: MailBox " +
                                  m_strWorkDir + "Inbox is waiting to be restored"),
              std::string::npos)
        << refused.strErr;
    // The refusal must neither touch the data file nor create a new index: one that held just the
    // added message would leave the earlier ones unaccounted for.
    EXPECT_EQ(ReadWholeFile(m_strWorkDir + "Inbox.qbx"), strData);
    EXPECT_FALSE(std::filesystem::exists(m_strWorkDir + "Inbox.qoc"));

    // With its copy whole again the mailbox is put back, then added to.
    std::filesystem::rename(m_dir.Path("kept.qoc"), strTemp + ".qoc");
    CommandResult added = Run(arrAdd);
    EXPECT_EQ(added.nExitCode, 0) << added.strErr;
    // add prints the number of the new message, counted from 0. Two messages were put back, so the
    // third one is number 2.
    EXPECT_EQ(added.strOut, "2\n");
    EXPECT_EQ(Bodies("Inbox"), (std::vector<std::string>{"Inbox body 1", "Inbox body 2", "Inbox body new"}));
    EXPECT_FALSE(std::filesystem::exists(strNote));
    // The copy is still there with the same bytes: the restore copied from it, and the new message
    // went into Inbox itself.
    EXPECT_EQ(ReadWholeFile(strTemp + ".qoc"), strTempIndex);
}

TEST_F(MaintenanceCommandsTest, EveryMailboxNotDoneIsNamedWithItsReason)
{
    for (const char* pszName : {"Inbox", "Broken", "Held"}) {
        AddMailbox(pszName, 2);
        MarkDeleted(pszName, 0);
    }
    // An index that accounts for only part of the data file.
    const std::string strBroken = m_strWorkDir + "Broken.qbx";
    // The appended bytes belong to no record, so index and data file no longer agree. A compaction
    // copies what the index names and would drop them, which is why it fails here and asks for a
    // repair.
    WriteWholeFile(strBroken, ReadWholeFile(strBroken) + "stray bytes no record names");
    CMailbox held(m_strWorkDir + "Held", TestServices());
    ASSERT_TRUE(held.IsOpen());

    CommandResult result = Run({"compact", "--workdir", m_strWorkDir, "--no-backup", "--all"});

    // Inbox is done and two others are not, hence 3. The reasons stand in the mailbox lines on
    // standard output, so standard error has to stay empty.
    EXPECT_EQ(result.nExitCode, 3);
    EXPECT_EQ(LastLine(result.strOut), "2 mailboxes not done: Broken, Held\n");
    EXPECT_NE(result.strOut.find("Broken: failed: it needs a repair"), std::string::npos) << result.strOut;
    EXPECT_NE(result.strOut.find("Held: failed: it is in use by another program"), std::string::npos) << result.strOut;
    EXPECT_EQ(result.strErr, "");
    // Without the mailbox lines, standard error names each one instead, once.
    CommandResult quiet = Run({"compact", "--workdir", m_strWorkDir, "--no-backup", "-q", "Broken", "Held"});
    EXPECT_EQ(quiet.nExitCode, 1);
    EXPECT_NE(quiet.strErr.find("pelloquin: Broken: not done: it needs a repair"), std::string::npos) << quiet.strErr;
    EXPECT_NE(quiet.strErr.find("pelloquin: Held: not done: it is in use by another program\n"), std::string::npos)
        << quiet.strErr;
    // One line for each of the two mailboxes and nothing more. The status is 1 this time, because
    // neither of the two named was done.
    EXPECT_EQ(std::count(quiet.strErr.begin(), quiet.strErr.end(), '\n'), 2) << quiet.strErr;
    EXPECT_EQ(Bodies("Broken").size(), 1u);
}

TEST_F(MaintenanceCommandsTest, ASecondRunOnTheSameInstallationIsRefused)
{
    AddMailbox("Inbox", 2);
    MarkDeleted("Inbox", 0);
    const std::string strIndex = ReadWholeFile(m_strWorkDir + "Inbox.qoc");
    const int nLock = ::open((m_strWorkDir + ".pelloquin.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(nLock, 0);
    // flock ties the lock to this opening of the file, so the program finds it held when it opens
    // the file itself. O_CLOEXEC keeps started programs from inheriting the handle, and LOCK_NB
    // makes the call fail at once instead of waiting.
    ASSERT_EQ(::flock(nLock, LOCK_EX | LOCK_NB), 0);

    // Both runs take place while the lock is held. Closing nLock gives it up, so their results are
    // kept and examined after that.
    CommandResult result = Run({"compact", "--workdir", m_strWorkDir, "--no-backup", "Inbox"});
    // The dry run foresees it.
    CommandResult dry = Run({"compact", "--workdir", m_strWorkDir, "--no-backup", "-n", "Inbox"});
    ::close(nLock);

    EXPECT_EQ(dry.nExitCode, 1);
    EXPECT_NE(dry.strErr.find("the run would fail: Another maintenance or migration run is working"), std::string::npos)
        << dry.strErr;
    EXPECT_EQ(result.nExitCode, 1);
    EXPECT_EQ(result.strOut, "");
    EXPECT_NE(result.strErr.find("Another maintenance or migration run is working on this installation"),
              std::string::npos)
        << result.strErr;
    EXPECT_EQ(ReadWholeFile(m_strWorkDir + "Inbox.qoc"), strIndex);
}

// Every file below the working directory with its bytes: what a run that
// must change nothing has to leave as it found.
std::map<std::string, std::string> TreeBytes(const std::string& strRoot)
{
    // Folders are entered too, with a separator after their path, so a run that creates an empty
    // folder changes the map as well. Two maps are equal when they have the same paths with the
    // same bytes; times and permissions do not count.
    std::map<std::string, std::string> mapFiles;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(strRoot)) {
        if (entry.is_regular_file())
            mapFiles[entry.path().string()] = ReadWholeFile(entry.path().string());
        else
            mapFiles[entry.path().string() + "/"] = "";
    }
    return mapFiles;
}

// Unlike LastLine, this drops the newlines: "a\nb\n" gives "a" and "b", with no empty line for the
// final newline. Blank lines within the text are kept, so positions in the vector match the
// printed lines.
std::vector<std::string> Lines(const std::string& strOut)
{
    std::vector<std::string> arrLines;
    std::istringstream lines(strOut);
    for (std::string strLine; std::getline(lines, strLine);)
        arrLines.push_back(strLine);
    return arrLines;
}

// Which of the two mailboxes are held open, what is added to the command line, and the status and
// lines expected. Each expected line is compared as a prefix, so sizes and other figures that vary
// can be left off its end.
struct OutcomeCase {
    const char* pszName;
    bool bHoldSent;  // another opener holds Sent, so it fails
    bool bHoldInbox; // ... and Inbox
    std::vector<std::string> arrExtra;
    int nExitCode;
    std::vector<std::string> arrOut; // "*" matches any line
};

void PrintTo(const OutcomeCase& c, std::ostream* os)
{
    *os << c.pszName;
}

class RunOutcomeTest : public MaintenanceCommandsTest, public testing::WithParamInterface<OutcomeCase> {};

// A line per mailbox, the summary, then the result line and, when mailboxes
// were not done, a last line naming them; the exit status tells all, part or
// nothing done.
TEST_P(RunOutcomeTest, LinesSummaryResultAndExitStatus)
{
    const OutcomeCase& c = GetParam();
    AddMailbox("Inbox", 3, 100);
    MarkDeleted("Inbox", 1);
    AddMailbox("Sent", 1);
    // A held mailbox stays open until the end of the test, so the run fails on it; a null pointer
    // stands for one that is left free.
    std::unique_ptr<CMailbox> pSent =
        c.bHoldSent ? std::make_unique<CMailbox>(m_strWorkDir + "Sent", TestServices()) : nullptr;
    std::unique_ptr<CMailbox> pInbox =
        c.bHoldInbox ? std::make_unique<CMailbox>(m_strWorkDir + "Inbox", TestServices()) : nullptr;
    std::vector<std::string> arrArgs = {"compact", "--workdir", m_strWorkDir, "--no-backup",
                                        "--bytes", "Inbox",     "Sent"};
    arrArgs.insert(arrArgs.end(), c.arrExtra.begin(), c.arrExtra.end());

    CommandResult result = Run(arrArgs);

    EXPECT_EQ(result.nExitCode, c.nExitCode) << result.strErr;
    std::vector<std::string> arrLines = Lines(result.strOut);
    ASSERT_EQ(arrLines.size(), c.arrOut.size()) << result.strOut;
    // The mailboxes' lines come in the order the run met them, which is the
    // file system's; the cases list them by name.
    const auto itMailboxesEnd = std::find_if(arrLines.begin(), arrLines.end(), [](const std::string& strLine) {
        // rfind with position 0 only tests whether the line begins with the text. With -q there
        // are no mailbox lines: the first line already ends the range and the sort below has
        // nothing to do.
        return strLine.rfind("Inbox: ", 0) != 0 && strLine.rfind("Sent: ", 0) != 0;
    });
    // Just the leading mailbox lines are sorted. The summary and the result lines after them have
    // to keep the places in which they were printed.
    std::sort(arrLines.begin(), itMailboxesEnd);
    for (size_t i = 0; i < arrLines.size(); ++i) {
        if (c.arrOut[i] != "*") {
            EXPECT_EQ(arrLines[i].substr(0, c.arrOut[i].size()), c.arrOut[i]) << result.strOut;
        }
    }
}

// Status 0 goes with all done, 3 with a part and 1 with none. -q removes the mailbox lines and the
// summary but keeps the result line and the one naming what was not done, so PartDone has five
// lines and QuietPartDone two.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunOutcomeTest,
    testing::Values(OutcomeCase{"AllDone",
                                false,
                                false,
                                {},
                                0,
                                {"Inbox: done, ", "Sent: done, ", "2 done, 0 failed, 0 skipped; ",
                                 "2 MailBoxes Compacted successfully"}},
                    OutcomeCase{"PartDone",
                                true,
                                false,
                                {},
                                3,
                                {"Inbox: done, ", "Sent: failed: ", "1 done, 1 failed, 0 skipped; ",
                                 "1 MailBox Compacted successfully", "1 mailbox not done: Sent"}},
                    OutcomeCase{"NoneDone",
                                true,
                                true,
                                {},
                                1,
                                {"Inbox: failed: ", "Sent: failed: ", "0 done, 2 failed, 0 skipped; 0 bytes reclaimed",
                                 "*", "2 mailboxes not done: Inbox, Sent"}},
                    OutcomeCase{
                        "QuietKeepsTheResultLine", false, false, {"-q"}, 0, {"2 MailBoxes Compacted successfully"}},
                    OutcomeCase{"QuietPartDone",
                                true,
                                false,
                                {"--quiet"},
                                3,
                                {"1 MailBox Compacted successfully", "1 mailbox not done: Sent"}}),
    [](const testing::TestParamInfo<OutcomeCase>& info) { return info.param.pszName; });

TEST_F(MaintenanceCommandsTest, TheDoneLineGivesSizesBeforeAndAfterAndTheSummaryTheBytesReclaimed)
{
    AddMailbox("Inbox", 3, 1000);
    MarkDeleted("Inbox", 1);
    // Data and index count together, as in the program's own figures. If the two take 5000 bytes
    // before the run and 3900 after it, the lines must say "Inbox: done, 5000 -> 3900" and "1100
    // bytes reclaimed in ".
    const uint64_t nBefore =
        std::filesystem::file_size(m_strWorkDir + "Inbox.qbx") + std::filesystem::file_size(m_strWorkDir + "Inbox.qoc");

    CommandResult result = Run({"compact", "--workdir", m_strWorkDir, "--no-backup", "--bytes", "Inbox"});

    ASSERT_EQ(result.nExitCode, 0) << result.strErr;
    const uint64_t nAfter =
        std::filesystem::file_size(m_strWorkDir + "Inbox.qbx") + std::filesystem::file_size(m_strWorkDir + "Inbox.qoc");
    ASSERT_LT(nAfter, nBefore);
    std::vector<std::string> arrLines = Lines(result.strOut);
    ASSERT_EQ(arrLines.size(), 3u) << result.strOut;
    EXPECT_EQ(arrLines[0], "Inbox: done, " + std::to_string(nBefore) + " -> " + std::to_string(nAfter));
    // rfind with position 0 compares the beginning of the summary and leaves open what follows "in
    // ", which the test cannot know beforehand.
    EXPECT_EQ(arrLines[1].rfind(
                  "1 done, 0 failed, 0 skipped; " + std::to_string(nBefore - nAfter) + " bytes reclaimed in ", 0),
              0u)
        << arrLines[1];
}

TEST_F(MaintenanceCommandsTest, JsonCarriesTheReportAsOneObject)
{
    AddMailbox("Inbox", 2);
    MarkDeleted("Inbox", 0);
    AddMailbox("Held", 1);
    // Kept open for the whole test, so one of the two mailboxes fails and the report has to show
    // both outcomes side by side.
    CMailbox held(m_strWorkDir + "Held", TestServices());
    m_dir.MakeDir("backups");

    CommandResult result =
        Run({"compact", "--workdir", m_strWorkDir, "--backup-to", m_dir.Path("backups"), "--json", "Inbox", "Held"});

    EXPECT_EQ(result.nExitCode, 3) << result.strErr;
    std::vector<nlohmann::json> arrLines = JsonLines(result.strOut);
    ASSERT_EQ(arrLines.size(), 1u) << result.strOut;
    const nlohmann::json& report = arrLines[0];
    EXPECT_EQ(report["schema"], 1);
    EXPECT_EQ(report["command"], "compact");
    EXPECT_EQ(report["end"], "finished");
    EXPECT_EQ(report["result"], "1 MailBox Compacted successfully");
    // The report repeats the status that the process ends with, so a reader who has nothing but
    // the output can still tell a run done in part.
    EXPECT_EQ(report["exit_code"], 3);
    ASSERT_EQ(report["mailboxes"].size(), 2u);
    // Looked up by path, because the order in which the run meets the mailboxes is not fixed.
    std::map<std::string, nlohmann::json> mapByPath;
    for (const nlohmann::json& mailbox : report["mailboxes"])
        mapByPath[mailbox["path"]] = mailbox;
    EXPECT_EQ(mapByPath["Inbox"]["outcome"], "done");
    EXPECT_EQ(mapByPath["Inbox"]["size_after"], std::filesystem::file_size(m_strWorkDir + "Inbox.qbx") +
                                                    std::filesystem::file_size(m_strWorkDir + "Inbox.qoc"));
    EXPECT_EQ(mapByPath["Inbox"]["backup"], m_dir.Path("backups/Inbox"));
    EXPECT_TRUE(std::filesystem::exists(m_dir.Path("backups/Inbox.qbx")));
    EXPECT_EQ(mapByPath["Held"]["outcome"], "failed");
    EXPECT_NE(mapByPath["Held"]["reason"], "");
    // A mailbox that was not done has no size after the run: null, and not 0, which would mean an
    // emptied one. In the same way cause is null for a mailbox that was done.
    EXPECT_TRUE(mapByPath["Held"]["size_after"].is_null());
    EXPECT_EQ(mapByPath["Held"]["cause"], "in-use");
    EXPECT_TRUE(mapByPath["Inbox"]["cause"].is_null());
    EXPECT_EQ(report["summary"]["done"], 1);
    EXPECT_EQ(report["summary"]["failed"], 1);
}

// A command line with its expected status and a text for each output stream. The texts are
// searched for within the output and not compared with the whole of it.
struct GlobalCase {
    const char* pszName;
    std::vector<std::string> arrArgs; // "WD" stands for the working directory
    int nExitCode;
    std::string strOutPart;
    std::string strErrPart;
};

void PrintTo(const GlobalCase& c, std::ostream* os)
{
    *os << c.pszName;
}

class GlobalUsageTest : public MaintenanceCommandsTest, public testing::WithParamInterface<GlobalCase> {};

TEST_P(GlobalUsageTest, HelpVersionSuggestionsAndTheWorkdirBeforeTheCommand)
{
    AddMailbox("Inbox", 1);
    const GlobalCase& c = GetParam();
    std::vector<std::string> arrArgs = c.arrArgs;
    for (std::string& strArg : arrArgs) {
        if (strArg == "WD")
            strArg = m_strWorkDir;
    }

    CommandResult result = Run(arrArgs);

    EXPECT_EQ(result.nExitCode, c.nExitCode) << result.strErr;
    EXPECT_NE(result.strOut.find(c.strOutPart), std::string::npos) << result.strOut;
    EXPECT_NE(result.strErr.find(c.strErrPart), std::string::npos) << result.strErr;
}

// A call without arguments prints the help on standard output but ends with 2, as no command was
// given, whereas --help ends with 0. lsit is list with two letters swapped and compat lacks one
// letter of compact; both are near enough for a suggestion. --workdir is accepted before the
// command as well as after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, GlobalUsageTest,
    testing::Values(
        GlobalCase{"Version", {"--version"}, 0, "pelloquin 0.", ""},
        GlobalCase{"AloneGivesTheHelp", {}, 2, "Subcommands:", ""},
        GlobalCase{"HelpTellsTheExitStatuses", {"--help"}, 0, "130  stopped by Ctrl-C", ""},
        GlobalCase{"SwappedLetters", {"lsit"}, 2, "", "did you mean \"list\"?"},
        GlobalCase{"MissingLetter", {"compat", "--all"}, 2, "", "did you mean \"compact\"?"},
        GlobalCase{"NothingNear", {"frobnicate"}, 2, "", "unknown command \"frobnicate\""},
        GlobalCase{"WorkdirBeforeTheCommand", {"--workdir", "WD", "list", "--json"}, 0, "\"path\":\"Inbox\"", ""},
        GlobalCase{"WorkdirAfterTheCommand", {"list", "--workdir", "WD", "--json"}, 0, "\"path\":\"Inbox\"", ""}),
    [](const testing::TestParamInfo<GlobalCase>& info) { return info.param.pszName; });

TEST_F(MaintenanceCommandsTest, NoSuggestionForAFarOffCommand)
{
    CommandResult result = Run({"frobnicate"});
    // The case above shows what is said about an unknown command; this one shows what must be
    // missing when no command resembles it.
    EXPECT_EQ(result.strErr.find("did you mean"), std::string::npos) << result.strErr;
}

// The parameter is the command itself, so the same expectations hold for compact, repair, backup
// and clean.
class DryRunTest : public MaintenanceCommandsTest, public testing::WithParamInterface<const char*> {};

// A dry run tells what would be done and leaves every byte as it was: no
// lock file, no backup folder, no temporary mailbox.
TEST_P(DryRunTest, ChangesNothingAndTellsWhatWouldBeDone)
{
    AddMailbox("Inbox", 3, 500);
    // Both mailboxes get a deleted message: compact --all leaves out one that has nothing to
    // reclaim, and then the count of 2 mailboxes below would not hold for it.
    MarkDeleted("Inbox", 1);
    AddMailbox("Mail/Sent", 2);
    MarkDeleted("Mail/Sent", 0);
    m_dir.MakeDir("backups");
    const std::string strCommand = GetParam();
    std::vector<std::string> arrArgs = {strCommand, "--workdir", m_strWorkDir, "--dry-run", "--all", "--bytes"};
    // clean has a backup folder of its own and refuses --backup-to as bad usage, so the flag goes
    // to the other three commands.
    if (strCommand != "clean") {
        arrArgs.push_back("--backup-to");
        arrArgs.push_back(m_dir.Path("backups"));
    }
    // Taken after the last step of the preparation. It covers the whole temporary folder, the
    // place for the state folder included, so a run log written by the dry run would show as a
    // change too.
    const auto before = TreeBytes(m_dir.Root());

    CommandResult result = Run(arrArgs);

    EXPECT_EQ(result.nExitCode, 0) << result.strErr;
    EXPECT_EQ(TreeBytes(m_dir.Root()), before);
    const std::string strBackups =
        strCommand == "clean" ? m_strWorkDir + "UserFolders/Template_Mailbox_Backup/" : m_dir.Path("backups/");
    EXPECT_NE(result.strOut.find("Inbox: would be "), std::string::npos) << result.strOut;
    EXPECT_NE(result.strOut.find("backup as " + strBackups + "Inbox\n"), std::string::npos) << result.strOut;
    // The mailbox is Mail/Sent, yet its backup is called Sent: the name of a copy keeps just the
    // last part of the path.
    EXPECT_NE(result.strOut.find("backup as " + strBackups + "Sent\n"), std::string::npos) << result.strOut;
    EXPECT_NE(result.strOut.find("2 mailboxes would be processed"), std::string::npos) << result.strOut;
    EXPECT_NE(result.strOut.find("disk space needed: "), std::string::npos) << result.strOut;
}

INSTANTIATE_TEST_SUITE_P(Commands, DryRunTest, testing::Values("compact", "repair", "backup", "clean"));

// A dry run meets what the real run would: a mailbox another program holds
// fails it (exit 1) and is named, and nothing is changed; with --json it
// prints JSON lines only, a mailbox each, then the summary.
TEST_F(MaintenanceCommandsTest, ADryRunFailsWhereTheRunWouldAndSpeaksJson)
{
    AddMailbox("Inbox", 3);
    MarkDeleted("Inbox", 1);
    AddMailbox("Held", 2);
    MarkDeleted("Held", 0);
    {
        CMailbox held(m_strWorkDir + "Held", TestServices());
        ASSERT_TRUE(held.IsOpen());
        // Taken once the holder's opening has rewritten its header's counts.
        const auto before = TreeBytes(m_dir.Root());
        // The holder is still open in this process. Its deleted message matters as well, because
        // --all would otherwise leave Held out and the dry run would have no failure to foresee.
        CommandResult text = Run({"compact", "--workdir", m_strWorkDir, "-n", "--all"});
        EXPECT_EQ(text.nExitCode, 1) << text.strOut;
        EXPECT_NE(text.strErr.find("pelloquin: the run would fail: Held: it is in use by another program"),
                  std::string::npos)
            << text.strErr;

        CommandResult json = Run({"compact", "--workdir", m_strWorkDir, "-n", "--all", "--json"});
        EXPECT_EQ(json.nExitCode, 1);
        std::vector<nlohmann::json> arrLines = JsonLines(json.strOut);
        // A line for each of the two mailboxes and the summary, which comes last. The order of the
        // first two is left open, so they are looked up by path.
        ASSERT_EQ(arrLines.size(), 3u) << json.strOut;
        std::map<std::string, nlohmann::json> mapByPath;
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(arrLines[i]["schema"], 1);
            mapByPath[arrLines[i]["path"]] = arrLines[i];
        }
        EXPECT_EQ(mapByPath["Inbox"]["would"], "compact");
        EXPECT_TRUE(mapByPath["Inbox"]["problem"].is_null());
        EXPECT_EQ(mapByPath["Held"]["problem"], "it is in use by another program");
        EXPECT_EQ(arrLines[2]["schema"], 1);
        EXPECT_EQ(arrLines[2]["summary"]["mailboxes"], 2);
        EXPECT_EQ(arrLines[2]["summary"]["changed"], false);
        EXPECT_EQ(arrLines[2]["summary"]["would_fail"].size(), 1u);
        // Compared within the holder's scope, so that nothing its closing may write is taken for
        // the doing of the dry runs.
        EXPECT_EQ(TreeBytes(m_dir.Root()), before);
    }
}

// Each compaction adds an identifier line to every message it copies: --all
// leaves a mailbox with nothing to reclaim as it is and says so, unless
// --min-reclaim 0 asks for every one; a mailbox named is compacted.
TEST_F(MaintenanceCommandsTest, CompactAllLeavesMailboxesWithNothingToReclaim)
{
    AddMailbox("Inbox", 3);
    MarkDeleted("Inbox", 1);
    AddMailbox("Sent", 2);
    const std::string strSent = ReadWholeFile(m_strWorkDir + "Sent.qbx");

    CommandResult all = Run({"compact", "--workdir", m_strWorkDir, "--no-backup", "--all"});
    EXPECT_EQ(all.nExitCode, 0) << all.strErr;
    // The whole of standard error is compared. Being left out is no failure: the status stays 0,
    // and the result line counts just the one mailbox that was compacted.
    EXPECT_EQ(all.strErr, "pelloquin: 1 mailbox left out: nothing to reclaim\n");
    EXPECT_EQ(LastLine(all.strOut), "1 MailBox Compacted successfully\n");
    EXPECT_EQ(ReadWholeFile(m_strWorkDir + "Sent.qbx"), strSent);

    // With a threshold of 0 a mailbox that would gain nothing qualifies too, so both are taken:
    // Sent, and Inbox, which the run before has already compacted.
    CommandResult every = Run({"compact", "--workdir", m_strWorkDir, "--no-backup", "--all", "--min-reclaim", "0"});
    EXPECT_EQ(every.nExitCode, 0) << every.strErr;
    EXPECT_EQ(LastLine(every.strOut), "2 MailBoxes Compacted successfully\n");
    CommandResult named = Run({"compact", "--workdir", m_strWorkDir, "--no-backup", "Sent"});
    EXPECT_EQ(LastLine(named.strOut), "1 MailBox Compacted successfully\n");
}

TEST_F(MaintenanceCommandsTest, ADryRunCompactionTellsTheBytesItWouldReclaim)
{
    AddMailbox("Inbox", 3, 500);
    MarkDeleted("Inbox", 1);
    // Everything but the signature and the live messages' blocks goes.
    uint64_t nReclaim = std::filesystem::file_size(m_strWorkDir + "Inbox.qbx") - 25;
    {
        CMailbox mailbox(m_strWorkDir + "Inbox", TestServices(), MailboxAccess::Inspect);
        ASSERT_EQ(mailbox.GetMessageCount(), 2);
        for (int n = 0; n < 2; ++n) {
            uint32_t dwLength = 0;
            mailbox.GetInfo(n, InfoLength, &dwLength);
            // nReclaim starts as the file's size less the signature, and each live message takes
            // off the length of its block. With a file of 1825 bytes and two blocks of 600, 1825 -
            // 25 - 1200 leaves 600 to reclaim.
            nReclaim -= dwLength;
        }
    }

    // A dry run needs no answer to the backup question, so neither --no-backup nor --backup-to is
    // given.
    CommandResult dry = Run({"compact", "--workdir", m_strWorkDir, "-n", "--bytes", "Inbox"});

    ASSERT_EQ(dry.nExitCode, 0) << dry.strErr;
    // The deleted message's body alone takes 500 bytes, so a figure no larger than that would mean
    // that the reckoning above is off.
    EXPECT_GT(nReclaim, 500u);
    EXPECT_EQ(Lines(dry.strOut).at(0), "Inbox: would be compacted, reclaiming " + std::to_string(nReclaim));
    EXPECT_EQ(
        Lines(dry.strOut)
            .at(1)
            .rfind("1 mailbox would be processed, reclaiming " + std::to_string(nReclaim) + "; disk space needed: ", 0),
        0u)
        << dry.strOut;
}

// The names given to backup and the mailboxes it is expected to take for them, written in sorted
// order.
struct SelectionCase {
    const char* pszName;
    std::vector<std::string> arrNames;
    std::vector<std::string> arrBackedUp; // the backup folder's data files afterwards
};

void PrintTo(const SelectionCase& c, std::ostream* os)
{
    *os << c.pszName;
}

class SelectionTest : public MaintenanceCommandsTest, public testing::WithParamInterface<SelectionCase> {};

TEST_P(SelectionTest, FoldersAndPatternsSelectTheMailboxesBelow)
{
    AddMailbox("Inbox", 1);
    AddMailbox("Customers/Acme", 1);
    AddMailbox("Customers/Bolt", 1);
    AddMailbox("Customers/Old/Cargo", 1);
    AddMailbox("Suppliers/Dyno", 1);
    m_dir.MakeDir("backups");
    std::vector<std::string> arrArgs = {"backup", "--workdir",   m_strWorkDir,
                                        "--json", "--backup-to", m_dir.Path("backups")};
    arrArgs.insert(arrArgs.end(), GetParam().arrNames.begin(), GetParam().arrNames.end());

    CommandResult result = Run(arrArgs);

    ASSERT_EQ(result.nExitCode, 0) << result.strErr;
    const std::vector<nlohmann::json> arrReport = JsonLines(result.strOut);
    std::vector<std::string> arrPaths;
    for (const nlohmann::json& mailbox : arrReport.at(0)["mailboxes"])
        arrPaths.push_back(mailbox["path"]);
    // The run takes mailboxes in no fixed order, so the paths from its report are sorted before
    // they are compared with the expected list.
    std::sort(arrPaths.begin(), arrPaths.end());
    EXPECT_EQ(arrPaths, GetParam().arrBackedUp);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SelectionTest,
    testing::Values(
        SelectionCase{"Folder", {"Customers"}, {"Customers/Acme", "Customers/Bolt", "Customers/Old/Cargo"}},
        SelectionCase{"FolderWithSeparator", {"Customers/Old/"}, {"Customers/Old/Cargo"}},
        SelectionCase{"PatternOneLevel", {"Customers/*"}, {"Customers/Acme", "Customers/Bolt", "Customers/Old/Cargo"}},
        SelectionCase{"PatternOnNames", {"*/B*", "Inbox"}, {"Customers/Bolt", "Inbox"}},
        SelectionCase{"Overlapping",
                      {"Customers/Acme", "Customers", "Customers/*"},
                      {"Customers/Acme", "Customers/Bolt", "Customers/Old/Cargo"}}),
    [](const testing::TestParamInfo<SelectionCase>& info) { return info.param.pszName; });

TEST_F(MaintenanceCommandsTest, NamesThatAreNotUtf8RoundTripThroughListJson)
{
    const std::string strName = std::string("Caf\xE9") + "\\Box"; // Latin-1 e-acute and a backslash
    AddMailbox(strName, 2);
    MarkDeleted(strName, 0);
    AddMailbox("Caf\xC3\xA9", 1); // valid UTF-8 stays as it is

    CommandResult list = Run({"list", "--workdir", m_strWorkDir, "--json"});
    ASSERT_EQ(list.nExitCode, 0) << list.strErr;
    std::vector<std::string> arrPaths;
    for (const nlohmann::json& line : JsonLines(list.strOut))
        arrPaths.push_back(line["path"]);
    ASSERT_EQ(arrPaths.size(), 3u);
    // Row 0 is the root. The others are ordered by their raw names: byte C3 comes before E9,
    // whereas ordered by the printed form the backslash, 5C, would have come first.
    EXPECT_EQ(arrPaths[1], "Caf\xC3\xA9");
    // The byte E9 is no valid UTF-8 here and cannot stand in a JSON string, so it is written as
    // \xE9. The name's own backslash is doubled, so that it cannot be taken for the start of such
    // an escape.
    EXPECT_EQ(arrPaths[2], "Caf\\xE9\\\\Box");

    // Passes the path just as list printed it. The program has to undo the escapes to find the
    // files, which is what lets a script feed the listing back into a run.
    CommandResult compact = Run({"compact", "--workdir", m_strWorkDir, "--no-backup", arrPaths[2]});
    EXPECT_EQ(compact.nExitCode, 0) << compact.strErr;
    EXPECT_EQ(Bodies(strName).size(), 1u);
    EXPECT_NE(compact.strOut.find("Caf\\xE9\\\\Box: done"), std::string::npos) << compact.strOut;
}

TEST_F(MaintenanceCommandsTest, CleanBacksUpIntoItsOwnFolderAndLeavesItsBackupsOutOfAll)
{
    AddMailbox("Inbox", 2);
    AddMailbox("UserFolders/Template_Mailbox_Backup/Old", 1);
    const std::string strOld = ReadWholeFile(m_strWorkDir + "UserFolders/Template_Mailbox_Backup/Old.qbx");

    // The folder that clean copies to is fixed, so either flag is refused as bad usage, and the
    // mailbox must still have both its messages afterwards.
    for (const std::vector<std::string>& arrBad :
         {std::vector<std::string>{"--no-backup"}, std::vector<std::string>{"--backup-to", m_dir.Root()}}) {
        std::vector<std::string> arrArgs = {"clean", "--workdir", m_strWorkDir, "--all"};
        arrArgs.insert(arrArgs.end(), arrBad.begin(), arrBad.end());
        CommandResult refused = Run(arrArgs);
        EXPECT_EQ(refused.nExitCode, 2) << arrBad[0];
        EXPECT_NE(refused.strErr.find("do not apply"), std::string::npos) << refused.strErr;
        EXPECT_EQ(Bodies("Inbox").size(), 2u);
    }

    // --all passes over the mailboxes in clean's own backup folder; otherwise each run would empty
    // the backups of the earlier ones. Naming such a mailbox still cleans it, as the end of the
    // test shows.
    CommandResult all = Run({"clean", "--workdir", m_strWorkDir, "--all"});
    ASSERT_EQ(all.nExitCode, 0) << all.strErr;
    const std::string strBackup = m_strWorkDir + "UserFolders/Template_Mailbox_Backup/Inbox";
    EXPECT_EQ(Lines(all.strOut).at(0).find("Inbox: done, "), 0u) << all.strOut;
    EXPECT_NE(all.strOut.find(", backup in " + strBackup + "\n"), std::string::npos) << all.strOut;
    EXPECT_EQ(ReadWholeFile(m_strWorkDir + "UserFolders/Template_Mailbox_Backup/Old.qbx"), strOld);
    EXPECT_TRUE(std::filesystem::exists(strBackup + ".qbx"));

    CommandResult named = Run({"clean", "--workdir", m_strWorkDir, "UserFolders/Template_Mailbox_Backup/Old"});
    EXPECT_EQ(named.nExitCode, 0) << named.strErr;
    EXPECT_EQ(std::filesystem::file_size(m_strWorkDir + "UserFolders/Template_Mailbox_Backup/Old.qbx"), 0u);
}

TEST_F(MaintenanceCommandsTest, MinReclaimLeavesOutMailboxesWithLittleToGain)
{
    // Bodies of 4000 characters put Big's gain above the threshold of 2 KiB, 2048 bytes. Small's
    // bodies keep their 12 characters, more than the 10 asked for, and its gain stays well below.
    AddMailbox("Big", 3, 4000);
    MarkDeleted("Big", 0);
    AddMailbox("Small", 3, 10);
    MarkDeleted("Small", 0);
    const std::string strSmall = ReadWholeFile(m_strWorkDir + "Small.qbx");

    CommandResult result = Run({"compact", "--workdir", m_strWorkDir, "--no-backup", "--all", "--min-reclaim", "2KiB"});

    EXPECT_EQ(result.nExitCode, 0) << result.strErr;
    EXPECT_EQ(Bodies("Big").size(), 2u);
    EXPECT_EQ(ReadWholeFile(m_strWorkDir + "Small.qbx"), strSmall);
    EXPECT_NE(result.strErr.find("1 mailbox left out"), std::string::npos) << result.strErr;
    EXPECT_EQ(Run({"compact", "--workdir", m_strWorkDir, "--min-reclaim", "lots"}).nExitCode, 2);
}

// A percent threshold is a share of each mailbox's size: a fifth of a small
// mailbox can be worth a compaction when a fixed size would never be reached.
TEST_F(MaintenanceCommandsTest, MinReclaimInPercentWeighsEachMailboxAgainstItsOwnSize)
{
    struct Case {
        std::string strThreshold;
        // Which of Third (about 33% to reclaim), Tenth (about 10%) and Whole
        // (nothing) are compacted.
        std::vector<std::string> arrCompacted;
    };
    // The deleted message is one of three equal ones in Third, one of ten in Tenth, and Whole has
    // none. So 12.5% takes Third alone and shows that fractions are accepted, 50% takes none, and
    // 0% takes even Whole.
    const std::vector<Case> arrCases = {
        {"20%", {"Third"}}, {"5%", {"Tenth", "Third"}},          {"12.5%", {"Third"}},
        {"50%", {}},        {"0%", {"Tenth", "Third", "Whole"}},
    };
    const std::vector<std::string> arrNames = {"Third", "Tenth", "Whole"};
    for (const Case& testCase : arrCases) {
        SCOPED_TRACE(testCase.strThreshold);
        // The case before may have compacted some of the mailboxes, and AddMailbox would add to
        // files that are still there. Each case therefore starts from new ones.
        for (const std::string& strName : arrNames) {
            std::filesystem::remove(m_strWorkDir + strName + ".qbx");
            std::filesystem::remove(m_strWorkDir + strName + ".qoc");
        }
        AddMailbox("Third", 3, 4000);
        MarkDeleted("Third", 0);
        AddMailbox("Tenth", 10, 4000);
        MarkDeleted("Tenth", 0);
        AddMailbox("Whole", 2, 4000);
        std::map<std::string, std::string> mapBefore;
        for (const std::string& strName : arrNames)
            mapBefore[strName] = ReadWholeFile(m_strWorkDir + strName + ".qbx");

        CommandResult result =
            Run({"compact", "--workdir", m_strWorkDir, "--no-backup", "--all", "--min-reclaim", testCase.strThreshold});

        EXPECT_EQ(result.nExitCode, 0) << result.strErr;
        std::vector<std::string> arrCompacted;
        for (const auto& [strName, strBefore] : mapBefore) {
            // A changed data file is the sign of a compaction; even Whole changes at 0%, as the
            // copied messages get an identifier line. The map goes through its names in
            // alphabetical order, so the expected lists are written as Tenth, Third, Whole.
            if (ReadWholeFile(m_strWorkDir + strName + ".qbx") != strBefore)
                arrCompacted.push_back(strName);
        }
        EXPECT_EQ(arrCompacted, testCase.arrCompacted) << result.strOut << result.strErr;
        // At 50% all three are left out and the message says "3 mailboxes", at 5% it says "1
        // mailbox". The threshold is quoted as it was typed, so 12.5% must not come back rounded.
        const size_t nLeftOut = 3 - testCase.arrCompacted.size();
        if (nLeftOut > 0 && testCase.strThreshold != "0%") {
            EXPECT_NE(result.strErr.find(std::to_string(nLeftOut) + (nLeftOut == 1 ? " mailbox" : " mailboxes") +
                                         " left out: a compaction would reclaim less than " + testCase.strThreshold +
                                         " of its size"),
                      std::string::npos)
                << result.strErr;
        }
    }
}

TEST_F(MaintenanceCommandsTest, AMinReclaimThatIsNeitherSizeNorPercentIsBadUsageAndChangesNothing)
{
    AddMailbox("Inbox", 3, 4000);
    MarkDeleted("Inbox", 0);
    const std::string strBefore = ReadWholeFile(m_strWorkDir + "Inbox.qbx");
    // The texts fail in different ways: no number, above 100, below 0, nothing before the sign, a
    // space inside. nan% is there because NaN compares false with every bound, so checking just
    // for too small and too large would let it through.
    for (const std::string strThreshold : {"lots", "101%", "-1%", "-5", "%", "x%", "20 %", "nan%"}) {
        SCOPED_TRACE(strThreshold);
        CommandResult result =
            Run({"compact", "--workdir", m_strWorkDir, "--no-backup", "--all", "--min-reclaim", strThreshold});
        EXPECT_EQ(result.nExitCode, 2) << result.strErr;
        EXPECT_NE(result.strErr.find("--min-reclaim"), std::string::npos) << result.strErr;
    }
    // One comparison after all rounds is enough, since a compaction in any of them would still
    // show in the data file.
    EXPECT_EQ(ReadWholeFile(m_strWorkDir + "Inbox.qbx"), strBefore);
}

// A scheduled run must leave a running Zarvell alone: it does nothing, says
// so, logs it and does not count as a failure; with Zarvell closed it runs.
TEST_F(MaintenanceCommandsTest, IfHostClosedSkipsTheRunWhileZarvellRunsAndRunsOtherwise)
{
    AddMailbox("Inbox", 3);
    MarkDeleted("Inbox", 0);
    const std::string strBefore = ReadWholeFile(m_strWorkDir + "Inbox.qbx");
    // A process table in which Zarvell runs as this user.
    m_dir.WriteFile("proc/4242/status", "Name:\tZVL\nState:\tS (sleeping)\nUid:\t" + std::to_string(::getuid()) + "\t" +
                                            std::to_string(::getuid()) + "\t0\t0\n");
    m_dir.WriteFile("proc/4242/comm", "ZVL\n");
    const std::vector<std::string> arrArgs = {"compact", "--workdir",        m_strWorkDir,
                                              "--all",   "--if-host-closed", "--no-backup"};

    // The variable makes the program read the folder written above in place of the system's
    // process table, so the outcome does not depend on what runs on the machine.
    CommandResult skipped = Run(arrArgs, {{"PELLOQUIN_PROCESS_TABLE", m_dir.Path("proc")}});

    EXPECT_EQ(skipped.nExitCode, 0) << skipped.strErr;
    EXPECT_EQ(LastLine(skipped.strOut), "Skipped: Zarvell is running, so nothing was done\n") << skipped.strOut;
    EXPECT_EQ(skipped.strErr.find("--yes"), std::string::npos) << skipped.strErr;
    EXPECT_EQ(ReadWholeFile(m_strWorkDir + "Inbox.qbx"), strBefore);
    EXPECT_NE(m_dir.ReadFile("state/pelloquin/run.log")
                  .find(" compact " + m_strWorkDir + ": Skipped: Zarvell is running, so nothing was done\n"),
              std::string::npos)
        << m_dir.ReadFile("state/pelloquin/run.log");

    // The two flags cannot be combined. The line is refused as bad usage with 2, unlike the
    // skipped run with its 0, and the mailbox stays as it was.
    CommandResult withYes = Run({"compact", "--workdir", m_strWorkDir, "--if-host-closed", "--yes", "Inbox"});
    EXPECT_EQ(withYes.nExitCode, 2) << withYes.strErr;
    EXPECT_EQ(ReadWholeFile(m_strWorkDir + "Inbox.qbx"), strBefore);

    // The same arguments without the made-up process table: now the run goes ahead.
    CommandResult ran = Run(arrArgs);
    EXPECT_EQ(ran.nExitCode, 0) << ran.strErr;
    EXPECT_EQ(Bodies("Inbox").size(), 2u) << ran.strOut;
}

TEST_F(MaintenanceCommandsTest, EveryRunIsLoggedAndLogPrintsTheTail)
{
    AddMailbox("Inbox", 2);
    MarkDeleted("Inbox", 0);
    AddMailbox("Held", 1);
    CMailbox held(m_strWorkDir + "Held", TestServices());
    m_dir.MakeDir("backups");

    // No run has been logged yet, so there is nothing to print, and log reports that with status
    // 1.
    CommandResult none = Run({"log"});
    EXPECT_EQ(none.nExitCode, 1);

    ASSERT_EQ(
        Run({"compact", "--workdir", m_strWorkDir, "--backup-to", m_dir.Path("backups"), "Inbox", "Held"}).nExitCode,
        3);
    const std::string strLog = m_dir.ReadFile("state/pelloquin/run.log");
    EXPECT_NE(strLog.find(" compact " + m_strWorkDir + ": 1 MailBox Compacted successfully\n"), std::string::npos)
        << strLog;
    EXPECT_NE(strLog.find("  " + m_strWorkDir + "Inbox: done, "), std::string::npos) << strLog;
    EXPECT_NE(strLog.find("  " + m_strWorkDir + "Inbox: backup in " + m_dir.Path("backups/Inbox") + "\n"),
              std::string::npos)
        << strLog;
    EXPECT_NE(strLog.find("  " + m_strWorkDir + "Held: failed, "), std::string::npos) << strLog;
    const size_t nHeld = strLog.find("  " + m_strWorkDir + "Held: failed, ");
    // Cuts out the line about Held up to its newline, so that the arrow in the line about Inbox is
    // not taken for one of Held's.
    EXPECT_EQ(strLog.substr(nHeld, strLog.find('\n', nHeld) - nHeld).find("->"), std::string::npos)
        << "a mailbox not done has no size after the run: " << strLog;

    ASSERT_EQ(Run({"backup", "--workdir", m_strWorkDir, "--backup-to", m_dir.Path("backups"), "Inbox"}).nExitCode, 0);
    // For log, -n is the number of lines. A backup of one mailbox writes three, namely the run
    // with its result, the mailbox, and where its copy went, so a tail of three begins exactly at
    // this run.
    CommandResult tail = Run({"log", "-n", "3"});
    EXPECT_EQ(tail.nExitCode, 0) << tail.strErr;
    std::vector<std::string> arrTail = Lines(tail.strOut);
    ASSERT_EQ(arrTail.size(), 3u) << tail.strOut;
    EXPECT_NE(arrTail[0].find(" backup " + m_strWorkDir + ": 1 MailBox taken Backup successfully"), std::string::npos)
        << tail.strOut;
    // The compaction before took the name Inbox in this folder, so the second copy is called
    // Inbox1; an existing backup is not overwritten.
    EXPECT_EQ(arrTail[2], "  " + m_strWorkDir + "Inbox: backup in " + m_dir.Path("backups/Inbox1"));
}

TEST_F(MaintenanceCommandsTest, EveryBackupFolderGetsAManifestLinePerCopy)
{
    AddMailbox("Inbox", 2);
    AddMailbox("Mail/Inbox", 1);
    m_dir.MakeDir("backups");
    // Read before the runs, because clean empties Mail/Inbox and the comparison with its backup
    // needs the former content.
    const std::map<std::string, std::string> mapData = {
        {m_strWorkDir + "Inbox", ReadWholeFile(m_strWorkDir + "Inbox.qbx")},
        {m_strWorkDir + "Mail/Inbox", ReadWholeFile(m_strWorkDir + "Mail/Inbox.qbx")}};

    ASSERT_EQ(Run({"backup", "--workdir", m_strWorkDir, "--backup-to", m_dir.Path("backups"), "--all"}).nExitCode, 0);
    ASSERT_EQ(Run({"clean", "--workdir", m_strWorkDir, "Mail"}).nExitCode, 0);

    // Two mailboxes of one name: the second copy gets a free name, and the
    // manifest tells which is which.
    std::map<std::string, std::vector<std::string>> mapByOriginal;
    for (const std::string& strLine : Lines(m_dir.ReadFile("backups/pelloquin-backups.txt"))) {
        std::vector<std::string> arrFields;
        std::istringstream fields(strLine);
        for (std::string strField; std::getline(fields, strField, '\t');)
            arrFields.push_back(strField);
        // The fields, separated by tabs, are the time, the original, its copy, the sizes of the
        // copy's data and index files, and the command. Both paths are given without a file
        // extension.
        ASSERT_EQ(arrFields.size(), 6u) << strLine;
        EXPECT_EQ(arrFields[5], "backup") << "the run that made the copy";
        mapByOriginal[arrFields[1]] = arrFields;
    }
    ASSERT_EQ(mapByOriginal.size(), 2u);
    for (const std::string& strOriginal : {m_strWorkDir + "Inbox", m_strWorkDir + "Mail/Inbox"}) {
        const std::vector<std::string>& arrFields = mapByOriginal[strOriginal];
        // Looking up a path that the manifest lacks creates an empty entry, which this check turns
        // into a failure before the fields are used by their position.
        ASSERT_EQ(arrFields.size(), 6u) << strOriginal;
        // Just the length of the time is compared, 20 characters, since its value differs from run
        // to run.
        EXPECT_EQ(arrFields[0].size(), std::string("2026-01-01T00:00:00Z").size());
        EXPECT_EQ(ReadWholeFile(arrFields[2] + ".qbx"), mapData.at(strOriginal));
        EXPECT_EQ(arrFields[3], std::to_string(std::filesystem::file_size(arrFields[2] + ".qbx")));
        EXPECT_EQ(arrFields[4], std::to_string(std::filesystem::file_size(arrFields[2] + ".qoc")));
    }
    EXPECT_NE(mapByOriginal[m_strWorkDir + "Inbox"][2], mapByOriginal[m_strWorkDir + "Mail/Inbox"][2]);

    // clean copies into a folder of its own with a manifest of its own, which has one line for the
    // one mailbox below Mail. The name Inbox is still free there, so that copy keeps it.
    const std::string strCleanManifest =
        ReadWholeFile(m_strWorkDir + "UserFolders/Template_Mailbox_Backup/pelloquin-backups.txt");
    EXPECT_NE(strCleanManifest.find("\t" + m_strWorkDir + "Mail/Inbox\t" + m_strWorkDir +
                                    "UserFolders/Template_Mailbox_Backup/Inbox\t"),
              std::string::npos)
        << strCleanManifest;
    EXPECT_EQ(Lines(strCleanManifest).size(), 1u);
}

TEST_F(MaintenanceCommandsTest, CompactAndRepairGiveTheFilesBackToTheirOwners)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a mailbox to another user";
    AddMailbox("Inbox", 4);
    // Each file its own owner, group and bits, as a shared mailbox may have.
    struct Owner {
        const char* pszFile;
        uid_t nUser;
        gid_t nGroup;
        mode_t nMode;
    };
    // Owner, group and bits differ between the two files, so a run that gave both the same ones,
    // or swapped them, would be noticed.
    const Owner Owners[] = {{"Inbox.qbx", 65534, 65534, 0640}, {"Inbox.qoc", 65533, 65532, 0600}};
    for (const char* pszCommand : {"compact", "repair"}) {
        MarkDeleted("Inbox", 0);
        // Set anew for each command, so that repair is judged on its own and not by what the
        // compaction before it left.
        for (const Owner& owner : Owners) {
            const std::string strPath = m_strWorkDir + owner.pszFile;
            ASSERT_EQ(::chown(strPath.c_str(), owner.nUser, owner.nGroup), 0);
            ASSERT_EQ(::chmod(strPath.c_str(), owner.nMode), 0);
        }

        CommandResult result = Run({pszCommand, "--workdir", m_strWorkDir, "--no-backup", "Inbox"});

        ASSERT_EQ(result.nExitCode, 0) << result.strOut << result.strErr;
        for (const Owner& owner : Owners) {
            struct stat st {};
            ASSERT_EQ(::stat((m_strWorkDir + owner.pszFile).c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, owner.nUser) << pszCommand << " " << owner.pszFile;
            EXPECT_EQ(st.st_gid, owner.nGroup) << pszCommand << " " << owner.pszFile;
            // st_mode also holds the type of the file; 07777 keeps the permission, set-id and
            // sticky bits, the part that chmod sets.
            EXPECT_EQ(st.st_mode & 07777, owner.nMode) << pszCommand << " " << owner.pszFile;
        }
    }
}

// A mailbox file that is a link may lead anywhere, out of the installation
// too: every command that would write, copy or empty the mailbox refuses it,
// and the file it leads to keeps every byte.
TEST_F(MaintenanceCommandsTest, AMailboxWhoseFileIsALinkIsRefusedAndListedSo)
{
    m_dir.WriteFile("header", "Subject: new\r\n");
    m_dir.WriteFile("body", "a new message");
    m_dir.MakeDir("outside");
    m_dir.MakeDir("backups");
    const std::vector<std::vector<std::string>> arrCommands = {
        {"compact", "--workdir", m_strWorkDir, "--no-backup", "Inbox"},
        {"compact", "--workdir", m_strWorkDir, "--dry-run", "Inbox"},
        {"repair", "--workdir", m_strWorkDir, "--no-backup", "Inbox"},
        {"clean", "--workdir", m_strWorkDir, "Inbox"},
        {"backup", "--workdir", m_strWorkDir, "Inbox", "--backup-to", m_dir.Path("backups")},
        {"add", m_strWorkDir + "Inbox", "--header", m_dir.Path("header"), "--body", m_dir.Path("body")},
    };
    // Each round turns one of the two files into a link and leaves the other plain, as either one
    // alone must be enough for a refusal.
    for (const auto& [pszExtension, pszWhich] : {std::pair{".qbx", "data"}, std::pair{".qoc", "index"}}) {
        const std::string strLink = m_strWorkDir + "Inbox" + pszExtension;
        const std::string strOutside = m_dir.Path("outside/Inbox") + pszExtension;
        const std::string strSaid = std::string("its ") + pszWhich + " file " + strLink + " is a symbolic link";
        for (const std::vector<std::string>& arrArgs : arrCommands) {
            // The mailbox is made anew for every command. remove takes away a link itself and not
            // the file it leads to, and the rename below then replaces the file outside that the
            // previous command left.
            std::filesystem::remove(m_strWorkDir + "Inbox.qbx");
            std::filesystem::remove(m_strWorkDir + "Inbox.qoc");
            AddMailbox("Inbox", 3);
            MarkDeleted("Inbox", 1);
            std::filesystem::rename(strLink, strOutside);
            std::filesystem::create_symlink(strOutside, strLink);
            const std::string strOutsideBytes = ReadWholeFile(strOutside);
            // pszExtension is a plain character pointer; the std::string on the right makes ==
            // compare the texts and not the addresses.
            const std::string strOtherFile =
                m_strWorkDir + "Inbox" + (pszExtension == std::string(".qbx") ? ".qoc" : ".qbx");
            const std::string strOtherBytes = ReadWholeFile(strOtherFile);

            CommandResult result = Run(arrArgs);

            const std::string strCommand = arrArgs[0] + (arrArgs[3] == "--dry-run" ? " --dry-run" : "");
            EXPECT_EQ(result.nExitCode, 1) << strCommand << " " << pszExtension << "\n"
                                           << result.strOut << result.strErr;
            // A real compaction gives the reason in its report on standard output and a dry run on
            // standard error, so both are searched together.
            EXPECT_NE((result.strOut + result.strErr).find(strSaid), std::string::npos)
                << strCommand << " " << pszExtension << "\n"
                << result.strOut << result.strErr;
            EXPECT_EQ(ReadWholeFile(strOutside), strOutsideBytes) << strCommand << " " << pszExtension;
            EXPECT_EQ(ReadWholeFile(strOtherFile), strOtherBytes) << strCommand << " " << pszExtension;
            // Checked besides the bytes: a run that put a regular file in the link's place would
            // leave the file outside intact and still have changed the mailbox.
            EXPECT_TRUE(std::filesystem::is_symlink(strLink)) << strCommand << " " << pszExtension;
        }

        CommandResult list = Run({"list", "--workdir", m_strWorkDir});
        EXPECT_NE(list.strOut.find("refused by every run: " + strSaid + "\n"), std::string::npos) << list.strOut;
        CommandResult json = Run({"list", "--workdir", m_strWorkDir, "--json"});
        bool bRefused = false;
        // value gives a default for a field that a row does not have, so rows without a refusal
        // can be searched in the same way.
        for (const nlohmann::json& line : JsonLines(json.strOut))
            bRefused = bRefused || (line.value("path", "") == "Inbox" && line.value("refused", "") == strSaid);
        EXPECT_TRUE(bRefused) << json.strOut;
        // Puts the real file back in the link's place, so the round for the other extension finds
        // plain files and nothing left outside.
        std::filesystem::remove(strLink);
        std::filesystem::rename(strOutside, strLink);
    }
    // Neither a copy nor a manifest may be there: the refused backups have to stop before they
    // write anything.
    EXPECT_TRUE(std::filesystem::is_empty(m_dir.Path("backups")));
}

} // namespace
