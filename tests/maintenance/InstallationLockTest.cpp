// One run at a time per installation, across processes: a second run is
// refused at once and changes nothing; the lock goes with the process that
// held it, however it ends.
#include "RunsTestSupport.h"

#include "maintenance/ProcessSteps.h"

#include "store/FileNames.h"
#include "store/InstallationLock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace RunsTest;

namespace {

// Another program holding the installation's lock (as a new open of the lock
// file, the way a separate program takes it) until it is killed.
class CLockHolder {
public:
    explicit CLockHolder(const std::string& strWorkDir)
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        m_nPid = ::fork();
        if (m_nPid == 0) {
            ::close(fds[0]);
            const int nFd = ::open(FileNames::RunLockOf(strWorkDir).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
            const char cHeld = nFd >= 0 && ::flock(nFd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
            if (::write(fds[1], &cHeld, 1) != 1)
                ::_exit(2);
            ::pause();
            ::_exit(0);
        }
        ::close(fds[1]);
        char cHeld = 0;
        m_bHeld = ::read(fds[0], &cHeld, 1) == 1 && cHeld == 'y';
        ::close(fds[0]);
    }
    ~CLockHolder() { Kill(); }

    bool IsHeld() const { return m_bHeld; }
    void Kill()
    {
        if (m_nPid <= 0)
            return;
        ::kill(m_nPid, SIGKILL);
        ::waitpid(m_nPid, nullptr, 0);
        m_nPid = -1;
    }

private:
    pid_t m_nPid = -1;
    bool m_bHeld = false;
};

// One holder at a time, in this process as in another: a run takes the lock
// once, in its scope, and nothing takes it again below.
TEST(InstallationLockTest, ExcludesEveryOtherHolderInThisProcessOrAnother)
{
    CTempDir dir;
    const std::string strWorkDir = dir.Root() + "/";
    {
        CInstallationLock first(strWorkDir, CEnv::Default());
        CInstallationLock second(strWorkDir, CEnv::Default());
        EXPECT_TRUE(first.IsHeld());
        EXPECT_FALSE(second.IsHeld());
        EXPECT_EQ(second.GetProblem(), InstallationBusyText);
        CLockHolder other(strWorkDir);
        EXPECT_FALSE(other.IsHeld());
    }
    CLockHolder other(strWorkDir);
    ASSERT_TRUE(other.IsHeld());
    CInstallationLock mine(strWorkDir, CEnv::Default());
    EXPECT_FALSE(mine.IsHeld());
    EXPECT_EQ(mine.GetProblem(), InstallationBusyText);

    // A killed holder's lock goes with it.
    other.Kill();
    CInstallationLock after(strWorkDir, CEnv::Default());
    EXPECT_TRUE(after.IsHeld());
}

class BusyInstallationTest : public CRunTest {};

TEST_F(BusyInstallationTest, EveryRunIsRefusedWithoutTouchingAFile)
{
    m_inst.AddMailbox("Inbox", MakeMessages(3, "inbox"));
    m_inst.MarkDeleted("Inbox", 1);
    m_inst.Settle("Inbox");
    m_inst.Discover();
    Check("Inbox");
    m_context.m_bBackupAnswer = true;
    m_context.m_strFolderChoice = m_inst.m_dir.Path("");
    const auto before = FileSetBytes(m_inst.Base("Inbox"));
    CLockHolder other(m_inst.WorkDir());
    ASSERT_TRUE(other.IsHeld());

    for (int nOption : {OptionCompact, OptionRepair, OptionBackup, OptionCleanBackup}) {
        CFakeRunContext context = m_context;
        CFakeView view(context);
        auto pRuns = m_inst.MakeRuns(context);
        CProcessSteps(context, &view).OnProcess(pRuns->Core(), m_inst.m_tables.mapItemPath, nOption);
        EXPECT_EQ(pRuns->GetLastReport().end, RunEnd::Busy) << nOption;
        EXPECT_EQ(context.m_arrBoxes, std::vector<std::string>{InstallationBusyText}) << nOption;
        EXPECT_TRUE(context.m_arrQuestions.empty()) << nOption;
        EXPECT_EQ(FileSetBytes(m_inst.Base("Inbox")), before) << nOption;
        EXPECT_FALSE(std::filesystem::exists(m_inst.TempBase() + ".qbx")) << nOption;
    }
}

} // namespace
