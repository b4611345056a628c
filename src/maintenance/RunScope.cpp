/*
 * Ties the installation's lock to the life of one object and does the run's bookkeeping around it.
 * The constructor tries for the lock, and SettleRestores does nothing without it.
 * SettleBeforeWriting uses a short-lived scope of its own for a single mailbox. Record and
 * RecordMigration do not test the lock, so checking IsHeld is up to the caller.
 */
#include "maintenance/RunScope.h"

#include "maintenance/BackupManifest.h"
#include "maintenance/RunLog.h"
#include "store/InstallationLock.h"

#include <algorithm>
#include <utility>

// The lock is given the member, since the parameter has been moved from by then; this relies on
// m_strWorkingDir being declared before m_pLock.
CRunScope::CRunScope(std::string strWorkingDir, const Services& services)
    : m_strWorkingDir(std::move(strWorkingDir)),
      m_services(services),
      m_pLock(std::make_unique<CInstallationLock>(m_strWorkingDir, services.pEnv))
{
}

// Defined here because the header only declares CInstallationLock, and unique_ptr needs the
// complete type to delete it.
CRunScope::~CRunScope() = default;

bool CRunScope::IsHeld() const
{
    return m_pLock->IsHeld();
}

const std::string& CRunScope::GetProblem() const
{
    return m_pLock->GetProblem();
}

void CRunScope::SettleRestores()
{
    if (!IsHeld() || m_strWorkingDir.empty())
        return;
    // A restore settled earlier has no note any more, so the new reports are
    // those of every note still there: they replace whatever was said of
    // them before.
    std::vector<RestoreReport> arrNow = CMailboxHandOver(m_strWorkingDir, m_services.pEnv).FinishPendingRestores();
    // Matching is by temporary base: if A and B were reported before and only B is reported now,
    // A's outcome stays and B's is replaced.
    std::erase_if(m_arrRestores, [&arrNow](const RestoreReport& earlier) {
        return std::any_of(arrNow.begin(), arrNow.end(),
                           [&earlier](const RestoreReport& now) { return now.strTempBase == earlier.strTempBase; });
    });
    m_arrRestores.insert(m_arrRestores.end(), arrNow.begin(), arrNow.end());
}

std::string CRunScope::SettleBeforeWriting(const std::string& strWorkingDir, const std::string& strMailbox,
                                           const Services& services)
{
    if (strWorkingDir.empty())
        return std::string();
    // Looked up without the lock, so a mailbox with nothing waiting never has to wait for or fail
    // on a running run.
    const std::string strTempBase = CMailboxHandOver(strWorkingDir, services.pEnv).FindWaitingCopy(strMailbox);
    if (strTempBase.empty())
        return std::string();
    CRunScope scope(strWorkingDir, services);
    if (!scope.IsHeld())
        return scope.GetProblem() + " " + CMailboxHandOver::ByHandText(strMailbox, strTempBase);
    scope.SettleRestores();
    for (const RestoreReport& restore : scope.GetRestores()) {
        if (restore.strTempBase == strTempBase && !restore.strProblem.empty())
            return restore.strProblem;
    }
    return std::string();
}

bool CRunScope::RecordMigration(const std::string& strCommand, const std::string& strResult,
                                const std::vector<CRunLog::Item>& arrFiles) const
{
    return CRunLog(CRunLog::DefaultFolder(), m_services.pEnv).Append(strCommand, m_strWorkingDir, strResult, arrFiles);
}

RunRecordResult CRunScope::Record(const std::string& strCommand, const RunReport& report,
                                  const std::string& strResult) const
{
    // The two records are independent: a manifest that fails does not keep the run out of the log.
    RunRecordResult result;
    result.manifests = CBackupManifest(m_services.pEnv).RecordBackups(strCommand, report);
    CRunLog log(CRunLog::DefaultFolder(), m_services.pEnv);
    result.strLogPath = log.GetPath();
    result.bLog = log.Append(strCommand, m_strWorkingDir, report, strResult);
    return result;
}
