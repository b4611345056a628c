// The host program's running instances as the operating system shows them:
// finding them, asking them to end, and the clock the waiting caller reads.
// Behind an interface so that tests can narrow the view to processes they
// started themselves and shorten the wait.
// Any thread; SleepMillis blocks the calling thread.
#pragma once

#include <cstdint>
#include <vector>

// The host program's file names: "ZVL" as an executable of its own, or
// "ZVL.exe" run through a compatibility layer. Its instances are found by
// these names, and the wizard starts it by them when it is left.
inline constexpr const char* HostProgramName = "ZVL";
inline constexpr const char* HostProgramFile = "ZVL.exe";

class CHostProcesses {
public:
    virtual ~CHostProcesses() = default;

    // The process table of the real operating system.
    static CHostProcesses* Default();

    // Process ids of the host instances that are running now, in no
    // particular order; empty when there are none.
    virtual std::vector<int> FindInstances() = 0;

    // Asks the instance nPid to end; it may take its time or refuse. False
    // when the request could not be delivered (the process is gone, or is
    // not ours to signal).
    virtual bool RequestClose(int nPid) = 0;

    // How long a caller that would wait nRequested milliseconds for the
    // instances to end should really wait. The real table keeps the caller's
    // limit; tests shorten it.
    virtual unsigned CloseTimeout(unsigned nRequested) { return nRequested; }

    // Milliseconds on a clock that never goes back, and a pause between checks.
    virtual uint64_t NowMillis() = 0;
    virtual void SleepMillis(unsigned nMillis) = 0;
};
