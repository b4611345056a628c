// One maintenance or migration run at a time per installation. Every run
// takes this lock before it touches a file of the installation: the lock
// file ".pelloquin.lock" in the working directory, held with an exclusive
// flock that the kernel releases when the process ends, however it ends.
// A second holder, in another program or in this one, finds it taken and
// must stop at once without changing anything: a run takes it once, in its
// run scope (CRunScope), and hands that scope down to whatever needs it.
// UI thread (or the command line's one thread) only.
#pragma once

#include "platform/Env.h"

#include <memory>
#include <string>

class CInstallationLock {
public:
    // Takes the lock of the installation at strWorkingDir (ending with the
    // separator). The lock file is created when missing and never removed.
    // An empty working directory names no installation: nothing is locked
    // and the lock counts as held.
    CInstallationLock(const std::string& strWorkingDir, CEnv* pEnv);
    ~CInstallationLock();

    CInstallationLock(const CInstallationLock&) = delete;
    CInstallationLock& operator=(const CInstallationLock&) = delete;

    bool IsHeld() const { return m_bHeld; }
    // Why the lock is not held, as a sentence for the user; "" when held.
    const std::string& GetProblem() const { return m_strProblem; }

private:
    std::unique_ptr<CFile> m_pFile;
    bool m_bHeld = false;
    std::string m_strProblem;
};

// Told when another run holds the installation.
inline constexpr const char* InstallationBusyText =
    "Another maintenance or migration run is working on this installation; nothing was changed. "
    "Try again when it has finished.";
