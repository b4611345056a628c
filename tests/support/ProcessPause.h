// Holds a process of the program under test still at a point the test names,
// so that what the test does next meets the process there for certain and
// never races its clock: the process is stopped (SIGSTOP) once a condition
// holds, and the condition is judged again while it is stopped. A process
// that turns out to have gone past the point is let go on and caught at the
// next moment the condition holds. Resumed (SIGCONT) when the object goes.
// The test's thread only; the caller reaps the process.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>

class CProcessPause {
public:
    explicit CProcessPause(pid_t pid) : m_nPid(pid) {}
    ~CProcessPause();
    CProcessPause(const CProcessPause&) = delete;
    CProcessPause& operator=(const CProcessPause&) = delete;

    enum class Outcome {
        Stopped,  // fnHolds() was true while it was stopped, and it stays so
        Ended,    // it ended first: reaped, its exit status in *pnExit
        TimedOut, // it runs on
    };
    // Stops the process at a moment when fnHolds() is true while it is
    // stopped. *pnExit is -1 when it did not exit normally.
    Outcome StopWhen(const std::function<bool()>& fnHolds, std::chrono::seconds limit, int* pnExit);
    // Lets a stopped process go on; signals sent meanwhile reach it now.
    void Resume();

private:
    pid_t m_nPid;
    bool m_bStopped = false;
};

// Whether process pid holds a flock on the file now at strPath, as the
// kernel's table of locks tells.
bool HoldsFileLock(pid_t pid, const std::string& strPath);
