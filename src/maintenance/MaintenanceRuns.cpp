/*
 * Carries out one maintenance run over a list of mailboxes and gathers what became of them in a
 * report. Run borrows the observer and the list for the length of the call; BeginRun then resets
 * the report, checks the scope, has the host closed and settles earlier restores before a pass
 * begins. A pass walks the list through NextEntry, which handles aborts and the user's choice, and
 * opens a report entry before it works on a mailbox. Compaction and repair write a temporary pair
 * and hand it over in place of the mailbox, while the two backup passes make copies.
 */
#include "maintenance/MaintenanceRuns.h"

#include "maintenance/BackupCopier.h"
#include "maintenance/FileSetRoutines.h"
#include "maintenance/HostGuard.h"
#include "maintenance/MailboxBackup.h"
#include "maintenance/MailboxHandOver.h"
#include "maintenance/MailboxLock.h"
#include "maintenance/MailboxReasons.h"
#include "maintenance/RunScope.h"
#include "platform/FileErrorReporter.h"
#include "platform/FileException.h"
#include "store/FileNames.h"
#include "store/Mailbox.h"
#include "store/MailboxFormat.h"

#include <algorithm>
#include <utility>
#include <vector>

// m_pHandOver is built from the member m_strWorkingDir, which must therefore stay declared before
// it: members are initialized in the order of their declaration, not in the order written here.
CMaintenanceRuns::CMaintenanceRuns(CRunScope& scope, std::string strUserFoldersDir, const Services& services)
    : m_scope(scope),
      m_strWorkingDir(scope.GetWorkingDir()),
      m_strUserFoldersDir(std::move(strUserFoldersDir)),
      m_services(services),
      m_pEnv(services.pEnv),
      m_pHandOver(std::make_unique<CMailboxHandOver>(m_strWorkingDir, services.pEnv))
{
}

// Defaulted here because destroying what a unique_ptr holds needs the complete type, and this is
// where those headers are included.
CMaintenanceRuns::~CMaintenanceRuns() = default;

std::string CMaintenanceRuns::GetTempMailboxPath() const
{
    return FileNames::TempMailboxOf(m_strWorkingDir);
}

// Reads m_pMailboxes, which is set only while Run is at work, so it must not be called outside a
// run. The pending restores are asked for on each call instead of being remembered, because a
// hand-over during the run can add one.
std::vector<std::string> CMaintenanceRuns::ListInstallationBases() const
{
    std::vector<std::string> arrBases;
    arrBases = *m_pMailboxes;
    arrBases.push_back(GetTempMailboxPath());
    for (const PendingRestore& pending : m_pHandOver->ListPendingRestores())
        arrBases.push_back(pending.strTempBase);
    return arrBases;
}

// The reference returned is to m_report, which the next run resets; a caller that needs the result
// for longer must copy it.
const RunReport& CMaintenanceRuns::Run(MaintenanceOperation operation, const std::vector<std::string>& arrMailboxes,
                                       CRunObserver& observer)
{
    m_pObserver = &observer;
    m_pMailboxes = &arrMailboxes;
    m_pRewriter = std::make_unique<CMailboxRewriter>(observer, m_services);
    switch (operation) {
    case MaintenanceOperation::Compact:
        CompactOrRepair(true);
        break;
    case MaintenanceOperation::Backup:
        BackupMailboxes();
        break;
    case MaintenanceOperation::Repair:
        CompactOrRepair(false);
        break;
    case MaintenanceOperation::CleanBackup:
        CleanBackupMailboxes();
        break;
    }
    // The observer and the list belong to the caller and may be gone after the return, so no
    // pointer to them is kept, nor the rewriter that was given the observer.
    m_pRewriter.reset();
    m_pObserver = nullptr;
    m_pMailboxes = nullptr;
    return m_report;
}

// Lets a run with nothing to do end before the user is asked for a backup folder. A chosen entry
// with an empty base counts here too, although NextEntry later skips it.
bool CMaintenanceRuns::IsAnyMailboxChosen()
{
    for (size_t n = 0; n < m_pMailboxes->size(); ++n) {
        if (m_pObserver->ShouldProcess(n))
            return true;
    }
    return false;
}

// On false the report already says how the run ended, and the caller has only to return.
bool CMaintenanceRuns::BeginRun()
{
    m_report = RunReport();
    m_mapWaiting.clear();
    // The copier gets a callback, not a finished list, so it learns of temporary bases that come
    // into being during the run. The callback leads to m_pMailboxes, so the copier must be used
    // only within the run it was made for.
    m_pCopier = std::make_unique<CBackupCopier>(m_pEnv, [this] { return ListInstallationBases(); });
    if (!m_scope.IsHeld()) {
        m_report.end = RunEnd::Busy;
        m_report.strError = m_scope.GetProblem();
        m_pObserver->ShowFrameworkBox(m_scope.GetProblem());
        return false;
    }

    if (!CloseHostApplication(*m_pObserver, Question::CloseHost, HostCloseQuestion, m_services.pHost)) {
        m_report.end = RunEnd::HostKeptRunning;
        return false;
    }
    // Whatever an earlier run left half done comes first: a temporary pair
    // may hold the only complete copy of some mailbox. What the front end
    // could not settle before is tried again now that the host is closed.
    m_scope.SettleRestores();
    m_report.arrRestores = m_scope.GetRestores();
    for (const RestoreReport& restore : m_report.arrRestores) {
        if (restore.strProblem.empty())
            continue;
        // A restore that still has a problem keeps its mailbox waiting, and WhyLeftAlone then
        // refuses to write to that mailbox. Without a known mailbox there is nothing to block, and
        // the problem is only shown.
        if (!restore.strMailbox.empty())
            m_mapWaiting[restore.strMailbox] = restore.strTempBase;
        m_pObserver->ShowFrameworkBox(restore.strProblem);
    }
    // A killed run may have left hidden copies beside any mailbox.
    std::string strLastFolder;
    // Only the folder before is remembered: a/x, a/y, b/z sweeps a and b once each, while a/x,
    // b/z, a/y sweeps a twice.
    for (const std::string& strBase : *m_pMailboxes) {
        const std::string strFolder = FileNames::FolderOf(strBase);
        if (strFolder != strLastFolder)
            m_pHandOver->RemoveLeftovers(strFolder);
        strLastFolder = strFolder;
    }
    return true;
}

// Must be called before the mailbox is changed, since it measures the size before the work. Treat
// the reference as good only until the next entry is added, which may move the entries.
MailboxReport& CMaintenanceRuns::Report(const std::string& strBase)
{
    MailboxReport report;
    report.strBase = strBase;
    report.nSizeBefore = MailboxPairSize(strBase, m_pEnv);
    m_report.arrMailboxes.push_back(std::move(report));
    return m_report.arrMailboxes.back();
}

MailboxReport& CMaintenanceRuns::StartReport(const std::string& strBase)
{
    MailboxReport& report = Report(strBase);
    m_pObserver->OnMailboxStarted(report);
    return report;
}

// Entries are matched by path, so a base listed twice gets one entry here at most. With a, b and c
// chosen and an abort before c, a and b have their entries already and only c is added as not
// reached.
void CMaintenanceRuns::ReportUnreached()
{
    for (size_t n = 0; n < m_pMailboxes->size(); ++n) {
        const std::string& strBase = (*m_pMailboxes)[n];
        if (strBase.empty() || !m_pObserver->ShouldProcess(n))
            continue;
        const bool bReached = std::any_of(m_report.arrMailboxes.begin(), m_report.arrMailboxes.end(),
                                          [&strBase](const MailboxReport& r) { return r.strBase == strBase; });
        if (!bReached)
            Report(strBase).outcome = MailboxOutcome::NotReached;
    }
}

void CMaintenanceRuns::EndWithFileError(const std::string& strText)
{
    m_report.end = RunEnd::EndedByError;
    m_report.strError = strText;
    // An entry that is still NotReached and has no reason belongs to the mailbox the error
    // interrupted. This has to come before ReportUnreached, whose new entries are NotReached too
    // and would otherwise be given the same reason although their work never began.
    for (MailboxReport& mailbox : m_report.arrMailboxes) {
        if (mailbox.outcome == MailboxOutcome::NotReached && mailbox.strReason.empty())
            mailbox.strReason = "the run ended before it was done: " + strText;
    }
    ReportUnreached();
    m_pObserver->ShowFrameworkBox(strText);
}

// On Abort the end of the run and the unreached mailboxes are already reported, so a pass just
// returns. The choice is handed back apart from the step because a chosen entry with an empty base
// is skipped all the same, and CleanBackupMailboxes needs to know that it was chosen.
CMaintenanceRuns::EntryStep CMaintenanceRuns::NextEntry(size_t nMailbox, bool* pbChosen)
{
    *pbChosen = false;
    if (m_pObserver->AbortRequested()) {
        m_report.end = RunEnd::Aborted;
        ReportUnreached();
        return EntryStep::Abort;
    }
    // Events are handled before the choice is asked for, so a choice they change still counts for
    // this entry. An abort they bring is seen here only at the next entry.
    m_pObserver->PumpEvents();
    *pbChosen = m_pObserver->ShouldProcess(nMailbox);
    m_pObserver->OnMailboxReached(nMailbox, *pbChosen);
    return *pbChosen && !(*m_pMailboxes)[nMailbox].empty() ? EntryStep::Work : EntryStep::Skip;
}

void CMaintenanceRuns::CompactOrRepair(bool bCompact)
{
    if (!BeginRun())
        return;
    if (!IsAnyMailboxChosen()) {
        m_report.end = RunEnd::NothingSelected;
        m_pObserver->ShowFrameworkBox(SelectMailboxText);
        return;
    }
    std::string strBackupFolder;
    // Without a folder the run goes on and makes no copies; only a backup run ends for want of
    // one.
    const bool bBackup = AskForBackupFolder(*m_pObserver, m_strWorkingDir, &strBackupFolder);
    if (bBackup)
        m_pHandOver->RemoveLeftovers(strBackupFolder);

    if (!bCompact)
        m_pObserver->OnPassStarted(m_pMailboxes->size());
    // A CFileException from the work on one mailbox ends the whole run, whereas a failure told by
    // the result lets the loop go on to the next mailbox.
    try {
        for (size_t n = 0; n < m_pMailboxes->size(); ++n) {
            bool bChosen = false;
            const EntryStep step = NextEntry(n, &bChosen);
            if (step == EntryStep::Abort)
                return;
            if (step == EntryStep::Skip)
                continue;
            const std::string& strBase = (*m_pMailboxes)[n];
            MailboxReport& report = StartReport(strBase);
            const MailboxWorkResult result = RewriteMailbox(bCompact, strBase, bBackup, strBackupFolder, report);
            // The interrupted mailbox has its entry already, so ReportUnreached adds only others.
            // That may move the entries, so report must not be used after it.
            if (result == MailboxWorkResult::Aborted) {
                m_report.end = RunEnd::Aborted;
                ReportUnreached();
                return;
            }
            if (result == MailboxWorkResult::Completed) {
                report.outcome = MailboxOutcome::Done;
                report.nSizeAfter = MailboxPairSize(strBase, m_pEnv);
            } else {
                report.outcome = MailboxOutcome::Failed;
            }
            m_pObserver->OnMailboxFinished(report);
        }
    } catch (const CFileException& e) {
        EndWithFileError(e.what());
    }
}

// An empty text means the work may go ahead. A mailbox with a pending hand-over is barred from
// writing only, so a plain backup may still copy it; a linked file bars both. HandOver adds to
// m_mapWaiting during the run, so a mailbox listed twice can be refused the second time.
std::string CMaintenanceRuns::WhyLeftAlone(const std::string& strBase, bool bWrites) const
{
    auto itWaiting = m_mapWaiting.find(strBase);
    if (bWrites && itWaiting != m_mapWaiting.end())
        return CMailboxHandOver::ByHandText(strBase, itWaiting->second);
    return MailboxReasons::LinkedFile(m_pEnv, strBase);
}

// Does the checks first, then the backup copy, then the new files under a temporary name; the
// mailbox's own files are not replaced before HandOver. Each failure leaves its reason in the
// report.
MailboxWorkResult CMaintenanceRuns::RewriteMailbox(bool bCompact, const std::string& strBase, bool bBackup,
                                                   const std::string& strBackupFolder, MailboxReport& report)
{
    // An alias into the report: helpers that are given its address write the reason straight into
    // the entry.
    std::string& strReason = report.strReason;
    strReason = WhyLeftAlone(strBase, true);
    if (!strReason.empty())
        return MailboxWorkResult::Failed;
    const std::string strData = FileNames::DataFileOf(strBase);
    const std::string strIndex = FileNames::IndexFileOf(strBase);
    FileStatus data;
    FileStatus index;
    const bool bData = m_pEnv->GetFileStatus(strData, &data);
    const bool bIndex = m_pEnv->GetFileStatus(strIndex, &index);
    // Opening would create a missing file, and compaction would then replace
    // the mailbox by one of empty messages; repair needs the data file only.
    if (!bData || (bCompact && !bIndex)) {
        // When both files are missing, the data file is the one named.
        strReason =
            "its " + std::string(bData ? "index" : "data") + " file " + (bData ? strIndex : strData) + " is missing";
        return MailboxWorkResult::Failed;
    }
    // A repair may start without an index file; the new one then takes the data file's mode.
    const PairModes modes{data.nMode, bIndex ? index.nMode : data.nMode};

    // The mailbox is held from here until its new files are in place, except
    // for the moment between its backup and its opening by the store: the
    // backup must show the files as they were, before an opening rewrites the
    // index header's counts, and a message added in that moment is copied too.
    CMailboxLock lock(m_pEnv);
    const CStatus held = lock.Acquire(strBase, false);
    if (!held.IsOk()) {
        report.status = held;
        strReason = MailboxReasons::OpenFailure(held);
        // Compaction opens the mailbox through the store, which tells the
        // user when its index file cannot be opened; so does this.
        if (bCompact && held.GetPath() == strIndex)
            m_services.pErrorReporter->ReportFileError(held);
        return MailboxWorkResult::Failed;
    }
    // Size and room are checked before the backup, so no copy is made for a mailbox that could not
    // be rewritten anyway. A missing index counts as 0 bytes.
    if (!m_pRewriter->FitsSizeLimit(bCompact, strBase, data.nSize, bIndex ? index.nSize : 0, &strReason))
        return MailboxWorkResult::Failed;
    const std::string strTemp = m_pHandOver->GetFreeTempBase();
    const uint64_t nNeeded = CMailboxRewriter::BytesNeeded(bCompact, data.nSize, bIndex ? index.nSize : 0);
    if (!m_pRewriter->HasRoomFor(strBase, strTemp, nNeeded, &strReason))
        return MailboxWorkResult::Failed;
    if (bBackup && strBase.find('/') != std::string::npos) {
        const CStatus copied = m_pCopier->CopyBeforeRewrite(strBase, strBackupFolder, &report.strBackupBase);
        // Rewriting a mailbox the user wanted saved first, without its copy,
        // is not what was asked for.
        if (!copied.IsOk()) {
            report.status = copied;
            strReason = "its backup copy could not be made in " + strBackupFolder + ": " + copied.Text();
            return MailboxWorkResult::Failed;
        }
    }

    std::unique_ptr<CMailbox> pSource;
    if (bCompact) {
        // The store opens the mailbox itself, so the lock has to give way first. pSource is a
        // local of the whole function and stays alive until HandOver has returned; a repair keeps
        // the lock for that time instead.
        lock.Release();
        pSource = std::make_unique<CMailbox>(strBase, m_services);
        if (!pSource->IsOpen()) {
            report.status = pSource->GetOpenStatus();
            strReason = MailboxReasons::OpenFailure(report.status);
            return MailboxWorkResult::Failed;
        }
        std::string strProblem;
        // Compaction copies what the index calls live. Were the index out of step with the data
        // file, messages it does not know of would be lost with the old files, so the mailbox is
        // left for a repair, which works from the data file.
        if (!pSource->CheckDataCoverage(&strProblem)) {
            strReason = "it needs a repair: its index does not match its data file (" + strProblem + ")";
            return MailboxWorkResult::Failed;
        }
    }

    RemoveMailboxFiles(strTemp, m_pEnv);
    // A note left by an earlier hand-over would name another mailbox.
    m_pEnv->DeleteFile(FileNames::LeftCopyNoteOf(strTemp));
    // pSource is null for a repair and may be dereferenced only in the compaction branch.
    const MailboxWorkResult result = bCompact ? m_pRewriter->CopyLiveMessages(*pSource, strTemp, modes, &strReason)
                                              : m_pRewriter->RebuildFromData(strBase, strTemp, modes, &strReason);
    if (result != MailboxWorkResult::Completed) {
        // Partial temporary files would only take up room.
        try {
            // An exception let out here would end the whole run and hide the result already
            // reached, so it is dropped and the failure or abort is returned as it was.
            RemoveMailboxFiles(strTemp, m_pEnv);
        } catch (const CFileException&) {
        }
        return result;
    }
    return HandOver(strBase, strTemp, &strReason);
}

// Turns the outcome of the exchange into a work result and decides what becomes of the temporary
// pair: after NotStarted the mailbox was not touched and the pair is removed, while a pending one
// must stay.
MailboxWorkResult CMaintenanceRuns::HandOver(const std::string& strMailbox, const std::string& strTemp,
                                             std::string* pstrReason)
{
    const HandOverResult result = m_pHandOver->PutInPlace(strMailbox, strTemp, pstrReason);
    switch (result) {
    case HandOverResult::Done:
        return MailboxWorkResult::Completed;
    case HandOverResult::NotStarted:
        try {
            RemoveMailboxFiles(strTemp, m_pEnv);
        } catch (const CFileException&) {
        }
        return MailboxWorkResult::Failed;
    case HandOverResult::Pending:
        // The pair may now be the only complete copy, so it is not deleted, and the entry keeps
        // later work in this run from writing to the mailbox.
        m_mapWaiting[strMailbox] = strTemp;
        m_pObserver->ShowFrameworkBox(*pstrReason);
        return MailboxWorkResult::Failed;
    }
    return MailboxWorkResult::Failed;
}

void CMaintenanceRuns::BackupMailboxes()
{
    if (!BeginRun())
        return;
    if (!IsAnyMailboxChosen()) {
        m_report.end = RunEnd::NothingSelected;
        m_pObserver->ShowFrameworkBox(SelectMailboxText);
        return;
    }
    std::string strFolder;
    // Here the copies are the whole purpose, so having no folder ends the run.
    if (!AskForBackupFolder(*m_pObserver, m_strWorkingDir, &strFolder)) {
        m_report.end = RunEnd::NoBackupFolder;
        return;
    }
    m_pHandOver->RemoveLeftovers(strFolder);
    m_pObserver->OnPassStarted(m_pMailboxes->size());

    for (size_t n = 0; n < m_pMailboxes->size(); ++n) {
        bool bChosen = false;
        const EntryStep step = NextEntry(n, &bChosen);
        if (step == EntryStep::Abort)
            return;
        if (step == EntryStep::Skip)
            continue;
        MailboxReport& report = StartReport((*m_pMailboxes)[n]);
        BackupMailbox(report.strBase, strFolder, report);
        m_pObserver->OnMailboxFinished(report);
    }
}

void CMaintenanceRuns::BackupMailbox(const std::string& strBase, const std::string& strFolder, MailboxReport& report)
{
    // Failure is assumed first, so each early return has only to give its reason; Done is set once
    // the copy has been made.
    report.outcome = MailboxOutcome::Failed;
    if (strBase.find('/') == std::string::npos) {
        report.strReason = "it has no folder";
        return;
    }
    report.strReason = WhyLeftAlone(strBase, false);
    if (!report.strReason.empty())
        return;
    // Read only while held, so no copy catches a mailbox half written.
    CMailboxLock lock(m_pEnv);
    const CStatus held = lock.Acquire(strBase, true);
    if (!held.IsOk()) {
        report.status = held;
        // No file status is asked for beforehand, so a missing file first shows up as a failed
        // lock and is worded here.
        report.strReason = held == FileErrorCause::NotFound ? "its file " + held.GetPath() + " is missing"
                                                            : MailboxReasons::OpenFailure(held);
        return;
    }
    const CStatus copied = m_pCopier->CopyUnderFreeName(strBase, strFolder, &report.strBackupBase);
    if (!copied.IsOk()) {
        report.status = copied;
        report.strReason = "its copy could not be made in " + strFolder + ": " + copied.Text();
        return;
    }
    report.outcome = MailboxOutcome::Done;
    // A backup leaves the mailbox as it was, so the size measured at the start still holds.
    report.nSizeAfter = report.nSizeBefore;
}

void CMaintenanceRuns::CleanBackupMailboxes()
{
    if (!BeginRun())
        return;
    m_pObserver->OnPassStarted(m_pMailboxes->size());
    if (m_pMailboxes->empty()) {
        m_report.end = RunEnd::NothingSelected;
        m_pObserver->ShowFrameworkBox(SelectMailboxText);
        return;
    }

    CMailboxBackup backup(m_strUserFoldersDir, m_pEnv);
    // The choice is gathered along the way, not asked for beforehand, so one made while earlier
    // entries were being handled still counts.
    bool bAnyChosen = false;
    for (size_t n = 0; n < m_pMailboxes->size(); ++n) {
        bool bChosen = false;
        const EntryStep step = NextEntry(n, &bChosen);
        if (step == EntryStep::Abort)
            return;
        bAnyChosen = bAnyChosen || bChosen;
        if (step == EntryStep::Skip)
            continue;
        const std::string& strBase = (*m_pMailboxes)[n];
        MailboxReport& report = StartReport(strBase);
        // Emptying writes to the mailbox, so one that waits for its hand-over is refused as well.
        const std::string strLeftAlone = WhyLeftAlone(strBase, true);
        if (!strLeftAlone.empty()) {
            report.outcome = MailboxOutcome::Failed;
            report.strReason = strLeftAlone;
        } else if (strBase.find('/') != std::string::npos &&
                   backup.BackupAndEmptyMailbox(strBase, FileNames::NameOf(strBase)) == 1) {
            report.outcome = MailboxOutcome::Done;
            // One backup object serves the whole pass, so its last copy is read before the next
            // mailbox is begun. The size is measured again because the mailbox has just been
            // emptied.
            report.strBackupBase = backup.GetLastCopyBase();
            report.nSizeAfter = MailboxPairSize(strBase, m_pEnv);
        } else {
            report.outcome = MailboxOutcome::Failed;
            report.strReason = backup.GetLastProblem();
        }
        m_pObserver->OnMailboxFinished(report);
    }
    // An aborted pass has returned before this point, so its end is not overwritten.
    if (!bAnyChosen) {
        m_report.end = RunEnd::NothingSelected;
        m_pObserver->ShowFrameworkBox(SelectMailboxText);
    }
}
