// What a run writes as it goes, seen from outside the program: a line per
// mailbox the moment it is finished (in a pipe as on a terminal), the
// progress line only on a terminal and never left half drawn, and migration
// without a line per message.
#include "ByteSize.h"
#include "CommandRunner.h"
#include "MigrationTestSupport.h"
#include "ProcessPause.h"
#include "TempDir.h"
#include "platform/TerminalCheck.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

constexpr const char* ClearLine = "\r\033[K";

std::vector<std::string> Lines(const std::string& strText)
{
    std::vector<std::string> arrLines;
    std::istringstream lines(strText);
    for (std::string strLine; std::getline(lines, strLine);)
        arrLines.push_back(strLine);
    return arrLines;
}

// The environment every run gets: no working directory of the machine's
// user, and a log of its own.
std::vector<std::string> Environment(const CTempDir& dir, const std::map<std::string, std::string>& mapExtra)
{
    std::map<std::string, std::string> mapEnv = {
        {"XDG_CONFIG_HOME", dir.Path("config")}, {"XDG_STATE_HOME", dir.Path("state")}, {"PELLOQUIN_ZVL_WORKDIR", ""}};
    for (const auto& [strName, strValue] : mapExtra)
        mapEnv[strName] = strValue;
    std::vector<std::string> arrEnv;
    for (const auto& [strName, strValue] : mapEnv)
        arrEnv.push_back(strName + "=" + strValue);
    return arrEnv;
}

// Starts the program with standard input closed, standard output on
// nStdout and standard error on nStderr; the caller waits for it.
pid_t Start(const std::vector<std::string>& arrArgs, const std::vector<std::string>& arrEnv, int nStdout, int nStderr)
{
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    const int nIn = ::open("/dev/null", O_RDONLY);
    ::dup2(nIn, 0);
    ::dup2(nStdout, 1);
    ::dup2(nStderr, 2);
    for (const std::string& strVariable : arrEnv)
        ::putenv(const_cast<char*>(strVariable.c_str()));
    std::vector<char*> argv = {const_cast<char*>(PELLOQUIN_BINARY)};
    for (const std::string& strArg : arrArgs)
        argv.push_back(const_cast<char*>(strArg.c_str()));
    argv.push_back(nullptr);
    ::execv(PELLOQUIN_BINARY, argv.data());
    ::_exit(127);
}

int Wait(pid_t pid)
{
    int nStatus = 0;
    return ::waitpid(pid, &nStatus, 0) == pid && WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
}

// Whether the process is inside a write to its standard output, which a full
// pipe holds it in.
bool IsBlockedWritingStdout(pid_t pid)
{
    std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
    std::string strNumber;
    std::string strFd;
    syscall >> strNumber >> strFd;
    return strNumber == "1" && strFd == "0x1";
}

class RunOutputTest : public testing::Test {
protected:
    RunOutputTest() : m_strWorkDir(m_dir.Path("wd/"))
    {
        m_dir.MakeDir("wd/Temp");
        m_dir.MakeDir("wd/UserFolders");
        m_dir.MakeDir("config");
        m_dir.MakeDir("backups");
        m_dir.WriteFile("header", "Subject: a message\r\n");
    }

    // The program's exit status; its standard output and error go to one
    // file, so their order shows, or to two.
    CommandResult Run(const std::vector<std::string>& arrArgs, const std::map<std::string, std::string>& mapEnv,
                      bool bOneFile = false)
    {
        const int nOut = ::open(m_dir.Path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int nErr = bOneFile ? nOut : ::open(m_dir.Path("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        CommandResult result;
        result.nExitCode = Wait(Start(arrArgs, Environment(m_dir, mapEnv), nOut, nErr));
        ::close(nOut);
        if (!bOneFile)
            ::close(nErr);
        result.strOut = m_dir.ReadFile("out");
        result.strErr = bOneFile ? std::string() : m_dir.ReadFile("err");
        return result;
    }

    // A mailbox of nCount messages of nBodySize bytes, written by the
    // program's own "add".
    void AddMailbox(const std::string& strRelative, int nCount, size_t nBodySize = 100)
    {
        m_dir.WriteFile("body", std::string(nBodySize, 'b'));
        for (int n = 0; n < nCount; ++n) {
            const CommandResult result =
                RunCommand(PELLOQUIN_BINARY, {"add", m_strWorkDir + strRelative, "--header", m_dir.Path("header"),
                                              "--body", m_dir.Path("body")});
            ASSERT_EQ(result.nExitCode, 0) << result.strErr;
        }
    }

    uint64_t PairSize(const std::string& strRelative)
    {
        return fs::file_size(m_strWorkDir + strRelative + ".qbx") + fs::file_size(m_strWorkDir + strRelative + ".qoc");
    }

    CTempDir m_dir;
    std::string m_strWorkDir;
};

TEST_F(RunOutputTest, AMailboxLineIsWrittenBeforeTheNextMailboxIsTouched)
{
    AddMailbox("UserFolders/First", 2);
    AddMailbox("UserFolders/Second", 2);
    // A pipe that is already full: the program's first write to it waits
    // until the test reads, so whatever the program did before that write is
    // on the disk while it waits, and nothing after it.
    int arrPipe[2];
    ASSERT_EQ(::pipe(arrPipe), 0);
    ASSERT_GT(::fcntl(arrPipe[1], F_SETPIPE_SZ, 4096), 0);
    ASSERT_EQ(::fcntl(arrPipe[1], F_SETFL, O_NONBLOCK), 0);
    const std::string strFiller(4096, '#');
    size_t nFilled = 0;
    for (ssize_t nWritten; (nWritten = ::write(arrPipe[1], strFiller.data(), strFiller.size())) > 0;)
        nFilled += static_cast<size_t>(nWritten);
    ASSERT_EQ(::fcntl(arrPipe[1], F_SETFL, 0), 0);
    const int nErr = ::open(m_dir.Path("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

    const pid_t pid = Start({"backup", "--workdir", m_strWorkDir, "--backup-to", m_dir.Path("backups"),
                             "UserFolders/First", "UserFolders/Second"},
                            Environment(m_dir, {}), arrPipe[1], nErr);
    ::close(arrPipe[1]);
    ::close(nErr);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!IsBlockedWritingStdout(pid) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));

    const bool bBlocked = IsBlockedWritingStdout(pid);
    const bool bFirstCopied = fs::exists(m_dir.Path("backups/First.qbx"));
    const bool bSecondCopied = fs::exists(m_dir.Path("backups/Second.qbx"));
    std::string strOut;
    char szBuffer[4096];
    for (ssize_t nRead; (nRead = ::read(arrPipe[0], szBuffer, sizeof szBuffer)) > 0;)
        strOut.append(szBuffer, static_cast<size_t>(nRead));
    ::close(arrPipe[0]);
    const int nExitCode = Wait(pid);

    ASSERT_TRUE(bBlocked) << m_dir.ReadFile("err");
    EXPECT_TRUE(bFirstCopied);
    EXPECT_FALSE(bSecondCopied) << "the second mailbox was worked on before the first one's line was written";
    ASSERT_EQ(nExitCode, 0) << m_dir.ReadFile("err");
    ASSERT_GE(strOut.size(), nFilled);
    const std::vector<std::string> arrLines = Lines(strOut.substr(nFilled));
    ASSERT_EQ(arrLines.size(), 4u) << strOut.substr(nFilled);
    EXPECT_EQ(arrLines[0].rfind("UserFolders/First: done, ", 0), 0u) << arrLines[0];
    EXPECT_EQ(arrLines[1].rfind("UserFolders/Second: done, ", 0), 0u) << arrLines[1];
    EXPECT_EQ(arrLines[2].rfind("2 done, 0 failed, 0 skipped; ", 0), 0u) << arrLines[2];
    EXPECT_EQ(arrLines[3], "2 MailBoxes taken Backup successfully");
}

struct PipeCase {
    const char* pszName;
    std::vector<std::string> arrArgs;
    // The lines of standard output after those of the mailboxes (which
    // come first, one each, when bMailboxLines).
    bool bMailboxLines;
    std::vector<std::string> arrTail;
};

void PrintTo(const PipeCase& c, std::ostream* os)
{
    *os << c.pszName;
}

class RunOutputPipeTest : public RunOutputTest, public testing::WithParamInterface<PipeCase> {};

// Without a terminal nothing is redrawn: standard output holds each mailbox's
// line once (a failed one with its reason), then the summary and the result;
// -q the result alone; --json one object.
TEST_P(RunOutputPipeTest, WholeLinesOnlyAndEachMailboxOnce)
{
    const PipeCase& c = GetParam();
    AddMailbox("UserFolders/Done", 2);
    AddMailbox("UserFolders/Failing", 2);
    // Compaction refuses a mailbox whose index does not account for every
    // byte of its data file.
    std::ofstream(m_strWorkDir + "UserFolders/Failing.qbx", std::ios::app) << "stray bytes";
    std::vector<std::string> arrArgs = c.arrArgs;
    for (const char* pszArg :
         {"--workdir", m_strWorkDir.c_str(), "--no-backup", "UserFolders/Done", "UserFolders/Failing"})
        arrArgs.emplace_back(pszArg);

    const CommandResult result = Run(arrArgs, {});

    EXPECT_EQ(result.nExitCode, 3) << result.strErr;
    EXPECT_EQ(result.strOut.find('\r'), std::string::npos) << result.strOut;
    EXPECT_EQ(result.strErr.find('\r'), std::string::npos) << result.strErr;
    std::vector<std::string> arrLines = Lines(result.strOut);
    if (c.bMailboxLines) {
        ASSERT_EQ(arrLines.size(), 2 + c.arrTail.size()) << result.strOut;
        EXPECT_EQ(arrLines[0].rfind("UserFolders/Done: done, ", 0), 0u) << arrLines[0];
        EXPECT_EQ(arrLines[1].rfind("UserFolders/Failing: failed: it needs a repair", 0), 0u) << arrLines[1];
        arrLines.erase(arrLines.begin(), arrLines.begin() + 2);
    }
    ASSERT_EQ(arrLines.size(), c.arrTail.size()) << result.strOut;
    for (size_t i = 0; i < arrLines.size(); ++i)
        EXPECT_EQ(arrLines[i].rfind(c.arrTail[i], 0), 0u) << arrLines[i];
    if (c.arrArgs.back() == "--json") {
        const nlohmann::json report = nlohmann::json::parse(result.strOut);
        EXPECT_EQ(report["mailboxes"].size(), 2u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunOutputPipeTest,
    testing::Values(PipeCase{"Plain",
                             {"compact"},
                             true,
                             {"1 done, 1 failed, 0 skipped; ", "1 MailBox Compacted",
                              "1 mailbox not done: UserFolders/Failing"}},
                    PipeCase{"Quiet", {"compact", "-q"}, false, {"1 MailBox Compacted", "1 mailbox not done: "}},
                    PipeCase{"Json", {"compact", "--json"}, false, {"{\"schema\":1,\"command\":\"compact\""}}),
    [](const testing::TestParamInfo<PipeCase>& info) { return info.param.pszName; });

// On a terminal, one line redrawn in place counts the two mailboxes named out
// of three, tells the bytes of the two, and is cleared before each mailbox's
// line and before the summary, so no line ends half drawn.
TEST_F(RunOutputTest, OnATerminalTheProgressLineCountsTheChosenMailboxesAndIsClearedBeforeEachLine)
{
    AddMailbox("UserFolders/A", 3, 2000);
    AddMailbox("UserFolders/B", 2);
    AddMailbox("UserFolders/C", 5, 3000);

    for (const char* pszCommand : {"compact", "backup"}) {
        SCOPED_TRACE(pszCommand);
        const uint64_t nTotal = PairSize("UserFolders/A") + PairSize("UserFolders/C");
        const CommandResult result = Run({pszCommand, "--workdir", m_strWorkDir, "--backup-to", m_dir.Path("backups"),
                                          "UserFolders/A", "UserFolders/C"},
                                         {{TerminalVariable, "1"}}, true);

        ASSERT_EQ(result.nExitCode, 0) << result.strOut;
        const std::string& strOut = result.strOut;
        const size_t nFirst = strOut.find("mailbox 1 of 2: UserFolders/A, 0 B of " + CByteSize::Text(nTotal, false));
        const size_t nSecond = strOut.find("mailbox 2 of 2: UserFolders/C, ");
        ASSERT_NE(nFirst, std::string::npos) << strOut;
        ASSERT_NE(nSecond, std::string::npos) << strOut;
        EXPECT_LT(nFirst, nSecond);
        EXPECT_EQ(strOut.find(" of 3"), std::string::npos) << strOut;
        EXPECT_NE(strOut.find(std::string(ClearLine) + "UserFolders/A: done, "), std::string::npos) << strOut;
        EXPECT_NE(strOut.find(std::string(ClearLine) + "UserFolders/C: done, "), std::string::npos) << strOut;
        // Every line that shows a progress draw ends with what was written
        // after the draw was cleared.
        for (const std::string& strLine : Lines(strOut)) {
            const size_t nClear = strLine.rfind(ClearLine);
            if (nClear != std::string::npos) {
                EXPECT_EQ(strLine.find('[', nClear + std::string(ClearLine).size()), std::string::npos) << strLine;
            }
        }
        EXPECT_NE(strOut.find("\n2 done, 0 failed, 0 skipped; "), std::string::npos) << strOut;
    }
}

TEST_F(RunOutputTest, QuietOrNotATerminalDrawsNoProgress)
{
    AddMailbox("UserFolders/A", 2);
    for (const auto& [pszQuiet, pszTerminal] :
         std::vector<std::pair<const char*, const char*>>{{"-q", "1"}, {"--bytes", "0"}}) {
        SCOPED_TRACE(std::string(pszQuiet) + " " + pszTerminal);
        const CommandResult result =
            Run({"compact", "--workdir", m_strWorkDir, "--no-backup", pszQuiet, "UserFolders/A"},
                {{TerminalVariable, pszTerminal}}, true);

        EXPECT_EQ(result.nExitCode, 0) << result.strOut;
        EXPECT_EQ(result.strOut.find('\r'), std::string::npos) << result.strOut;
        EXPECT_EQ(result.strOut.find("mailbox 1 of 1"), std::string::npos) << result.strOut;
        EXPECT_NE(result.strOut.find("1 MailBox Compacted successfully\n"), std::string::npos) << result.strOut;
    }
}

class RunOutputWithConverterTest : public RunOutputTest {
protected:
    RunOutputWithConverterTest()
    {
        m_dir.MakeDir("bin");
        fs::copy_file(PELLOQUIN_BINARY, m_dir.Path("bin/pelloquin"));
        fs::copy_file(CONVERTER_LIBRARY, m_dir.Path("bin/libboxshift.so"));
    }

    std::string OldMailbox(const std::string& strName, int nMessages, size_t nBodySize = 4)
    {
        std::vector<OldMessage> arrMessages;
        for (int i = 0; i < nMessages; ++i)
            arrMessages.push_back({"Subject: " + std::to_string(i) + "\r\n", std::string(nBodySize, 'b'), "", {}});
        m_dir.WriteFile("old/" + strName, OldDataFile(arrMessages));
        return m_dir.Path("old/" + strName);
    }
};

// In a pipe migration names each file as it comes to it, each file it could
// not migrate, and the completion: never a line per message.
TEST_F(RunOutputWithConverterTest, InAPipeMigrationWritesNoLinePerMessage)
{
    const std::string strLarge = OldMailbox("Large.qbx", 300);
    const std::string strSmall = OldMailbox("Small.qbx", 2);
    m_dir.WriteFile("old/Foreign.qbx", "not a mailbox");

    const CommandResult result =
        RunCommand(m_dir.Path("bin/pelloquin"),
                   {"migrate-mailboxes", "--workdir", m_strWorkDir, strLarge, m_dir.Path("old/Foreign.qbx"), strSmall},
                   {{"PELLOQUIN_ZVL_WORKDIR", ""}, {"XDG_STATE_HOME", m_dir.Path("state")}});

    EXPECT_EQ(result.nExitCode, 1);
    EXPECT_EQ(result.strOut, "");
    const std::vector<std::string> arrLines = Lines(result.strErr);
    ASSERT_EQ(arrLines.size(), 4u) << result.strErr;
    EXPECT_EQ(arrLines[0], "migrating " + strLarge);
    EXPECT_EQ(arrLines[1], "migrating " + m_dir.Path("old/Foreign.qbx"));
    EXPECT_EQ(arrLines[2].rfind("pelloquin: not migrated: " + m_dir.Path("old/Foreign.qbx") + ": ", 0), 0u)
        << arrLines[2];
    EXPECT_EQ(arrLines[3], "migrating " + strSmall);
    EXPECT_EQ(result.strErr.find('\r'), std::string::npos);

    const std::string strOther = OldMailbox("Other.qbx", 2);
    const CommandResult completed =
        RunCommand(m_dir.Path("bin/pelloquin"), {"migrate-mailboxes", "--workdir", m_strWorkDir, strOther},
                   {{"PELLOQUIN_ZVL_WORKDIR", ""}, {"XDG_STATE_HOME", m_dir.Path("state")}});
    EXPECT_EQ(completed.nExitCode, 0) << completed.strErr;
    EXPECT_EQ(completed.strOut, "Mailbox Migration completed successfully\n");
    EXPECT_EQ(completed.strErr, "migrating " + strOther + "\n");
}

// Ctrl-C while the second mailbox is at work: the first one's line is out
// already, the progress line is cleared, and the end names the second one as
// skipped before the summary and the result.
TEST_F(RunOutputWithConverterTest, CtrlCLeavesTheLinesOfWhatWasDoneAndNamesTheRest)
{
    const CommandResult migrated =
        RunCommand(m_dir.Path("bin/pelloquin"),
                   {"migrate-mailboxes", "--workdir", m_strWorkDir, OldMailbox("Big.qbx", 6000, 1000)},
                   {{"PELLOQUIN_ZVL_WORKDIR", ""}, {"XDG_STATE_HOME", m_dir.Path("state")}});
    ASSERT_EQ(migrated.nExitCode, 0) << migrated.strErr;
    AddMailbox("UserFolders/Migrated/A", 2);
    const int nOut = ::open(m_dir.Path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

    const pid_t pid = Start(
        {"compact", "--workdir", m_strWorkDir, "--no-backup", "UserFolders/Migrated/A", "UserFolders/Migrated/Big"},
        Environment(m_dir, {{TerminalVariable, "1"}}), nOut, nOut);
    ::close(nOut);
    // Held still once the first mailbox's line is out and the second one
    // is in the first half of its copy (the temporary index that appears
    // after that line is the second one's, and it grows a record per message
    // copied), so the signal meets the run there.
    const std::string strTempIndex = m_strWorkDir + "Temp/Repair_Mailbox.qoc";
    const uint64_t nHalfIndex = fs::file_size(m_strWorkDir + "UserFolders/Migrated/Big.qoc") / 2;
    CProcessPause pause(pid);
    int nExit = -1;
    ASSERT_EQ(pause.StopWhen(
                  [&] {
                      std::error_code ec;
                      const uint64_t nSize = fs::file_size(strTempIndex, ec);
                      return !ec && nSize < nHalfIndex &&
                             m_dir.ReadFile("out").find("UserFolders/Migrated/A: done") != std::string::npos;
                  },
                  std::chrono::seconds(60), &nExit),
              CProcessPause::Outcome::Stopped)
        << "the run ended (" << nExit << ") before it could be interrupted: " << m_dir.ReadFile("out");
    ::kill(pid, SIGINT);
    pause.Resume();
    int nStatus = 0;
    ASSERT_EQ(::waitpid(pid, &nStatus, 0), pid);

    ASSERT_TRUE(WIFEXITED(nStatus));
    EXPECT_EQ(WEXITSTATUS(nStatus), 130);
    const std::string strOut = m_dir.ReadFile("out");
    const size_t nFirst = strOut.find(std::string(ClearLine) + "UserFolders/Migrated/A: done, ");
    const size_t nSkipped =
        strOut.find(std::string(ClearLine) +
                    "UserFolders/Migrated/Big: skipped: the run ended before it\n1 done, 0 failed, 1 skipped; ");
    // Told once: not again on standard error.
    EXPECT_EQ(strOut.find("not done: the run ended"), std::string::npos) << strOut;
    ASSERT_NE(nFirst, std::string::npos) << strOut;
    ASSERT_NE(nSkipped, std::string::npos) << strOut;
    EXPECT_LT(nFirst, nSkipped);
    EXPECT_EQ(strOut.find("UserFolders/Migrated/Big: done"), std::string::npos) << strOut;
    const std::string strEnd = "\nCompact Operation Aborted\n1 mailbox not done: UserFolders/Migrated/Big\n";
    EXPECT_EQ(strOut.substr(strOut.size() - std::min(strOut.size(), strEnd.size())), strEnd);
    for (const std::string& strLine : Lines(strOut)) {
        const size_t nClear = strLine.rfind(ClearLine);
        if (nClear != std::string::npos) {
            EXPECT_EQ(strLine.find('[', nClear + std::string(ClearLine).size()), std::string::npos) << strLine;
        }
    }
}

} // namespace
