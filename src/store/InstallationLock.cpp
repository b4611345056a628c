#include "store/InstallationLock.h"

#include "store/FileNames.h"

#include <map>
#include <memory>

namespace {

struct SharedLock {
    std::unique_ptr<CFile> pFile;
    int nHolders = 0;
};

// Held locks of this process by lock-file path: a second flock of the same
// file from this process would conflict with the first.
std::map<std::string, SharedLock>& HeldLocks()
{
    static std::map<std::string, SharedLock> s_mapLocks;
    return s_mapLocks;
}

} // namespace

CInstallationLock::CInstallationLock(const std::string& strWorkingDir, CEnv* pEnv)
{
    if (strWorkingDir.empty()) {
        m_bHeld = true;
        return;
    }
    std::string strPath = FileNames::RunLockOf(strWorkingDir);
    std::string strKey;
    if (!pEnv->GetCanonicalPath(strWorkingDir, &strKey))
        strKey = strWorkingDir;
    SharedLock& lock = HeldLocks()[strKey];
    if (!lock.pFile) {
        FileErrorCause cause = FileErrorCause::None;
        lock.pFile = pEnv->OpenFile(strPath, FileOpenMode::ReadWriteExclusive, &cause);
        if (!lock.pFile) {
            HeldLocks().erase(strKey);
            m_strProblem =
                cause == FileErrorCause::SharingViolation || cause == FileErrorCause::LockViolation
                    ? std::string(InstallationBusyText)
                    : FileErrorText(cause, strPath) + " No run can start without this lock; nothing was changed.";
            return;
        }
    }
    ++lock.nHolders;
    m_strKey = strKey;
    m_bHeld = true;
}

CInstallationLock::~CInstallationLock()
{
    if (m_strKey.empty())
        return;
    auto it = HeldLocks().find(m_strKey);
    if (it != HeldLocks().end() && --it->second.nHolders == 0)
        HeldLocks().erase(it);
}
