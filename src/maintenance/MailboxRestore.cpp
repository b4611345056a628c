/*
 * Replaces a mailbox's files with a backup copy after saving the present ones. Run makes sure that
 * the run scope is held and the host application closed, lets the scope settle interrupted
 * hand-overs, and leaves the work to PutBack, which fills in the single mailbox entry of m_report.
 * PutBack goes from checks to changes: the source pair, the lock, the safety copy, a checked
 * temporary pair, and only then the hand-over. A step that fails ends it with false and a reason
 * in that entry.
 */
#include "maintenance/MailboxRestore.h"

#include "maintenance/BackupCatalog.h"
#include "maintenance/BackupCopier.h"
#include "maintenance/FileSetRoutines.h"
#include "maintenance/HostGuard.h"
#include "maintenance/MailboxBackup.h"
#include "maintenance/MailboxHandOver.h"
#include "maintenance/MailboxLock.h"
#include "maintenance/MailboxReasons.h"
#include "maintenance/RunScope.h"
#include "store/FileNames.h"

#include <utility>

namespace {

constexpr const char* RestoredText = "MailBox Restored successfully";
constexpr const char* NotRestoredText = "MailBox not restored";

} // namespace

CMailboxRestore::CMailboxRestore(CRunScope& scope, std::string strUserFoldersDir, const Services& services)
    : m_scope(scope), m_strUserFoldersDir(std::move(strUserFoldersDir)), m_services(services)
{
}

std::string CMailboxRestore::ResultLine(const RunReport& report)
{
    // Run enters one mailbox at most, so a count above zero means that one was restored; a run
    // that ended as Busy or HostKeptRunning has no entry and gets the second text.
    return report.CountOf(MailboxOutcome::Done) > 0 ? RestoredText : NotRestoredText;
}

const RunReport& CMailboxRestore::Run(const std::string& strMailbox, const std::string& strCopyBase,
                                      const BackupRecord* pRecord, CUserPrompts& prompts)
{
    m_report = RunReport();
    if (!m_scope.IsHeld()) {
        m_report.end = RunEnd::Busy;
        m_report.strError = m_scope.GetProblem();
        return m_report;
    }
    if (!CloseHostApplication(prompts, Question::CloseHost, HostCloseQuestion, m_services.pHost)) {
        m_report.end = RunEnd::HostKeptRunning;
        return m_report;
    }
    // Must come before PutBack: a note still naming this mailbox could make a later run put its
    // older temporary pair over the files restored now.
    m_scope.SettleRestores();
    m_report.arrRestores = m_scope.GetRestores();

    MailboxReport mailbox;
    mailbox.strBase = strMailbox;
    mailbox.nSizeBefore = MailboxPairSize(strMailbox, m_services.pEnv);
    mailbox.strRestoredFrom = strCopyBase;
    // Failed is assumed until PutBack returns true, so its early returns only have to supply a
    // reason.
    mailbox.outcome = MailboxOutcome::Failed;
    m_report.arrMailboxes.push_back(std::move(mailbox));
    // Refers into m_report's own vector, so nothing may be added to arrMailboxes while PutBack is
    // using it.
    MailboxReport& report = m_report.arrMailboxes.back();
    if (PutBack(strMailbox, strCopyBase, pRecord, report)) {
        report.outcome = MailboxOutcome::Done;
        report.nSizeAfter = MailboxPairSize(strMailbox, m_services.pEnv);
    }
    return m_report;
}

bool CMailboxRestore::PutBack(const std::string& strMailbox, const std::string& strCopyBase,
                              const BackupRecord* pRecord, MailboxReport& report)
{
    CEnv* pEnv = m_services.pEnv;
    const std::string& strWorkingDir = m_scope.GetWorkingDir();
    for (const RestoreReport& restore : m_report.arrRestores) {
        // Only an unsettled note for this very mailbox stops the restore; one that concerns
        // another mailbox does not. The base paths are compared as plain strings, so both must be
        // spelled the same way.
        if (!restore.strProblem.empty() && restore.strMailbox == strMailbox) {
            report.strReason = CMailboxHandOver::ByHandText(strMailbox, restore.strTempBase);
            return false;
        }
    }
    const CStatus whole = CBackupCatalog(strWorkingDir, pEnv).CheckWhole(strCopyBase, pRecord);
    if (!whole.IsOk()) {
        report.status = whole;
        report.strReason =
            "the copy " + strCopyBase + " is not a whole pair: " +
            (whole == FileErrorCause::Generic ? whole.GetPath() + " " + whole.GetDetail() : whole.Text());
        return false;
    }
    // What the copy taken below "Temp/" must match: the record, or else the
    // copy as it was just found.
    BackupRecord expected = pRecord ? *pRecord : BackupRecord();
    // Without a record only the two sizes are filled in, which still catches a copy that grows or
    // shrinks before the temporary pair is checked against them.
    if (!pRecord && (!pEnv->GetFileSize(FileNames::DataFileOf(strCopyBase), &expected.nDataSize) ||
                     !pEnv->GetFileSize(FileNames::IndexFileOf(strCopyBase), &expected.nIndexSize))) {
        report.strReason = "the copy " + strCopyBase + " cannot be examined";
        return false;
    }

    // Held from before the present files are saved until the copy stands in
    // their place: no message can arrive unsaved in between.
    CMailboxLock lock(pEnv);
    // Passing false lets a mailbox be restored that has lost one or both of its files.
    const CStatus held = lock.Acquire(strMailbox, false);
    if (!held.IsOk()) {
        report.status = held;
        report.strReason = MailboxReasons::OpenFailure(held);
        return false;
    }
    // One surviving file is enough to require a safety copy; with neither there, nothing can be
    // lost and no backup folder is needed.
    if (pEnv->PathExists(FileNames::DataFileOf(strMailbox)) || pEnv->PathExists(FileNames::IndexFileOf(strMailbox))) {
        CMailboxBackup backup(m_strUserFoldersDir, pEnv);
        const std::string strFolder = backup.EnsureBackupFolder(backup.GetBackupFolder());
        if (strFolder.empty()) {
            report.strReason = "its present files could not be saved first: the backup folder " +
                               backup.GetBackupFolder() + " cannot be made";
            return false;
        }
        CBackupCopier copier(pEnv, [] { return std::vector<std::string>(); });
        const CStatus saved = copier.CopyUnderFreeName(strMailbox, strFolder, &report.strBackupBase);
        if (!saved.IsOk()) {
            report.status = saved;
            report.strReason = "its present files could not be saved first in " + strFolder + ": " + saved.Text();
            return false;
        }
    }

    CMailboxHandOver handOver(strWorkingDir, pEnv);
    bool bExisted = false;
    const CStatus tempFolder = pEnv->CreateDirectory(FileNames::TempFolderOf(strWorkingDir), &bExisted);
    // A free base has no restore note, so the drop below cannot take away a pair that another
    // mailbox is still waiting for.
    const std::string strTemp = handOver.GetFreeTempBase();
    // Copies never overwrite: a file of an earlier pair that stays makes the
    // copy fail, and says why.
    handOver.DropTempPair(strTemp);
    // The status is carried from step to step: the first failure, making the folder included,
    // skips the rest and is the one reported.
    CStatus copied = tempFolder;
    if (copied.IsOk())
        copied = pEnv->CopyFile(FileNames::DataFileOf(strCopyBase), FileNames::DataFileOf(strTemp));
    if (copied.IsOk())
        copied = pEnv->CopyFile(FileNames::IndexFileOf(strCopyBase), FileNames::IndexFileOf(strTemp));
    // The copy may have changed since it was checked.
    if (copied.IsOk())
        copied = CBackupCatalog(strWorkingDir, pEnv).CheckWhole(strTemp, &expected);
    // The mailbox's own files are still untouched here, so dropping the temporary pair is all the
    // undoing needed.
    if (!copied.IsOk()) {
        handOver.DropTempPair(strTemp);
        report.status = copied;
        report.strReason =
            "the copy could not be taken into " + FileNames::TempFolderOf(strWorkingDir) + ": " + copied.Text();
        return false;
    }
    std::string strProblem;
    // The lock taken above is still held, as PutInPlace requires, and is let go only when this
    // function returns.
    switch (handOver.PutInPlace(strMailbox, strTemp, &strProblem)) {
    case HandOverResult::Done:
        handOver.DropTempPair(strTemp);
        // Can hold text although the restore succeeded, for example when a companion file could
        // not be removed.
        report.strReason = strProblem;
        return true;
    case HandOverResult::NotStarted:
        handOver.DropTempPair(strTemp);
        break;
    // The temporary pair has to stay, because its note names the mailbox and a later run restores
    // from it.
    case HandOverResult::Pending:
        break;
    }
    report.strReason = strProblem;
    return false;
}
