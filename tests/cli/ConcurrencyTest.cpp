// Runs and other programs at the same time on one installation, with real
// processes of the built program: a second run is refused and changes
// nothing, mail added during a run is never lost, a backup never copies a
// mailbox half written, and a mailbox another program holds is skipped and
// left as it was. Where another program must meet a run at work, the run is
// held still (CProcessPause) while it holds the lock in question, so the
// meeting never depends on how fast the machine is.
#include "CommandRunner.h"
#include "ProcessPause.h"
#include "TempDir.h"
#include "TestServices.h"

#include "maintenance/AppContext.h"
#include "maintenance/MailboxBackup.h"
#include "store/FileNames.h"
#include "store/InstallationLock.h"
#include "store/Mailbox.h"
#include "store/MailboxFormat.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace {

// The result line, which a run prints last, below its line per mailbox and
// its summary.
std::string LastLine(const std::string& strOut)
{
    const size_t nEnd = !strOut.empty() && strOut.back() == '\n' ? strOut.size() - 1 : strOut.size();
    const size_t nStart = nEnd == 0 ? std::string::npos : strOut.rfind('\n', nEnd - 1);
    return strOut.substr(nStart == std::string::npos ? 0 : nStart + 1);
}

namespace fs = std::filesystem;
namespace fmt = MailboxFormat;

using Clock = std::chrono::steady_clock;

// No test here waits longer than this for a run to finish.
constexpr std::chrono::seconds RunTimeLimit(180);

class ConcurrencyTest : public testing::Test {
protected:
    ConcurrencyTest() : m_strWorkDir(m_dir.Path("wd/"))
    {
        fs::create_directories(FileNames::TempFolderOf(m_strWorkDir));
        fs::create_directories(UserFolders());
        m_dir.MakeDir("config");
        m_dir.MakeDir("backups");
        m_dir.WriteFile("header", "From: adder@example.org\r\nSubject: added");
    }

    ~ConcurrencyTest() override
    {
        for (pid_t pid : m_arrRunning) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    std::string UserFolders() const
    {
        CAppContext app;
        app.m_strWorkingDir = m_strWorkDir;
        return app.GetUserFoldersDirectory();
    }

    std::string CleanBackupFolder() const { return CMailboxBackup(UserFolders(), CEnv::Default()).GetBackupFolder(); }

    // The helper library must not find a working directory of the machine's
    // user.
    std::map<std::string, std::string> Environment() const
    {
        return {{"XDG_CONFIG_HOME", m_dir.Path("config")},
                {"XDG_STATE_HOME", m_dir.Path("state")},
                {"PELLOQUIN_ZVL_WORKDIR", ""}};
    }

    CommandResult Run(const std::vector<std::string>& arrArgs) const
    {
        return RunCommand(PELLOQUIN_BINARY, arrArgs, Environment());
    }

    // Starts the program without waiting; its output goes to strOutName and
    // strOutName + ".err" in the test's folder.
    pid_t Start(const std::vector<std::string>& arrArgs, const std::string& strOutName)
    {
        const std::string strOut = m_dir.Path(strOutName);
        const std::string strErr = strOut + ".err";
        const std::map<std::string, std::string> mapEnv = Environment();
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int nIn = ::open("/dev/null", O_RDONLY);
            const int nOut = ::open(strOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int nErr = ::open(strErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (nIn < 0 || nOut < 0 || nErr < 0)
                ::_exit(127);
            ::dup2(nIn, 0);
            ::dup2(nOut, 1);
            ::dup2(nErr, 2);
            for (const auto& [strName, strValue] : mapEnv)
                ::setenv(strName.c_str(), strValue.c_str(), 1);
            std::vector<char*> argv{const_cast<char*>(PELLOQUIN_BINARY)};
            for (const std::string& strArg : arrArgs)
                argv.push_back(const_cast<char*>(strArg.c_str()));
            argv.push_back(nullptr);
            ::execv(PELLOQUIN_BINARY, argv.data());
            ::_exit(127);
        }
        if (pid > 0)
            m_arrRunning.push_back(pid);
        return pid;
    }

    // The exit status once the process ended; -1 when it did not exit
    // normally.
    int Wait(pid_t pid)
    {
        int nStatus = 0;
        const bool bReaped = ::waitpid(pid, &nStatus, 0) == pid;
        std::erase(m_arrRunning, pid);
        return bReaped && WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
    }

    // True while the process runs; an ended one is reaped and its status
    // kept in *pnExit.
    bool IsRunning(pid_t pid, int* pnExit)
    {
        int nStatus = 0;
        if (::waitpid(pid, &nStatus, WNOHANG) != pid)
            return true;
        std::erase(m_arrRunning, pid);
        *pnExit = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
        return false;
    }

    // The run pid holds the installation and is in the middle of a
    // compaction: its temporary copy is there.
    bool HoldsInstallationAndCopies(pid_t pid) const
    {
        return HoldsFileLock(pid, FileNames::RunLockOf(m_strWorkDir)) &&
               fs::exists(FileNames::IndexFileOf(FileNames::TempMailboxOf(m_strWorkDir)));
    }

    // The run pid holds the mailbox at strBase, so no other program may
    // change it.
    static bool HoldsMailbox(pid_t pid, const std::string& strBase)
    {
        return HoldsFileLock(pid, FileNames::IndexFileOf(strBase));
    }

    // A mailbox of nCount messages with bodies "<name> body <n>", padded to
    // nBodySize bytes, and settled (opened once more, as every run opens it).
    void AddMailbox(const std::string& strRelative, int nCount, size_t nBodySize = 0)
    {
        fs::create_directories(fs::path(m_strWorkDir + strRelative).parent_path());
        {
            CMailbox mailbox(m_strWorkDir + strRelative, TestServices());
            ASSERT_TRUE(mailbox.IsOpen());
            for (int n = 0; n < nCount; ++n) {
                std::string strBody = strRelative + " body " + std::to_string(n);
                strBody.resize(std::max(strBody.size(), nBodySize), '.');
                ASSERT_GE(mailbox.AddMessage("Subject: " + std::to_string(n), strBody, {}, 0), 0);
            }
            ASSERT_TRUE(mailbox.Flush());
        }
        CMailbox settle(m_strWorkDir + strRelative, TestServices());
    }

    // Marks the mailbox's first message as deleted, as Zarvell does.
    void DeleteFirst(const std::string& strRelative)
    {
        const std::string strPath = FileNames::IndexFileOf(m_strWorkDir + strRelative);
        std::string strIndex = ReadWholeFile(strPath);
        const size_t nAt = strIndex.find(fmt::RecordMarker, fmt::IndexHeader::Size);
        ASSERT_NE(nAt, std::string::npos);
        strIndex[nAt + fmt::IndexRecord::DeletedFlagOffset] = static_cast<char>(fmt::IndexRecord::DeletedFlagDeleted);
        WriteWholeFile(strPath, strIndex);
        CMailbox settle(m_strWorkDir + strRelative, TestServices());
    }

    std::vector<std::string> Bodies(const std::string& strBase) const
    {
        CMailbox mailbox(strBase, TestServices(), MailboxAccess::Inspect);
        std::vector<std::string> arrBodies;
        for (int n = 0; n < mailbox.GetMessageCount(); ++n)
            arrBodies.push_back(mailbox.GetBody(n));
        return arrBodies;
    }

    std::map<std::string, std::string> Bytes(const std::string& strRelative) const
    {
        std::map<std::string, std::string> mapBytes;
        for (std::string_view strExtension : fmt::FileSetExtensions) {
            const std::string strPath = FileNames::FileOf(m_strWorkDir + strRelative, strExtension);
            if (fs::exists(strPath))
                mapBytes[std::string(strExtension)] = ReadWholeFile(strPath);
        }
        return mapBytes;
    }

    // Adds one message with body strBody to the mailbox at strBase; the exit
    // status of "add".
    int Add(const std::string& strBase, const std::string& strBody)
    {
        m_dir.WriteFile("body", strBody);
        return Run({"add", strBase, "--header", m_dir.Path("header"), "--body", m_dir.Path("body")}).nExitCode;
    }

    // Adds messages to strBase, one "add" at a time, for as long as the
    // process pid runs; the bodies of the adds that said they succeeded.
    std::vector<std::string> AddWhileRunning(pid_t pid, const std::string& strBase, int* pnExit, int* pnRefused)
    {
        std::vector<std::string> arrAdded;
        const auto end = Clock::now() + RunTimeLimit;
        for (int n = 0; IsRunning(pid, pnExit); ++n) {
            if (Clock::now() > end) {
                ADD_FAILURE() << "the run did not end in time";
                break;
            }
            const std::string strBody = "added while running " + std::to_string(n);
            const int nExit = Add(strBase, strBody);
            if (nExit == 0)
                arrAdded.push_back(strBody);
            else
                ++*pnRefused;
        }
        return arrAdded;
    }

    static std::string InUseText(const std::string& strMailbox)
    {
        return strMailbox + ": failed: it is in use by another program";
    }

    CTempDir m_dir;
    std::string m_strWorkDir;
    std::vector<pid_t> m_arrRunning;
};

// A mailbox large enough that compacting it takes seconds under the
// sanitizers, so that other programs meet the run in the middle of it.
constexpr int BigCount = 20000;
constexpr size_t BigBodySize = 1000;

struct SecondRunCase {
    const char* pszName;
    std::vector<std::string> arrArgs; // "WD" and "BACKUPS" stand for the folders
};

TEST_F(ConcurrencyTest, ASecondRunIsRefusedAndChangesNothing)
{
    AddMailbox("Big", BigCount, BigBodySize);
    DeleteFirst("Big");
    AddMailbox("Other", 3);
    DeleteFirst("Other");
    const auto other = Bytes("Other");
    AddMailbox("old/Archive", 2);
    const std::string strOldFile = FileNames::DataFileOf(m_strWorkDir + "old/Archive");

    const pid_t pid = Start({"compact", "--workdir", m_strWorkDir, "--no-backup", "Big"}, "first");
    CProcessPause pause(pid);
    int nExit = -1;
    ASSERT_EQ(pause.StopWhen([&] { return HoldsInstallationAndCopies(pid); }, RunTimeLimit, &nExit),
              CProcessPause::Outcome::Stopped)
        << "the first run ended (" << nExit << ") before it could be held in its copy: " << m_dir.ReadFile("first.err");

    const std::vector<SecondRunCase> arrCases = {
        {"compact", {"compact", "--workdir", "WD", "--no-backup", "Other"}},
        {"repair", {"repair", "--workdir", "WD", "--no-backup", "Other"}},
        {"backup", {"backup", "--workdir", "WD", "--backup-to", "BACKUPS", "Other"}},
        {"clean", {"clean", "--workdir", "WD", "Other"}},
        {"migrate-mailboxes", {"migrate-mailboxes", "--workdir", "WD", "--yes", strOldFile}},
    };
    for (SecondRunCase c : arrCases) {
        for (std::string& strArg : c.arrArgs) {
            if (strArg == "WD")
                strArg = m_strWorkDir;
            else if (strArg == "BACKUPS")
                strArg = m_dir.Path("backups");
        }
        const CommandResult second = Run(c.arrArgs);

        EXPECT_EQ(second.nExitCode, 1) << c.pszName << ": " << second.strErr;
        EXPECT_NE(second.strErr.find(InstallationBusyText), std::string::npos) << c.pszName << ": " << second.strErr;
        EXPECT_EQ(Bytes("Other"), other) << c.pszName;
        EXPECT_TRUE(fs::is_empty(m_dir.Path("backups"))) << c.pszName;
        // Neither a clean copy nor a migrated mailbox was made.
        EXPECT_TRUE(fs::is_empty(UserFolders())) << c.pszName;
    }
    pause.Resume();
    EXPECT_EQ(Wait(pid), 0) << m_dir.ReadFile("first.err");
    EXPECT_EQ(LastLine(m_dir.ReadFile("first")), "1 MailBox Compacted successfully\n");
    EXPECT_EQ(Bodies(m_strWorkDir + "Big").size(), static_cast<size_t>(BigCount - 1));
}

// Every add that said it succeeded is in the mailbox afterwards, once;
// adds while the run holds the mailbox are refused, not lost.
TEST_F(ConcurrencyTest, MailAddedDuringACompactionIsNeverLost)
{
    AddMailbox("Big", BigCount, BigBodySize);
    DeleteFirst("Big");
    const std::string strBase = m_strWorkDir + "Big";
    std::vector<std::string> arrExpected = Bodies(strBase);

    const pid_t pid = Start({"compact", "--workdir", m_strWorkDir, "--no-backup", "Big"}, "compact");
    int nExit = -1;
    {
        CProcessPause pause(pid);
        ASSERT_EQ(pause.StopWhen([&] { return HoldsMailbox(pid, strBase) && HoldsInstallationAndCopies(pid); },
                                 RunTimeLimit, &nExit),
                  CProcessPause::Outcome::Stopped)
            << "the run ended (" << nExit << ") before it could be held in its copy: " << m_dir.ReadFile("compact.err");
        EXPECT_NE(Add(strBase, "added while the run holds the mailbox"), 0)
            << "an add changed the mailbox while the run was copying it";
    }
    int nRefused = 0;
    const std::vector<std::string> arrAdded = AddWhileRunning(pid, strBase, &nExit, &nRefused);

    ASSERT_EQ(nExit, 0) << m_dir.ReadFile("compact.err");
    EXPECT_EQ(LastLine(m_dir.ReadFile("compact")), "1 MailBox Compacted successfully\n");
    arrExpected.insert(arrExpected.end(), arrAdded.begin(), arrAdded.end());
    const std::vector<std::string> arrBodies = Bodies(strBase);
    EXPECT_EQ(arrBodies.size(), arrExpected.size());
    EXPECT_TRUE(arrBodies == arrExpected) << arrAdded.size() << " adds succeeded, " << nRefused << " were refused";
    // Mail can still be added once the run is over.
    EXPECT_EQ(Add(strBase, "after the run"), 0);
    EXPECT_EQ(Bodies(strBase).back(), "after the run");
}

// A backup copies a mailbox only while it holds it: every copy is a whole
// mailbox, each index record pointing inside its own data file. Each backup
// is held still while it holds the mailbox, if it is met there, and an add
// then is refused; adds go on while it finishes. Backups run until at least
// one was met holding the mailbox.
TEST_F(ConcurrencyTest, MailAddedDuringBackupsNeverTearsACopy)
{
    AddMailbox("Big", BigCount / 2, BigBodySize);
    const std::string strBase = m_strWorkDir + "Big";
    const std::vector<std::string> arrBefore = Bodies(strBase);
    constexpr int MinimumBackups = 3;
    constexpr int MaximumBackups = 10;

    int nBackups = 0;
    int nHeld = 0;
    std::vector<std::string> arrAdded;
    int nRefused = 0;
    for (; (nBackups < MinimumBackups || nHeld == 0) && nBackups < MaximumBackups; ++nBackups) {
        const std::string strName = "backup" + std::to_string(nBackups);
        const pid_t pid =
            Start({"backup", "--workdir", m_strWorkDir, "--backup-to", m_dir.Path("backups"), "Big"}, strName);
        int nExit = -1;
        CProcessPause pause(pid);
        const CProcessPause::Outcome outcome =
            pause.StopWhen([&] { return HoldsMailbox(pid, strBase); }, RunTimeLimit, &nExit);
        ASSERT_NE(outcome, CProcessPause::Outcome::TimedOut) << m_dir.ReadFile(strName + ".err");
        if (outcome == CProcessPause::Outcome::Stopped) {
            ++nHeld;
            EXPECT_NE(Add(strBase, "added while a backup holds the mailbox"), 0)
                << "an add changed the mailbox while a backup was copying it";
            pause.Resume();
            const std::vector<std::string> arrNew = AddWhileRunning(pid, strBase, &nExit, &nRefused);
            arrAdded.insert(arrAdded.end(), arrNew.begin(), arrNew.end());
        } else {
            std::erase(m_arrRunning, pid);
        }
        ASSERT_EQ(nExit, 0) << m_dir.ReadFile(strName + ".err");
    }
    const int nAdded = static_cast<int>(arrAdded.size());
    std::cout << "[ adds     ] " << nAdded << " added and " << nRefused << " refused during " << nBackups
              << " backups, " << nHeld << " of them met holding the mailbox\n";
    ASSERT_GT(nHeld, 0) << "no backup held the mailbox long enough to be met there (make the mailbox larger)";

    int nCopies = 0;
    for (const auto& entry : fs::directory_iterator(m_dir.Path("backups"))) {
        if (entry.path().extension() != fmt::DataExtension)
            continue;
        ++nCopies;
        const std::string strCopy = (entry.path().parent_path() / entry.path().stem()).string();
        const uint64_t nDataSize = fs::file_size(entry.path());
        CMailbox copy(strCopy, TestServices(), MailboxAccess::Inspect);
        ASSERT_TRUE(copy.IsOpen()) << strCopy;
        ASSERT_GE(copy.GetMessageCount(), static_cast<int>(arrBefore.size())) << strCopy;
        for (int n = 0; n < copy.GetMessageCount(); ++n) {
            IndexRecord record;
            ASSERT_TRUE(copy.GetIndexRecord(n, &record)) << strCopy << " record " << n;
            EXPECT_LE(uint64_t{record.dwDataOffset} + record.dwDataLength, nDataSize)
                << strCopy << ": record " << n << " points beyond its data file";
        }
        std::vector<std::string> arrCopied(arrBefore.size());
        for (size_t n = 0; n < arrBefore.size(); ++n)
            arrCopied[n] = copy.GetBody(static_cast<int>(n));
        EXPECT_TRUE(arrCopied == arrBefore) << strCopy << " lost or changed messages it had before";
    }
    EXPECT_EQ(nCopies, nBackups);
    EXPECT_EQ(Bodies(strBase).size(), arrBefore.size() + static_cast<size_t>(nAdded));
}

struct HeldCase {
    const char* pszName;
    std::vector<std::string> arrArgs; // "WD" and "BACKUPS" stand for the folders
    std::string_view strHeldExtension;
};

void PrintTo(const HeldCase& c, std::ostream* os)
{
    *os << c.pszName;
}

class HeldMailboxTest : public ConcurrencyTest, public testing::WithParamInterface<HeldCase> {};

// Another program holds one file of "Held" (flock, as every opener takes
// them): the run skips that mailbox with its reason, leaves it as it was,
// does the other, and says it did not do everything.
TEST_P(HeldMailboxTest, AMailboxHeldByAnotherProgramIsSkippedAndLeftAsItWas)
{
    AddMailbox("Held", 3);
    DeleteFirst("Held");
    AddMailbox("Free", 3);
    DeleteFirst("Free");
    const auto held = Bytes("Held");
    const std::string strHeldFile = FileNames::FileOf(m_strWorkDir + "Held", GetParam().strHeldExtension);
    const int nHolder = ::open(strHeldFile.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(nHolder, 0);
    ASSERT_EQ(::flock(nHolder, LOCK_EX | LOCK_NB), 0);
    std::vector<std::string> arrArgs = GetParam().arrArgs;
    for (std::string& strArg : arrArgs) {
        if (strArg == "WD")
            strArg = m_strWorkDir;
        else if (strArg == "BACKUPS")
            strArg = m_dir.Path("backups");
    }

    const CommandResult result = Run(arrArgs);
    ::close(nHolder);

    // Free was done, Held was not: only part of the run was done.
    EXPECT_EQ(result.nExitCode, 3) << result.strErr;
    EXPECT_NE(result.strOut.find(InUseText("Held")), std::string::npos) << result.strOut;
    EXPECT_EQ(LastLine(result.strOut), "1 mailbox not done: Held\n");
    EXPECT_EQ(result.strErr, "") << "told more than once";
    EXPECT_EQ(Bytes("Held"), held);
    EXPECT_EQ(Bodies(m_strWorkDir + "Held").size(), 2u);
    for (const std::string& strFolder : {m_dir.Path("backups"), CleanBackupFolder()}) {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(strFolder, ec))
            EXPECT_NE(entry.path().filename().string().rfind("Held", 0), 0u) << "a copy was made: " << entry.path();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeldMailboxTest,
    testing::Values(
        HeldCase{
            "CompactIndexHeld", {"compact", "--workdir", "WD", "--no-backup", "Held", "Free"}, fmt::IndexExtension},
        HeldCase{"CompactDataHeld", {"compact", "--workdir", "WD", "--no-backup", "Held", "Free"}, fmt::DataExtension},
        HeldCase{"RepairIndexHeld", {"repair", "--workdir", "WD", "--no-backup", "Held", "Free"}, fmt::IndexExtension},
        HeldCase{"BackupIndexHeld",
                 {"backup", "--workdir", "WD", "--backup-to", "BACKUPS", "Held", "Free"},
                 fmt::IndexExtension},
        HeldCase{"BackupDataHeld",
                 {"backup", "--workdir", "WD", "--backup-to", "BACKUPS", "Held", "Free"},
                 fmt::DataExtension},
        HeldCase{"CleanIndexHeld", {"clean", "--workdir", "WD", "Held", "Free"}, fmt::IndexExtension},
        HeldCase{"CleanDataHeld", {"clean", "--workdir", "WD", "Held", "Free"}, fmt::DataExtension}),
    [](const testing::TestParamInfo<HeldCase>& info) { return info.param.pszName; });

} // namespace
