#include "maintenance/MaintenanceRuns.h"

#include "maintenance/AppContext.h"
#include "maintenance/BackupCopier.h"
#include "maintenance/FileSetRoutines.h"
#include "maintenance/HostGuard.h"
#include "maintenance/MailboxBackup.h"
#include "maintenance/MailboxHandOver.h"
#include "maintenance/MailboxLock.h"
#include "maintenance/MailboxReasons.h"
#include "maintenance/RunResult.h"
#include "maintenance/RunScope.h"
#include "platform/FileErrorReporter.h"
#include "platform/FileException.h"
#include "store/FileNames.h"
#include "store/Mailbox.h"
#include "store/MailboxFormat.h"

#include <algorithm>
#include <utility>
#include <vector>

CMaintenanceRuns::CMaintenanceRuns(CRunContext& context, const std::map<TreeItemId, std::string>& mapItemName,
                                   const std::map<TreeItemId, std::string>& mapItemPath, CRunScope& scope,
                                   std::string strUserFoldersDir, const Services& services)
    : m_context(context),
      m_scope(scope),
      m_mapItemName(mapItemName),
      m_mapItemPath(mapItemPath),
      m_strWorkingDir(scope.GetWorkingDir()),
      m_strUserFoldersDir(std::move(strUserFoldersDir)),
      m_services(services),
      m_pEnv(services.pEnv),
      m_pHandOver(std::make_unique<CMailboxHandOver>(m_strWorkingDir, services.pEnv)),
      m_pRewriter(std::make_unique<CMailboxRewriter>(context, services))
{
}

CMaintenanceRuns::~CMaintenanceRuns() = default;

std::string CMaintenanceRuns::GetTempMailboxPath() const
{
    return FileNames::TempMailboxOf(m_strWorkingDir);
}

std::vector<std::string> CMaintenanceRuns::ListInstallationBases() const
{
    std::vector<std::string> arrBases;
    for (const auto& entry : m_mapItemPath)
        arrBases.push_back(entry.second);
    arrBases.push_back(GetTempMailboxPath());
    for (const PendingRestore& pending : m_pHandOver->ListPendingRestores())
        arrBases.push_back(pending.strTempBase);
    return arrBases;
}

void CMaintenanceRuns::Run(int nOption)
{
    switch (nOption) {
    case OptionCompact:
        CompactMailboxes();
        break;
    case OptionBackup:
        BackupMailboxes();
        break;
    case OptionRepair:
        RepairMailboxes();
        break;
    case OptionCleanBackup:
        CleanBackupMailboxes();
        break;
    default:
        break;
    }
}

bool CMaintenanceRuns::IsAnyMailboxChecked()
{
    for (const auto& entry : m_mapItemName) {
        if (m_context.IsItemChecked(entry.first))
            return true;
    }
    return false;
}

void CMaintenanceRuns::ShowResult(int nOption)
{
    if (HasOwnResult(m_report))
        m_context.SetPrompt(ResultLine(nOption, m_report));
}

bool CMaintenanceRuns::BeginRun()
{
    m_report = RunReport();
    m_mapWaiting.clear();
    m_pCopier = std::make_unique<CBackupCopier>(m_pEnv, [this] { return ListInstallationBases(); });
    if (!m_scope.IsHeld()) {
        m_report.end = RunEnd::Busy;
        m_report.strError = m_scope.GetProblem();
        m_context.ShowFrameworkBox(m_scope.GetProblem());
        return false;
    }

    if (!CloseHostApplication(m_context, Question::CloseHost, HostCloseQuestion, m_services.pHost)) {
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
        if (!restore.strMailbox.empty())
            m_mapWaiting[restore.strMailbox] = restore.strTempBase;
        m_context.ShowFrameworkBox(restore.strProblem);
    }
    // A killed run may have left hidden copies beside any mailbox.
    std::string strLastFolder;
    for (const auto& entry : m_mapItemPath) {
        const std::string strFolder = FileNames::FolderOf(entry.second);
        if (strFolder != strLastFolder)
            m_pHandOver->RemoveLeftovers(strFolder);
        strLastFolder = strFolder;
    }
    return true;
}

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
    m_context.OnMailboxStarted(report);
    return report;
}

void CMaintenanceRuns::FinishReport(const MailboxReport& report)
{
    m_context.OnMailboxFinished(report);
}

void CMaintenanceRuns::ReportUnreached()
{
    for (const auto& entry : m_mapItemPath) {
        const std::string& strBase = entry.second;
        if (strBase.empty() || !m_context.IsItemChecked(entry.first))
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
    for (MailboxReport& mailbox : m_report.arrMailboxes) {
        if (mailbox.outcome == MailboxOutcome::NotReached && mailbox.strReason.empty())
            mailbox.strReason = "the run ended before it was done: " + strText;
    }
    ReportUnreached();
    m_context.ShowFrameworkBox(strText);
}

CMaintenanceRuns::EntryStep CMaintenanceRuns::NextEntry(TreeItemId item, const std::string& strBase,
                                                        ProgressPerEntry progress, int nOption)
{
    if (m_context.IsAbortRequested()) {
        m_report.end = RunEnd::Aborted;
        ReportUnreached();
        ShowResult(nOption);
        return EntryStep::Abort;
    }
    m_context.PumpMessages();
    if (progress == ProgressPerEntry::Every)
        m_context.StepProgress();
    if (!m_context.IsItemChecked(item))
        return EntryStep::Skip;
    if (progress == ProgressPerEntry::CheckedOnly)
        m_context.StepProgress();
    return strBase.empty() ? EntryStep::Skip : EntryStep::Work;
}

void CMaintenanceRuns::CompactMailboxes()
{
    RunRewrites(RewriteMode::Compact);
}

void CMaintenanceRuns::RepairMailboxes()
{
    RunRewrites(RewriteMode::Repair);
}

void CMaintenanceRuns::RunRewrites(RewriteMode mode)
{
    const bool bCompact = mode == RewriteMode::Compact;
    const int nOption = bCompact ? OptionCompact : OptionRepair;
    if (!BeginRun())
        return;
    if (!IsAnyMailboxChecked()) {
        m_report.end = RunEnd::NothingSelected;
        m_context.ShowFrameworkBox(SelectMailboxText);
        return;
    }
    std::string strBackupFolder;
    const bool bBackup = AskForBackupFolder(m_context, m_strWorkingDir, &strBackupFolder);
    if (bBackup)
        m_pHandOver->RemoveLeftovers(strBackupFolder);

    if (!bCompact) {
        m_context.SetProgressRange(static_cast<int>(m_mapItemPath.size()));
        m_context.SetProgressStep(1);
    }
    try {
        for (const auto& [item, strBase] : m_mapItemPath) {
            const EntryStep step =
                NextEntry(item, strBase, bCompact ? ProgressPerEntry::None : ProgressPerEntry::Every, nOption);
            if (step == EntryStep::Abort)
                return;
            if (step == EntryStep::Skip)
                continue;
            MailboxReport& report = StartReport(strBase);
            const MailboxWorkResult result = RewriteMailbox(mode, strBase, bBackup, strBackupFolder, report);
            if (result == MailboxWorkResult::Aborted) {
                m_report.end = RunEnd::Aborted;
                ReportUnreached();
                ShowResult(nOption);
                return;
            }
            if (result == MailboxWorkResult::Completed) {
                report.outcome = MailboxOutcome::Done;
                report.nSizeAfter = MailboxPairSize(strBase, m_pEnv);
            } else {
                report.outcome = MailboxOutcome::Failed;
            }
            FinishReport(report);
        }
    } catch (const CFileException& e) {
        EndWithFileError(e.what());
        return;
    }
    ShowResult(nOption);
}

MailboxWorkResult CMaintenanceRuns::RewriteMailbox(RewriteMode mode, const std::string& strBase, bool bBackup,
                                                   const std::string& strBackupFolder, MailboxReport& report)
{
    const bool bCompact = mode == RewriteMode::Compact;
    std::string& strReason = report.strReason;
    auto itWaiting = m_mapWaiting.find(strBase);
    if (itWaiting != m_mapWaiting.end()) {
        strReason = CMailboxHandOver::ByHandText(strBase, itWaiting->second);
        return MailboxWorkResult::Failed;
    }
    const std::string strData = FileNames::DataFileOf(strBase);
    const std::string strIndex = FileNames::IndexFileOf(strBase);
    FileStatus data;
    FileStatus index;
    const bool bData = m_pEnv->GetFileStatus(strData, &data);
    const bool bIndex = m_pEnv->GetFileStatus(strIndex, &index);
    // Opening would create a missing file, and compaction would then replace
    // the mailbox by one of empty messages; repair needs the data file only.
    if (!bData || (bCompact && !bIndex)) {
        strReason =
            "its " + std::string(bData ? "index" : "data") + " file " + (bData ? strIndex : strData) + " is missing";
        return MailboxWorkResult::Failed;
    }
    const PairModes modes{data.nMode, bIndex ? index.nMode : data.nMode};

    // The mailbox is held from here until its new files are in place, except
    // for the moment between its backup and its opening by the store: the
    // backup must show the files as they were, before an opening rewrites the
    // index header's counts, and a message added in that moment is copied too.
    CMailboxLock lock(m_pEnv);
    const FileErrorCause cause = lock.Acquire(strBase, false);
    if (cause != FileErrorCause::None) {
        strReason = MailboxReasons::OpenFailure(cause, lock.GetFailedPath());
        // Compaction opens the mailbox through the store, which tells the
        // user when its index file cannot be opened; so does this.
        if (bCompact && lock.GetFailedPath() == strIndex)
            m_services.pErrorReporter->ReportFileError(FileErrorText(cause, strIndex));
        return MailboxWorkResult::Failed;
    }
    const std::string strTemp = m_pHandOver->GetFreeTempBase();
    const uint64_t nNeeded = CMailboxRewriter::BytesNeeded(bCompact, data.nSize, bIndex ? index.nSize : 0);
    if (!m_pRewriter->HasRoomFor(strBase, strTemp, nNeeded, &strReason))
        return MailboxWorkResult::Failed;
    if (bBackup && strBase.find('/') != std::string::npos &&
        !m_pCopier->CopyBeforeRewrite(strBase, strBackupFolder, &report.strBackupBase)) {
        // Rewriting a mailbox the user wanted saved first, without its copy,
        // is not what was asked for.
        strReason = "its backup copy could not be made in " + strBackupFolder;
        return MailboxWorkResult::Failed;
    }

    std::unique_ptr<CMailbox> pSource;
    if (bCompact) {
        lock.Release();
        pSource = std::make_unique<CMailbox>(strBase, m_services);
        if (!pSource->IsOpen()) {
            strReason = MailboxReasons::OpenFailure(pSource->GetOpenError(), strIndex);
            return MailboxWorkResult::Failed;
        }
        std::string strProblem;
        if (!pSource->CheckDataCoverage(&strProblem)) {
            strReason = "it needs a repair: its index does not match its data file (" + strProblem + ")";
            return MailboxWorkResult::Failed;
        }
    }

    RemoveMailboxFiles(strTemp, m_pEnv);
    const MailboxWorkResult result = bCompact ? m_pRewriter->CopyLiveMessages(*pSource, strTemp, modes, &strReason)
                                              : m_pRewriter->RebuildFromData(strBase, strTemp, modes, &strReason);
    if (result != MailboxWorkResult::Completed) {
        // Partial temporary files would only take up room.
        try {
            RemoveMailboxFiles(strTemp, m_pEnv);
        } catch (const CFileException&) {
        }
        return result;
    }
    return HandOver(strBase, strTemp, &strReason);
}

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
        m_mapWaiting[strMailbox] = strTemp;
        m_context.ShowFrameworkBox(*pstrReason);
        return MailboxWorkResult::Failed;
    }
    return MailboxWorkResult::Failed;
}

void CMaintenanceRuns::BackupMailboxes()
{
    if (!BeginRun())
        return;
    if (!IsAnyMailboxChecked()) {
        m_report.end = RunEnd::NothingSelected;
        m_context.ShowFrameworkBox(SelectMailboxText);
        return;
    }
    std::string strFolder;
    if (!AskForBackupFolder(m_context, m_strWorkingDir, &strFolder)) {
        m_report.end = RunEnd::NoBackupFolder;
        return;
    }
    m_pHandOver->RemoveLeftovers(strFolder);
    m_context.SetProgressRange(static_cast<int>(m_mapItemPath.size()));
    m_context.SetProgressStep(1);

    for (const auto& [item, strBase] : m_mapItemPath) {
        const EntryStep step = NextEntry(item, strBase, ProgressPerEntry::Every, OptionBackup);
        if (step == EntryStep::Abort)
            return;
        if (step == EntryStep::Skip)
            continue;
        MailboxReport& report = StartReport(strBase);
        BackupMailbox(strBase, strFolder, report);
        FinishReport(report);
    }
    ShowResult(OptionBackup);
}

void CMaintenanceRuns::BackupMailbox(const std::string& strBase, const std::string& strFolder, MailboxReport& report)
{
    report.outcome = MailboxOutcome::Failed;
    if (strBase.find('/') == std::string::npos) {
        report.strReason = "it has no folder";
        return;
    }
    // Read only while held, so no copy catches a mailbox half written.
    CMailboxLock lock(m_pEnv);
    const FileErrorCause cause = lock.Acquire(strBase, true);
    if (cause != FileErrorCause::None) {
        report.strReason = cause == FileErrorCause::NotFound ? "its file " + lock.GetFailedPath() + " is missing"
                                                             : MailboxReasons::OpenFailure(cause, lock.GetFailedPath());
        return;
    }
    if (!m_pCopier->CopyUnderFreeName(strBase, strFolder, &report.strBackupBase)) {
        report.strReason = "its copy could not be made in " + strFolder;
        return;
    }
    report.outcome = MailboxOutcome::Done;
    report.nSizeAfter = report.nSizeBefore;
}

void CMaintenanceRuns::CleanBackupMailboxes()
{
    if (!BeginRun())
        return;
    m_context.SetProgressRange(static_cast<int>(m_mapItemPath.size()));
    m_context.SetProgressStep(1);
    if (m_mapItemPath.empty()) {
        m_report.end = RunEnd::NothingSelected;
        m_context.ShowFrameworkBox(SelectMailboxText);
        return;
    }

    CMailboxBackup backup(m_strUserFoldersDir, m_pEnv);
    bool bAnyChecked = false;
    for (const auto& [item, strBase] : m_mapItemPath) {
        const EntryStep step = NextEntry(item, strBase, ProgressPerEntry::CheckedOnly, OptionCleanBackup);
        if (step == EntryStep::Abort)
            return;
        if (!m_context.IsItemChecked(item))
            continue;
        bAnyChecked = true;
        if (step == EntryStep::Skip)
            continue;
        MailboxReport& report = StartReport(strBase);
        if (strBase.find('/') != std::string::npos &&
            backup.BackupAndEmptyMailbox(strBase, FileNames::NameOf(strBase)) == 1) {
            report.outcome = MailboxOutcome::Done;
            report.strBackupBase = backup.GetLastCopyBase();
            report.nSizeAfter = MailboxPairSize(strBase, m_pEnv);
        } else {
            report.outcome = MailboxOutcome::Failed;
            report.strReason = backup.GetLastProblem();
        }
        FinishReport(report);
    }
    if (!bAnyChecked) {
        m_report.end = RunEnd::NothingSelected;
        m_context.ShowFrameworkBox(SelectMailboxText);
        return;
    }
    ShowResult(OptionCleanBackup);
}
