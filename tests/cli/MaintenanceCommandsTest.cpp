// The maintenance commands as a user or a script meets them: the built
// program run on a small installation below a temporary folder.
#include "CommandRunner.h"
#include "TempDir.h"

#include "store/Mailbox.h"
#include "store/MailboxFormat.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

namespace {

class MaintenanceCommandsTest : public testing::Test {
protected:
    MaintenanceCommandsTest() : m_strWorkDir(m_dir.Path("wd/"))
    {
        m_dir.MakeDir("wd/Temp");
        m_dir.MakeDir("wd/UserFolders");
        m_dir.MakeDir("config");
    }

    // The helper library must not find a working directory of the machine's
    // user: its setting file is looked for in an empty folder.
    CommandResult Run(const std::vector<std::string>& arrArgs, std::map<std::string, std::string> mapEnv = {})
    {
        mapEnv.emplace("XDG_CONFIG_HOME", m_dir.Path("config"));
        mapEnv.emplace("PELLOQUIN_ZVL_WORKDIR", "");
        return RunCommand(PELLOQUIN_BINARY, arrArgs, mapEnv);
    }

    // A mailbox of nCount messages; bodies "<name> body <n>".
    void AddMailbox(const std::string& strRelative, int nCount, size_t nBodySize = 0)
    {
        std::filesystem::create_directories(std::filesystem::path(m_strWorkDir + strRelative).parent_path());
        CMailbox mailbox(m_strWorkDir + strRelative);
        ASSERT_TRUE(mailbox.IsOpen());
        for (int n = 0; n < nCount; ++n) {
            std::string strBody = strRelative + " body " + std::to_string(n);
            strBody.resize(std::max(strBody.size(), nBodySize), '.');
            ASSERT_GE(mailbox.AddMessage("Subject: " + std::to_string(n), strBody, {}, 0), 0);
        }
        ASSERT_TRUE(mailbox.Flush());
    }

    void MarkDeleted(const std::string& strRelative, int nRecord)
    {
        const std::string strPath = m_strWorkDir + strRelative + ".qoc";
        std::string strIndex = ReadWholeFile(strPath);
        size_t nAt = 0;
        for (int i = 0; i <= nRecord; ++i)
            nAt = strIndex.find(MailboxFormat::RecordMarker, i == 0 ? 0 : nAt + MailboxFormat::MarkerSize);
        strIndex.at(nAt + MailboxFormat::IndexRecord::DeletedFlagOffset) = 1;
        WriteWholeFile(strPath, strIndex);
    }

    std::vector<std::string> Bodies(const std::string& strRelative)
    {
        CMailbox mailbox(m_strWorkDir + strRelative, CEnv::Default(), MailboxAccess::Inspect);
        std::vector<std::string> arrBodies;
        for (int n = 0; n < mailbox.GetMessageCount(); ++n)
            arrBodies.push_back(mailbox.GetBody(n));
        return arrBodies;
    }

    CTempDir m_dir;
    std::string m_strWorkDir;
};

// The result line, which a run prints last, below its line per mailbox and
// its summary.
std::string LastLine(const std::string& strOut)
{
    const size_t nEnd = strOut.size() > 0 && strOut.back() == '\n' ? strOut.size() - 1 : strOut.size();
    const size_t nStart = strOut.rfind('\n', nEnd == 0 ? 0 : nEnd - 1);
    return strOut.substr(nStart == std::string::npos || nEnd == 0 ? 0 : nStart + 1);
}

// The cells of each line of a table whose columns stand at least two spaces
// apart (cells themselves hold single spaces at most).
std::vector<std::vector<std::string>> Cells(const std::string& strOut)
{
    std::vector<std::vector<std::string>> arrRows;
    std::istringstream lines(strOut);
    for (std::string strLine; std::getline(lines, strLine);) {
        std::vector<std::string> arrCells;
        size_t nAt = strLine.find_first_not_of(' ');
        while (nAt != std::string::npos) {
            size_t nGap = strLine.find("  ", nAt);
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
        EXPECT_NE(strLine[nEnd - 1], ' ') << strLine;
        EXPECT_TRUE(strLine.size() == nEnd || strLine.compare(nEnd, 2, "  ") == 0) << strLine;
    }
}

std::vector<nlohmann::json> JsonLines(const std::string& strOut)
{
    std::vector<nlohmann::json> arrLines;
    std::istringstream lines(strOut);
    for (std::string strLine; std::getline(lines, strLine);)
        arrLines.push_back(nlohmann::json::parse(strLine));
    return arrLines;
}

TEST_F(MaintenanceCommandsTest, ListShowsTheTreeWithPathsSizesAndMarks)
{
    AddMailbox("Inbox", 1);
    const uint64_t nInboxIndex = std::filesystem::file_size(m_strWorkDir + "Inbox.qoc");
    const uint64_t nInboxLive = std::filesystem::file_size(m_strWorkDir + "Inbox.qbx") - 25;
    std::filesystem::resize_file(m_strWorkDir + "Inbox.qbx", 47185921);
    AddMailbox("Mail/Sent", 2);
    AddMailbox("Mail/Repair_Mailbox", 1);
    std::filesystem::resize_file(m_strWorkDir + "Mail/Repair_Mailbox.qbx", 47185921);
    AddMailbox("Temp/Hidden", 1);
    const uint64_t nSentSize = std::filesystem::file_size(m_strWorkDir + "Mail/Sent.qbx");
    const uint64_t nSentIndex = std::filesystem::file_size(m_strWorkDir + "Mail/Sent.qoc");
    const uint64_t nRepairIndex = std::filesystem::file_size(m_strWorkDir + "Mail/Repair_Mailbox.qoc");
    const uint64_t nRepairLive = ReadWholeFile(m_strWorkDir + "Mail/Repair_Mailbox.qbx").find_last_not_of('\0') + 1 - 25;

    CommandResult result = Run({"list", "--workdir", m_strWorkDir, "--json"});

    ASSERT_EQ(result.nExitCode, 0) << result.strErr;
    std::vector<nlohmann::json> arrLines = JsonLines(result.strOut);
    ASSERT_EQ(arrLines.size(), 5u) << result.strOut;
    // The root sums everything; the rest follows sorted by path.
    const uint64_t nInboxReclaim = 47185921 - 25 - nInboxLive;
    const uint64_t nRepairReclaim = 47185921 - 25 - nRepairLive;
    EXPECT_EQ(arrLines[0], nlohmann::json({{"kind", "root"}, {"name", "Zarvell"}, {"path", ""}, {"depth", 0},
                                           {"size", 2 * 47185921 + nSentSize}, {"marked", false},
                                           {"processed", false}, {"live", 4}, {"deleted", 0},
                                           {"index_size", nInboxIndex + nSentIndex + nRepairIndex},
                                           {"reclaimable", nInboxReclaim + nRepairReclaim}, {"waiting", false}}));
    EXPECT_EQ(arrLines[1], nlohmann::json({{"kind", "mailbox"}, {"name", "Inbox"}, {"path", "Inbox"}, {"depth", 1},
                                           {"size", 47185921}, {"marked", true}, {"processed", true}, {"live", 1},
                                           {"deleted", 0}, {"index_size", nInboxIndex},
                                           {"reclaimable", nInboxReclaim}, {"waiting", false}}));
    EXPECT_EQ(arrLines[2], nlohmann::json({{"kind", "folder"}, {"name", "Mail"}, {"path", "Mail"}, {"depth", 1},
                                           {"size", 47185921 + nSentSize}, {"marked", false}, {"processed", false},
                                           {"live", 3}, {"deleted", 0}, {"index_size", nSentIndex + nRepairIndex},
                                           {"reclaimable", nRepairReclaim}, {"waiting", false}}));
    EXPECT_EQ(arrLines[3]["path"], "Mail/Repair_Mailbox");
    EXPECT_EQ(arrLines[3]["processed"], false);
    EXPECT_EQ(arrLines[3]["marked"], false);
    EXPECT_EQ(arrLines[4], nlohmann::json({{"kind", "mailbox"}, {"name", "Sent"}, {"path", "Mail/Sent"}, {"depth", 2},
                                           {"size", nSentSize}, {"marked", false}, {"processed", true}, {"live", 2},
                                           {"deleted", 0}, {"index_size", nSentIndex}, {"reclaimable", 0},
                                           {"waiting", false}}));

    CommandResult backup = Run({"list", "--workdir", m_strWorkDir, "--option", "backup", "--json"});
    EXPECT_EQ(JsonLines(backup.strOut).at(1)["marked"], false);

    CommandResult text = Run({"list", "--workdir", m_strWorkDir, "--bytes"});
    const auto n = [](uint64_t nValue) { return std::to_string(nValue); };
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
    EXPECT_EQ(Cells(human.strOut).at(1), (std::vector<std::string>{"Inbox", "1", "0", "45.0 MiB", "45.0 MiB",
                                                                   "marked for compaction"}))
        << human.strOut;
}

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

TEST_F(MaintenanceCommandsTest, RepairAndCleanOfEveryMailbox)
{
    AddMailbox("Inbox", 3);
    MarkDeleted("Inbox", 1);
    AddMailbox("Mail/Sent", 1);

    CommandResult repair = Run({"repair", "--workdir", m_strWorkDir, "--no-backup", "--all"});
    ASSERT_EQ(repair.nExitCode, 0) << repair.strErr;
    EXPECT_EQ(LastLine(repair.strOut), "2 MailBoxes Repaired successfully\n");
    EXPECT_EQ(Bodies("Inbox"), (std::vector<std::string>{"Inbox body 0", "Inbox body 1", "Inbox body 2"}));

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
    CMailbox holder(m_strWorkDir + "Inbox");
    ASSERT_TRUE(holder.IsOpen());

    CommandResult result = Run({"compact", "--workdir", m_strWorkDir, "--no-backup", "Inbox"});

    EXPECT_EQ(result.nExitCode, 1);
    EXPECT_EQ(LastLine(result.strOut), "Select Mailboxes to Compact\n");
    EXPECT_NE(result.strErr.find("A sharing violation occurred while accessing " + m_strWorkDir + "Inbox.qoc."),
              std::string::npos)
        << result.strErr;
}

TEST_F(MaintenanceCommandsTest, WorkingDirectoryComesFromTheStartUpHelper)
{
    AddMailbox("Inbox", 1);

    CommandResult found = Run({"list", "--json"}, {{"PELLOQUIN_ZVL_WORKDIR", m_strWorkDir}});
    EXPECT_EQ(found.nExitCode, 0) << found.strErr;
    EXPECT_EQ(JsonLines(found.strOut).size(), 2u);

    CommandResult none = Run({"compact", "--all"});
    EXPECT_EQ(none.nExitCode, 2);
    EXPECT_EQ(none.strOut, "");
    EXPECT_NE(none.strErr.find("--workdir"), std::string::npos) << none.strErr;
}

struct UsageCase {
    const char* pszName;
    std::vector<std::string> arrArgs; // "WD" stands for the working directory
};

void PrintTo(const UsageCase& c, std::ostream* os)
{
    *os << c.pszName;
}

class MaintenanceUsageTest : public MaintenanceCommandsTest, public testing::WithParamInterface<UsageCase> {};

TEST_P(MaintenanceUsageTest, BadUsageChangesNothingAndExitsWithTwo)
{
    AddMailbox("Inbox", 2);
    MarkDeleted("Inbox", 0);
    const std::string strBefore = ReadWholeFile(m_strWorkDir + "Inbox.qbx");
    std::vector<std::string> arrArgs = GetParam().arrArgs;
    for (std::string& strArg : arrArgs) {
        if (strArg == "WD")
            strArg = m_strWorkDir;
    }

    CommandResult result = Run(arrArgs);

    EXPECT_EQ(result.nExitCode, 2) << result.strErr;
    EXPECT_NE(result.strErr, "");
    EXPECT_EQ(ReadWholeFile(m_strWorkDir + "Inbox.qbx"), strBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MaintenanceUsageTest,
    testing::Values(UsageCase{"UnknownMailbox", {"compact", "--workdir", "WD", "--no-backup", "Inbox", "Outbox"}},
                    UsageCase{"MailboxWithExtension", {"compact", "--workdir", "WD", "--no-backup", "Inbox.qbx"}},
                    UsageCase{"BothBackupAnswers",
                              {"compact", "--workdir", "WD", "--no-backup", "--backup-to", "WD", "--all"}},
                    UsageCase{"AllAndNames", {"repair", "--workdir", "WD", "--no-backup", "--all", "Inbox"}},
                    UsageCase{"MissingBackupFolder",
                              {"backup", "--workdir", "WD", "--backup-to", "/nonexistent/x", "--all"}},
                    UsageCase{"WorkdirNotAFolder", {"compact", "--workdir", "/nonexistent/wd", "--all"}},
                    UsageCase{"UnknownOption", {"list", "--workdir", "WD", "--option", "migrate"}}),
    [](const testing::TestParamInfo<UsageCase>& info) { return info.param.pszName; });

// Ctrl-C while a compaction copies messages: the run stops at its next check,
// says so, and the mailbox keeps every message.
TEST_F(MaintenanceCommandsTest, InterruptAbortsTheRunAndKeepsTheMailbox)
{
    AddMailbox("Inbox", 6000, 1000);
    MarkDeleted("Inbox", 0);
    {
        CMailbox settle(m_strWorkDir + "Inbox");
    }
    const std::string strData = ReadWholeFile(m_strWorkDir + "Inbox.qbx");
    const std::string strIndex = ReadWholeFile(m_strWorkDir + "Inbox.qoc");
    const std::string strOut = m_dir.Path("out");

    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int nOut = ::open(strOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int nNull = ::open("/dev/null", O_RDWR);
        ::dup2(nNull, 0);
        ::dup2(nOut, 1);
        ::dup2(nNull, 2);
        ::setenv("PELLOQUIN_ZVL_WORKDIR", "", 1);
        ::execl(PELLOQUIN_BINARY, PELLOQUIN_BINARY, "compact", "--workdir", m_strWorkDir.c_str(), "--no-backup",
                "Inbox", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The temporary index appears when the copying begins.
    const std::string strTempIndex = m_strWorkDir + "Temp/Repair_Mailbox.qoc";
    int nStatus = 0;
    bool bExited = false;
    for (int i = 0; i < 60000 && !std::filesystem::exists(strTempIndex); ++i) {
        if (::waitpid(pid, &nStatus, WNOHANG) == pid) {
            bExited = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(bExited) << "the run ended before it could be interrupted";
    ::kill(pid, SIGINT);
    ASSERT_EQ(::waitpid(pid, &nStatus, 0), pid);

    ASSERT_TRUE(WIFEXITED(nStatus));
    EXPECT_EQ(WEXITSTATUS(nStatus), 130);
    EXPECT_EQ(LastLine(ReadWholeFile(strOut)), "Compact Operation Aborted\n");
    EXPECT_EQ(ReadWholeFile(m_strWorkDir + "Inbox.qbx"), strData);
    EXPECT_EQ(ReadWholeFile(m_strWorkDir + "Inbox.qoc"), strIndex);
}

TEST_F(MaintenanceCommandsTest, AMailboxWaitingInItsCopyIsPutBackBeforeNamesAreLookedUp)
{
    // A run killed halfway through replacing Inbox: its data file is already
    // the rebuilt one, its index is gone, and the note names it.
    AddMailbox("Inbox", 3);
    MarkDeleted("Inbox", 0);
    ASSERT_EQ(Run({"compact", "--workdir", m_strWorkDir, "--no-backup", "Inbox"}).nExitCode, 0);
    const std::string strTemp = m_strWorkDir + "Temp/Repair_Mailbox";
    const std::string strNote = strTemp + ".restore";
    WriteWholeFile(strNote, m_strWorkDir + "Inbox\n.qbx 1 1:1\n.qoc 1 1:1\n");
    std::filesystem::remove(m_strWorkDir + "Inbox.qoc");

    CommandResult list = Run({"list", "--workdir", m_strWorkDir});
    EXPECT_NE(list.strOut.find("\nInbox "), std::string::npos) << list.strOut;
    EXPECT_NE(list.strOut.find("  waiting to be restored from " + strTemp + ".qbx"), std::string::npos)
        << list.strOut;

    CommandResult compact = Run({"compact", "--workdir", m_strWorkDir, "--no-backup", "Inbox"});
    EXPECT_EQ(compact.nExitCode, 0) << compact.strErr;
    EXPECT_EQ(LastLine(compact.strOut), "1 MailBox Compacted successfully\n");
    EXPECT_NE(compact.strErr.find("Inbox: put back from its complete copy"), std::string::npos) << compact.strErr;
    EXPECT_EQ(Bodies("Inbox"), (std::vector<std::string>{"Inbox body 1", "Inbox body 2"}));
    EXPECT_FALSE(std::filesystem::exists(strNote));
}

TEST_F(MaintenanceCommandsTest, EveryMailboxNotDoneIsNamedWithItsReason)
{
    AddMailbox("Inbox", 2);
    AddMailbox("Broken", 2);
    AddMailbox("Held", 2);
    // An index that accounts for only part of the data file.
    const std::string strBroken = m_strWorkDir + "Broken.qbx";
    WriteWholeFile(strBroken, ReadWholeFile(strBroken) + "stray bytes no record names");
    CMailbox held(m_strWorkDir + "Held");
    ASSERT_TRUE(held.IsOpen());

    CommandResult result = Run({"compact", "--workdir", m_strWorkDir, "--no-backup", "--all"});

    EXPECT_EQ(result.nExitCode, 3);
    EXPECT_EQ(LastLine(result.strOut), "1 MailBox Compacted successfully\n");
    EXPECT_NE(result.strErr.find("Broken: not done: it needs a repair"), std::string::npos) << result.strErr;
    EXPECT_NE(result.strErr.find("Held: not done: it is in use by another program"), std::string::npos)
        << result.strErr;
    EXPECT_EQ(Bodies("Broken").size(), 2u);
}

TEST_F(MaintenanceCommandsTest, ASecondRunOnTheSameInstallationIsRefused)
{
    AddMailbox("Inbox", 2);
    MarkDeleted("Inbox", 0);
    const std::string strIndex = ReadWholeFile(m_strWorkDir + "Inbox.qoc");
    const int nLock = ::open((m_strWorkDir + ".pelloquin.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(nLock, 0);
    ASSERT_EQ(::flock(nLock, LOCK_EX | LOCK_NB), 0);

    CommandResult result = Run({"compact", "--workdir", m_strWorkDir, "--no-backup", "Inbox"});
    ::close(nLock);

    EXPECT_EQ(result.nExitCode, 1);
    EXPECT_EQ(result.strOut, "");
    EXPECT_NE(result.strErr.find("Another maintenance or migration run is working on this installation"),
              std::string::npos)
        << result.strErr;
    EXPECT_EQ(ReadWholeFile(m_strWorkDir + "Inbox.qoc"), strIndex);
}

} // namespace
