/*
 * Freezes a child process at a moment when a condition holds, and finds out whether a process
 * holds a lock on a file. StopWhen polls the condition, stops the process and checks again;
 * Stopped leaves it frozen until Resume or the destructor. The process must be a child of the
 * caller, since waitpid reports on it.
 */
#include "ProcessPause.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <thread>

CProcessPause::~CProcessPause()
{
    Resume();
}

CProcessPause::Outcome CProcessPause::StopWhen(const std::function<bool()>& fnHolds, std::chrono::seconds limit,
                                               int* pnExit)
{
    const auto ended = [pnExit](int nStatus) {
        *pnExit = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
        return Outcome::Ended;
    };
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (fnHolds()) {
            ::kill(m_nPid, SIGSTOP);
            int nStatus = 0;
            // The stop may take effect only after kill returns; waiting until it is reported makes
            // sure the second fnHolds looks at a process that no longer moves.
            if (::waitpid(m_nPid, &nStatus, WUNTRACED) != m_nPid) {
                *pnExit = -1;
                return Outcome::Ended;
            }
            if (!WIFSTOPPED(nStatus))
                return ended(nStatus);
            m_bStopped = true;
            // The process may have run on between the first check and the stop, so only this check
            // counts; if it fails, the process goes on and polling continues.
            if (fnHolds())
                return Outcome::Stopped;
            Resume();
        }
        int nStatus = 0;
        if (::waitpid(m_nPid, &nStatus, WNOHANG) == m_nPid)
            return ended(nStatus);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return Outcome::TimedOut;
}

void CProcessPause::Resume()
{
    if (!m_bStopped)
        return;
    ::kill(m_nPid, SIGCONT);
    m_bStopped = false;
}

bool HoldsFileLock(pid_t pid, const std::string& strPath)
{
    struct stat st {};
    if (::stat(strPath.c_str(), &st) != 0)
        return false;
    // "1: FLOCK  ADVISORY  WRITE 4242 fd:01:1234 0 EOF"; a waiter's line has
    // "->" after the number and holds nothing.
    std::ifstream locks("/proc/locks");
    std::string strLine;
    while (std::getline(locks, strLine)) {
        std::istringstream fields(strLine);
        std::string strNumber, strKind, strAdvisory, strMode, strDevice;
        pid_t nHolder = 0;
        // In a waiter's line the second field is "->", so it is skipped here.
        if (!(fields >> strNumber >> strKind) || strKind != "FLOCK")
            continue;
        if (!(fields >> strAdvisory >> strMode >> nHolder >> strDevice) || nHolder != pid)
            continue;
        const size_t nColon = strDevice.rfind(':');
        if (nColon != std::string::npos && strDevice.substr(nColon + 1) == std::to_string(st.st_ino))
            return true;
    }
    return false;
}
