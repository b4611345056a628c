/*
 * Takes the run lock by opening the lock file exclusively and keeping it open as long as the
 * object lives; the constructor settles the outcome.
 */
#include "store/InstallationLock.h"

#include "store/FileNames.h"

CInstallationLock::CInstallationLock(const std::string& strWorkingDir, CEnv* pEnv)
{
    if (strWorkingDir.empty()) {
        m_bHeld = true;
        return;
    }
    const std::string strPath = FileNames::RunLockOf(strWorkingDir);
    CStatus status;
    m_pFile = pEnv->OpenFile(strPath, FileOpenMode::ReadWriteExclusive, &status);
    if (!m_pFile) {
        // Only a clash with another holder gets the busy text; other failures keep the status's
        // own words.
        m_strProblem = status == FileErrorCause::SharingViolation || status == FileErrorCause::LockViolation
                           ? std::string(InstallationBusyText)
                           : status.Text() + " No run can start without this lock; nothing was changed.";
        return;
    }
    m_bHeld = true;
}

CInstallationLock::~CInstallationLock() = default;
