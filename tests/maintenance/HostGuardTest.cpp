/*
 * Checks how running host processes are recognised, and how CloseHostApplication asks about them,
 * requests their end and waits. The processes come from real children started from
 * PELLOQUIN_FAKE_HOST, from a process table written to a temporary directory, or from a scripted
 * host with its own clock. The guard reaches them through a CHostProcesses pointer and gets its
 * answers from CRecordingPrompts, so a test fixes the answer, runs the guard and then reads the
 * recorded questions, boxes and close requests. With real children, IsReady must hold and the pid
 * must be adopted before the guard runs.
 */
#include "maintenance/HostGuard.h"
#include "platform/LinuxHostProcesses.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Gives the same answer to every question and keeps the texts, so a test can tell a question that
// was asked from a box that was only shown.
class CRecordingPrompts : public CUserPrompts {
public:
    explicit CRecordingPrompts(bool bAnswer) : m_bAnswer(bAnswer) {}

    // Both kinds of box go into one list, so the tests can check text and number but not which
    // kind was used.
    void ShowFrameworkBox(const std::string& strText) override { m_arrBoxes.push_back(strText); }
    void ShowSystemBox(const std::string& strText) override { m_arrBoxes.push_back(strText); }
    bool AskYesNo(Question, const std::string& strText) override
    {
        m_arrQuestions.push_back(strText);
        return m_bAnswer;
    }

    bool m_bAnswer;
    std::vector<std::string> m_arrQuestions;
    std::vector<std::string> m_arrBoxes;
};

// A host instance played by a real process; killed and reaped when the
// object goes, whatever the test did with it.
class CFakeHostProcess {
public:
    // Starts the program with strArgv0 as its argv[0], whatever the program file is called, and
    // blocks until the child writes a byte to standard output or closes it. A failure is not
    // thrown but leaves IsReady false, so tests must check that first.
    CFakeHostProcess(const std::string& strArgv0, std::vector<std::string> arrOptions)
    {
        int arrPipe[2];
        // Close-on-exec keeps the original descriptors out of the child. The copy that dup2 puts
        // on standard output lacks the flag and survives the exec.
        if (::pipe2(arrPipe, O_CLOEXEC) != 0)
            return;
        std::vector<std::string> arrArgs{strArgv0};
        arrArgs.insert(arrArgs.end(), arrOptions.begin(), arrOptions.end());
        std::vector<char*> arrArgv;
        // These pointers refer into arrArgs, which must stay unchanged until posix_spawn has
        // returned.
        for (std::string& strArg : arrArgs)
            arrArgv.push_back(strArg.data());
        arrArgv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, arrPipe[1], STDOUT_FILENO);
        pid_t nPid = 0;
        int nError = ::posix_spawn(&nPid, PELLOQUIN_FAKE_HOST, &actions, nullptr, arrArgv.data(), environ);
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(arrPipe[1]);
        if (nError == 0) {
            m_nPid = nPid;
            // The parent's write end is closed by now, so a child that dies before writing gives
            // end of file (n == 0) instead of a read that never returns. Only a read broken off by
            // a signal is repeated.
            char c = 0;
            ssize_t n;
            do {
                n = ::read(arrPipe[0], &c, 1);
            } while (n < 0 && errno == EINTR);
            m_bReady = n == 1;
        }
        ::close(arrPipe[0]);
    }

    ~CFakeHostProcess()
    {
        // Once reaped, the pid may belong to an unrelated process, so it must not be signalled
        // again.
        if (m_nPid > 0 && !m_bReaped) {
            ::kill(m_nPid, SIGKILL);
            int nStatus = 0;
            ::waitpid(m_nPid, &nStatus, 0);
        }
    }

    // A copy would kill and reap the same child a second time.
    CFakeHostProcess(const CFakeHostProcess&) = delete;
    CFakeHostProcess& operator=(const CFakeHostProcess&) = delete;

    int Pid() const { return m_nPid; }
    bool IsReady() const { return m_nPid > 0 && m_bReady; }

    // True while the process has not ended.
    bool IsAlive()
    {
        if (m_bReaped)
            return false;
        int nStatus = 0;
        // With WNOHANG, 0 means that the child still runs. Its own pid means that this call has
        // just reaped it, so the status is kept for WaitTermSignal, which could not fetch it
        // again.
        pid_t n = ::waitpid(m_nPid, &nStatus, WNOHANG);
        if (n == m_nPid) {
            m_bReaped = true;
            m_nStatus = nStatus;
        }
        return n == 0;
    }

    // Waits for the end and returns the signal that ended it, or 0.
    int WaitTermSignal()
    {
        // Blocks with no time limit, so call it only when the child is expected to end. A status
        // already collected by IsAlive is used as it is.
        if (!m_bReaped) {
            ::waitpid(m_nPid, &m_nStatus, 0);
            m_bReaped = true;
        }
        return WIFSIGNALED(m_nStatus) ? WTERMSIG(m_nStatus) : 0;
    }

    // Kills it and waits until the kernel shows it as a zombie, unreaped.
    void KillLeavingZombie()
    {
        ::kill(m_nPid, SIGKILL);
        // WNOWAIT leaves the child waitable, so m_bReaped stays false and the destructor still has
        // to reap it.
        siginfo_t info{};
        ::waitid(P_PID, static_cast<id_t>(m_nPid), &info, WEXITED | WNOWAIT);
    }

private:
    pid_t m_nPid = -1;
    bool m_bReady = false;
    bool m_bReaped = false;
    int m_nStatus = 0;
};

// The real process table narrowed to the processes a test started, so that
// a real host running on the machine is neither seen nor signalled.
class CChildHostProcesses : public CLinuxHostProcesses {
public:
    CChildHostProcesses() : CLinuxHostProcesses(CEnv::Default(), ProcessTableRoot) {}
    void Adopt(int nPid) { m_setChildren.insert(nPid); }

    std::vector<int> FindInstances() override
    {
        std::vector<int> arrPids = CLinuxHostProcesses::FindInstances();
        // The filter runs after the real scan, so an adopted process is returned only if the base
        // class also recognises it as a host.
        std::erase_if(arrPids, [&](int nPid) { return !m_setChildren.count(nPid); });
        return arrPids;
    }
    bool RequestClose(int nPid) override
    {
        // Recorded before the set is checked, so a request for a process that was not adopted
        // still shows in the test, although it is not passed on.
        m_arrCloseRequests.push_back(nPid);
        return m_setChildren.count(nPid) && CLinuxHostProcesses::RequestClose(nPid);
    }
    // An m_nTimeout of 0 keeps the time the guard asked for; any other value replaces it.
    unsigned CloseTimeout(unsigned nRequested) override { return m_nTimeout ? m_nTimeout : nRequested; }

    std::set<int> m_setChildren;
    std::vector<int> m_arrCloseRequests;
    unsigned m_nTimeout = 0;
};

bool Contains(const std::vector<int>& arrPids, int nPid)
{
    return std::find(arrPids.begin(), arrPids.end(), nPid) != arrPids.end();
}

} // namespace

// --- Recognising host instances in the real process table -----------------

struct HostNameCase {
    const char* pszArgv0;
    const char* pszComm; // nullptr: the kernel name stays the program file's
    bool bHost;
    // GoogleTest finds this by argument-dependent lookup and uses it to describe a failing case,
    // which would otherwise appear as raw bytes.
    friend void PrintTo(const HostNameCase& c, std::ostream* pOut)
    {
        *pOut << '"' << c.pszArgv0 << "\" comm " << (c.pszComm ? c.pszComm : "-");
    }
};

class HostProcessNameTest : public testing::TestWithParam<HostNameCase> {};

TEST_P(HostProcessNameTest, RecognisesTheHostByKernelNameOrArgv0)
{
    const HostNameCase& c = GetParam();
    std::vector<std::string> arrOptions;
    if (c.pszComm)
        arrOptions = {"--comm", c.pszComm};
    CFakeHostProcess process(c.pszArgv0, arrOptions);
    ASSERT_TRUE(process.IsReady());

    // This table is not narrowed, so it may also return a real host on the machine. That is why
    // only the presence or absence of this one pid is checked.
    CLinuxHostProcesses table(CEnv::Default(), ProcessTableRoot);
    EXPECT_EQ(Contains(table.FindInstances(), process.Pid()), c.bHost);
}

// The last part of argv[0] counts, after either kind of slash: Z:\opt/zarvell\ZVL.exe gives
// ZVL.exe and matches, while /opt/ZVL/fake-host has ZVL only as a folder and ZVL.exe/ ends in an
// empty part. ZVL2, ZVLX and ZVL.exe.bak show that a matching beginning is not enough.
INSTANTIATE_TEST_SUITE_P(
    Names, HostProcessNameTest,
    testing::Values(HostNameCase{"ZVL", nullptr, true}, HostNameCase{"/opt/zarvell/ZVL", nullptr, true},
                    HostNameCase{"fake-host", "ZVL", true}, HostNameCase{"fake-host", "ZVL.exe", true},
                    HostNameCase{"C:\\Program Files\\Quorvik\\ZVL.exe", nullptr, true},
                    HostNameCase{"Z:\\opt/zarvell\\ZVL.exe", nullptr, true}, HostNameCase{"ZVL2", "ZVLX", false},
                    HostNameCase{"/opt/ZVL/fake-host", nullptr, false}, HostNameCase{"C:\\ZVL.exe.bak", nullptr, false},
                    HostNameCase{"ZVL.exe/", nullptr, false}, HostNameCase{"fake-host", "zvl-helper", false}));

TEST(HostProcessTableTest, AnEndedButUnreapedInstanceIsNotRunning)
{
    CFakeHostProcess process("ZVL", {});
    ASSERT_TRUE(process.IsReady());
    CLinuxHostProcesses table(CEnv::Default(), ProcessTableRoot);
    // Without this check, the one after the kill would also pass for a process that was never
    // recognised at all.
    ASSERT_TRUE(Contains(table.FindInstances(), process.Pid()));

    process.KillLeavingZombie();
    EXPECT_FALSE(Contains(table.FindInstances(), process.Pid()));
}

// A process table laid out on disk, to show which fields decide.
class FakeProcTableTest : public testing::Test {
protected:
    // Writes one entry in the layout of Linux /proc, where the Uid line has the real id first and
    // the effective id second. strCmdline is written as given, so it must bring its own NUL after
    // each argument.
    void AddProcess(const std::string& strPid, unsigned nRealUid, unsigned nEffectiveUid, char cState,
                    const std::string& strComm, const std::string& strCmdline)
    {
        m_dir.WriteFile(strPid + "/status", "Name:\t" + strComm + "\nState:\t" + cState + " (whatever)\nPid:\t" +
                                                strPid + "\nUid:\t" + std::to_string(nRealUid) + "\t" +
                                                std::to_string(nEffectiveUid) + "\t0\t0\n");
        m_dir.WriteFile(strPid + "/comm", strComm + "\n");
        m_dir.WriteFile(strPid + "/cmdline", strCmdline);
    }

    std::vector<int> Found()
    {
        CLinuxHostProcesses table(CEnv::Default(), m_dir.Root());
        std::vector<int> arrPids = table.FindInstances();
        // Directory listings come in no fixed order, so the pids are sorted before they are
        // compared.
        std::sort(arrPids.begin(), arrPids.end());
        return arrPids;
    }

    CTempDir m_dir;
    unsigned m_nUid = static_cast<unsigned>(::getuid());
};

TEST_F(FakeProcTableTest, OnlyLiveHostProcessesOfTheSameRealUserCount)
{
    using namespace std::string_literals;
    // The s suffix keeps the NUL inside the string: "ZVL\0"s has four characters, while a plain
    // literal would be cut to three on conversion.
    AddProcess("101", m_nUid, m_nUid, 'S', "ZVL", "ZVL\0"s);
    AddProcess("102", m_nUid + 1, m_nUid + 1, 'S', "ZVL", "ZVL\0"s);
    // The effective id is this user's but the real id is not, and the entry is expected to be left
    // out.
    AddProcess("103", m_nUid + 1, m_nUid, 'S', "ZVL", "ZVL\0"s);
    // A zombie has an empty command line but keeps its name, so the state is what rules it out.
    AddProcess("104", m_nUid, m_nUid, 'Z', "ZVL", ""s);
    // Here only argv[0] names the host; the next entry has ZVL as a later argument, which does not
    // count.
    AddProcess("105", m_nUid, m_nUid, 'R', "wine64-preload", "C:\\windows\\ZVL.exe\0-x\0"s);
    AddProcess("106", m_nUid, m_nUid, 'S', "bash", "bash\0ZVL\0"s);
    // An empty command line is no obstacle when the state is live and the kernel name matches.
    AddProcess("107", m_nUid, m_nUid, 'S', "ZVL.exe", ""s);
    AddProcess("self", m_nUid, m_nUid, 'S', "ZVL", "ZVL\0"s);
    m_dir.MakeDir("108");
    // The status file shows a backslash of the kernel name doubled.
    AddProcess("109", m_nUid, m_nUid, 'S', "C:\\\\apps\\\\ZVL.exe", ""s);
    // Once the doubling is undone the name is ZVL with one backslash after it, so its last part is
    // empty and does not match.
    AddProcess("110", m_nUid, m_nUid, 'S', "ZVL\\\\", ""s);

    EXPECT_EQ(Found(), (std::vector<int>{101, 105, 107, 109}));
}

// A process that ends while its entry is read makes the reads fail (ESRCH);
// a directory where a file should be fails the same way (EISDIR).
TEST_F(FakeProcTableTest, EntriesThatFailToReadAreSkipped)
{
    using namespace std::string_literals;
    // Both names of 201 would match, so it is the unreadable status file that has to exclude it.
    m_dir.MakeDir("201/status");
    m_dir.WriteFile("201/comm", "ZVL\n");
    m_dir.WriteFile("201/cmdline", "ZVL\0"s);
    // The kernel name does not match here, so the result hangs on the command line, which is then
    // made unreadable.
    AddProcess("202", m_nUid, m_nUid, 'S', "wine64-preload", "ZVL\0"s);
    // AddProcess has put a regular file here, which must go before a directory can take its name.
    std::filesystem::remove(m_dir.Path("202/cmdline"));
    m_dir.MakeDir("202/cmdline");
    AddProcess("203", m_nUid, m_nUid, 'S', "ZVL", "ZVL\0"s);

    EXPECT_EQ(Found(), (std::vector<int>{203}));
}

TEST_F(FakeProcTableTest, NoProcessTableMeansNoInstances)
{
    CLinuxHostProcesses table(CEnv::Default(), m_dir.Path("missing"));
    EXPECT_TRUE(table.FindInstances().empty());
}

// --- The guard's decisions, on a scripted host and clock --------------------

namespace {

// One host instance that ends after a set number of checks (or never), with
// a clock that only moves when the guard sleeps.
class CScriptedHost : public CHostProcesses {
public:
    // A negative count means that the host never ends. Otherwise it is the number of FindInstances
    // calls that still report pid 42: with 4, the fifth call returns nothing.
    explicit CScriptedHost(int nRunningChecks) : m_nRunningChecks(nRunningChecks) {}

    std::vector<int> FindInstances() override
    {
        m_arrCheckTimes.push_back(m_nNow);
        if (m_nRunningChecks < 0)
            return {42};
        if (m_nRunningChecks > 0) {
            --m_nRunningChecks;
            return {42};
        }
        return {};
    }
    bool RequestClose(int nPid) override
    {
        m_arrCloseRequests.push_back(nPid);
        return true;
    }
    unsigned CloseTimeout(unsigned nRequested) override
    {
        m_nRequestedTimeout = nRequested;
        return nRequested;
    }
    uint64_t NowMillis() override { return m_nNow; }
    void SleepMillis(unsigned nMillis) override
    {
        m_arrSleeps.push_back(nMillis);
        // Time passes only here, so a guard that polled without sleeping would never reach its
        // timeout.
        m_nNow += nMillis;
    }

    int m_nRunningChecks;
    // The start lies far above the timeout, so a guard that compared the clock itself with the
    // limit, rather than the time elapsed, would give up at once and fail the timing test.
    uint64_t m_nNow = 5000000;
    unsigned m_nRequestedTimeout = 0;
    std::vector<uint64_t> m_arrCheckTimes;
    std::vector<int> m_arrCloseRequests;
    std::vector<unsigned> m_arrSleeps;
};

} // namespace

TEST(HostGuardTest, NoInstanceGoesAheadWithoutAsking)
{
    CScriptedHost host(0);
    // The prepared answer is no, so a guard that asked needlessly would also return the wrong
    // result.
    CRecordingPrompts prompts(false);
    EXPECT_TRUE(CloseHostApplication(prompts, Question::CloseHost, HostCloseQuestion, &host));
    EXPECT_TRUE(prompts.m_arrQuestions.empty());
    EXPECT_TRUE(prompts.m_arrBoxes.empty());
    EXPECT_TRUE(host.m_arrCloseRequests.empty());
}

TEST(HostGuardTest, AnswerNoStopsTheOperationWithoutTouchingTheHost)
{
    CScriptedHost host(-1);
    CRecordingPrompts prompts(false);
    // A text other than HostCloseQuestion shows that the caller's wording is what gets asked.
    EXPECT_FALSE(CloseHostApplication(prompts, Question::CloseHost, "Close it?", &host));
    EXPECT_EQ(prompts.m_arrQuestions, std::vector<std::string>{"Close it?"});
    EXPECT_TRUE(prompts.m_arrBoxes.empty());
    EXPECT_TRUE(host.m_arrCloseRequests.empty());
}

TEST(HostGuardTest, AnswerYesAsksTheHostToEndAndWaitsForIt)
{
    CScriptedHost host(4);
    CRecordingPrompts prompts(true);
    EXPECT_TRUE(CloseHostApplication(prompts, Question::CloseHost, HostCloseQuestion, &host));
    EXPECT_EQ(prompts.m_arrQuestions, std::vector<std::string>{HostCloseQuestion});
    // One request is expected even though several checks find the host; the later ones only wait.
    EXPECT_EQ(host.m_arrCloseRequests, std::vector<int>{42});
    EXPECT_TRUE(prompts.m_arrBoxes.empty());
    EXPECT_EQ(host.m_nRunningChecks, 0) << "the guard stopped checking before the host had gone";
}

TEST(HostGuardTest, AHostThatStaysIsWaitedForUntilTheTimeoutIsExceeded)
{
    CScriptedHost host(-1);
    CRecordingPrompts prompts(true);
    // The result is true although the host still runs: in these tests only the answer no holds the
    // operation back.
    EXPECT_TRUE(CloseHostApplication(prompts, Question::CloseHost, HostCloseQuestion, &host));

    EXPECT_EQ(prompts.m_arrBoxes, std::vector<std::string>{"Could not close Zarvell. Please Wait ..!"});
    EXPECT_EQ(host.m_nRequestedTimeout, 10000u);
    // Checks after the close request: the guard gives up at the first one
    // beyond the limit, never at or before it.
    ASSERT_GE(host.m_arrCheckTimes.size(), 3u);
    // Index 0 is the check made before the close request, so waiting is measured from index 1.
    // Having at least three checks keeps the second last at index 1 or later, so the unsigned
    // subtraction below cannot wrap.
    const uint64_t nStart = host.m_arrCheckTimes[1];
    const uint64_t nLast = host.m_arrCheckTimes.back() - nStart;
    const uint64_t nBeforeLast = host.m_arrCheckTimes[host.m_arrCheckTimes.size() - 2] - nStart;
    // For example, with a limit of 10000 and sleeps of 100, the last two checks would fall at
    // 10000 and 10100.
    EXPECT_GT(nLast, HostCloseTimeout);
    EXPECT_LE(nBeforeLast, HostCloseTimeout);
    // A sleep of 0 would spin without moving the clock, and a long one would notice the host's end
    // late.
    for (unsigned nSleep : host.m_arrSleeps) {
        EXPECT_GT(nSleep, 0u);
        EXPECT_LE(nSleep, 100u);
    }
}

// --- The guard against real processes -------------------------------------

TEST(HostGuardProcessTest, NoRunningInstance)
{
    // Nothing is adopted, so the table is empty even if a real host runs on the machine.
    CChildHostProcesses table;
    CRecordingPrompts prompts(true);
    EXPECT_TRUE(CloseHostApplication(prompts, Question::CloseHost, HostCloseQuestion, &table));
    EXPECT_TRUE(prompts.m_arrQuestions.empty());
    EXPECT_TRUE(table.m_arrCloseRequests.empty());
}

TEST(HostGuardProcessTest, AnswerNoLeavesTheHostRunning)
{
    CFakeHostProcess process("ZVL", {});
    ASSERT_TRUE(process.IsReady());
    CChildHostProcesses table;
    // Without this the table would hide the child, and the guard would go ahead without asking.
    table.Adopt(process.Pid());
    CRecordingPrompts prompts(false);

    EXPECT_FALSE(CloseHostApplication(prompts, Question::CloseHost, HostCloseQuestion, &table));
    EXPECT_EQ(prompts.m_arrQuestions.size(), 1u);
    EXPECT_TRUE(table.m_arrCloseRequests.empty());
    EXPECT_TRUE(process.IsAlive());
}

TEST(HostGuardProcessTest, AnswerYesEndsAHostThatHonoursTheRequest)
{
    CFakeHostProcess process("C:\\Zarvell\\ZVL.exe", {});
    ASSERT_TRUE(process.IsReady());
    CChildHostProcesses table;
    table.Adopt(process.Pid());
    CRecordingPrompts prompts(true);

    EXPECT_TRUE(CloseHostApplication(prompts, Question::CloseHost, HostCloseQuestion, &table));
    // The test has not reaped the child yet, so it is a zombie while the guard waits. If zombies
    // counted as running, the guard would run into its timeout and show a box.
    EXPECT_TRUE(prompts.m_arrBoxes.empty());
    EXPECT_EQ(table.m_arrCloseRequests, std::vector<int>{process.Pid()});
    // SIGTERM shows that the close request ended the host, and not a forced kill.
    EXPECT_EQ(process.WaitTermSignal(), SIGTERM);
}

TEST(HostGuardProcessTest, AnswerYesToAHostThatIgnoresTheRequestShowsTheTimeoutText)
{
    CFakeHostProcess process("ZVL", {"--ignore-term"});
    ASSERT_TRUE(process.IsReady());
    CChildHostProcesses table;
    table.Adopt(process.Pid());
    // Replaces the guard's own limit, so the test need not sit through the full wait.
    table.m_nTimeout = 200;
    CRecordingPrompts prompts(true);

    EXPECT_TRUE(CloseHostApplication(prompts, Question::CloseHost, HostCloseQuestion, &table));
    EXPECT_EQ(prompts.m_arrBoxes, std::vector<std::string>{HostCloseTimeoutText});
    EXPECT_EQ(table.m_arrCloseRequests, std::vector<int>{process.Pid()});
    // Running out of time must not lead to a kill; the child is still there for the destructor to
    // end.
    EXPECT_TRUE(process.IsAlive());
}

TEST(HostGuardProcessTest, EveryRunningInstanceIsAskedToEnd)
{
    CFakeHostProcess first("ZVL", {});
    // The first child is recognised by argv[0] and this one by its kernel name, so both ways of
    // matching feed the same close.
    CFakeHostProcess second("fake-host", {"--comm", "ZVL.exe"});
    ASSERT_TRUE(first.IsReady());
    ASSERT_TRUE(second.IsReady());
    CChildHostProcesses table;
    table.Adopt(first.Pid());
    table.Adopt(second.Pid());
    CRecordingPrompts prompts(true);

    EXPECT_TRUE(CloseHostApplication(prompts, Question::CloseHost, HostCloseQuestion, &table));
    // One question covers all instances, however many were found.
    EXPECT_EQ(prompts.m_arrQuestions.size(), 1u);
    EXPECT_TRUE(prompts.m_arrBoxes.empty());
    EXPECT_EQ(first.WaitTermSignal(), SIGTERM);
    EXPECT_EQ(second.WaitTermSignal(), SIGTERM);
}
