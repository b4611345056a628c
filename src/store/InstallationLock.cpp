#include "store/InstallationLock.h"

#include "store/FileNames.h"

CInstallationLock::CInstallationLock(const std::string& strWorkingDir, CEnv* pEnv)
{
    if (strWorkingDir.empty()) {
        m_bHeld = true;
        return;
    }
    const std::string strPath = FileNames::RunLockOf(strWorkingDir);
    FileErrorCause cause = FileErrorCause::None;
    m_pFile = pEnv->OpenFile(strPath, FileOpenMode::ReadWriteExclusive, &cause);
    if (!m_pFile) {
        m_strProblem =
            cause == FileErrorCause::SharingViolation || cause == FileErrorCause::LockViolation
                ? std::string(InstallationBusyText)
                : FileErrorText(cause, strPath) + " No run can start without this lock; nothing was changed.";
        return;
    }
    m_bHeld = true;
}

CInstallationLock::~CInstallationLock() = default;
