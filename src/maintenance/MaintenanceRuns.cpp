#include "maintenance/MaintenanceRuns.h"

#include "headers/MessageParser.h"
#include "maintenance/AppContext.h"
#include "maintenance/FileSetRoutines.h"
#include "maintenance/HostGuard.h"
#include "store/InstallationLock.h"
#include "maintenance/MailboxBackup.h"
#include "maintenance/MailboxHandOver.h"
#include "maintenance/MailboxLock.h"
#include "platform/FileErrorReporter.h"
#include "platform/FileException.h"
#include "store/FileNames.h"
#include "store/Mailbox.h"
#include "store/MailboxFormat.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <utility>
#include <vector>

namespace {

struct OperationTexts {
    const char* pszButton;
    const char* pszPrompt;
};

// Indexed by WizardOption, compact to clean/backup.
constexpr OperationTexts OperationTextTable[] = {
    {"Compact MailBox", "Select Mailboxes to Compact"},
    {"Backup MailBox", "Select Mailboxes to Backup"},
    {"Repair MailBox", "Select Mailboxes to Repair"},
    {"Clean/Backup MailBox", "Select Mailboxes to Clean/Backup"},
};

constexpr const char* CompactDoneOne = "%d MailBox Compacted successfully";
constexpr const char* CompactDoneMany = "%d MailBoxes Compacted successfully";
constexpr const char* CompactAborted = "Compact Operation Aborted";
constexpr const char* BackupDoneOne = "%d MailBox taken Backup successfully";
constexpr const char* BackupDoneMany = "%d MailBoxes taken Backup successfully";
constexpr const char* BackupAborted = "Backup Operation Aborted";
constexpr const char* RepairDoneOne = "%d MailBox Repaired successfully";
constexpr const char* RepairDoneMany = "%d MailBoxes Repaired successfully";
constexpr const char* RepairAborted = "Repair Operation Aborted";
constexpr const char* CleanDoneOne = "%d MailBox Cleaned and taken Backup successfully";
constexpr const char* CleanDoneMany = "%d MailBoxes Cleaned and taken Backup successfully";
constexpr const char* CleanAborted = "Clean/Backup Operation Aborted";

// Room kept free beyond a rewrite's own estimate, and the bytes each
// compacted message may grow by (a new identifier line in its header and
// its index record's share).
constexpr uint64_t SpaceMargin = 1 << 20;
constexpr uint64_t GrowthPerMessage = 64;
// Below this many free bytes a failed write is taken for a full disk.
constexpr uint64_t NearlyFull = 16 << 20;

constexpr uint64_t MiB = 1 << 20;

const std::string_view PairExtensions[] = {MailboxFormat::DataExtension, MailboxFormat::IndexExtension};

std::string FormatCount(std::string_view strPattern, int nCount)
{
    std::string strText(strPattern);
    size_t nAt = strText.find("%d");
    if (nAt != std::string::npos)
        strText.replace(nAt, 2, std::to_string(nCount));
    return strText;
}

bool EqualsIgnoringCase(std::string_view strLeft, std::string_view strRight)
{
    return strLeft.size() == strRight.size() &&
           std::equal(strLeft.begin(), strLeft.end(), strRight.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

bool IsLockConflict(FileErrorCause cause)
{
    return cause == FileErrorCause::SharingViolation || cause == FileErrorCause::LockViolation;
}

std::string InUseReason()
{
    return "it is in use by another program";
}

std::string OpenFailureReason(FileErrorCause cause, const std::string& strPath)
{
    if (IsLockConflict(cause))
        return InUseReason();
    return "it cannot be read: " + FileErrorText(cause, strPath);
}

uint64_t PairSize(CEnv* pEnv, const std::string& strBase)
{
    uint64_t nTotal = 0;
    for (std::string_view strExtension : PairExtensions) {
        uint64_t nSize = 0;
        if (pEnv->GetFileSize(FileNames::FileOf(strBase, strExtension), &nSize))
            nTotal += nSize;
    }
    return nTotal;
}

std::string InMiB(uint64_t nBytes)
{
    return std::to_string((nBytes + MiB - 1) / MiB) + " MiB";
}

} // namespace

CMaintenanceRuns::CMaintenanceRuns(CRunContext& context, const std::map<TreeItemId, std::string>& mapItemName,
                                   const std::map<TreeItemId, std::string>& mapItemPath, std::string strWorkingDir,
                                   std::string strUserFoldersDir, CEnv* pEnv, CHostProcesses* pHost)
    : m_context(context), m_mapItemName(mapItemName), m_mapItemPath(mapItemPath),
      m_strWorkingDir(std::move(strWorkingDir)), m_strUserFoldersDir(std::move(strUserFoldersDir)), m_pEnv(pEnv),
      m_pHost(pHost), m_pHandOver(std::make_unique<CMailboxHandOver>(m_strWorkingDir, pEnv))
{
}

CMaintenanceRuns::~CMaintenanceRuns() = default;

std::string CMaintenanceRuns::GetTempMailboxPath() const
{
    return FileNames::TempMailboxOf(m_strWorkingDir);
}

void CMaintenanceRuns::OnProcess(CProcessPageView& view, int nOption)
{
    view.EnableProcessButton(false);
    struct CEnableOnExit {
        CProcessPageView& m_view;
        ~CEnableOnExit() { m_view.EnableProcessButton(true); }
    } enableOnExit{view};
    SetOperationTexts(view, nOption);
    RunOperation(view, nOption);
}

void CMaintenanceRuns::SetOperationTexts(CProcessPageView& view, int nOption)
{
    view.ShowCompactNote(false);
    view.ClearAbort();
    if (nOption < OptionCompact || nOption > OptionCleanBackup)
        return;
    const OperationTexts& texts = OperationTextTable[nOption];
    view.SetProcessButtonText("");
    view.SetProcessButtonText(texts.pszButton);
    if (nOption == OptionCompact)
        view.ShowCompactNote(true);
    m_context.SetPrompt(texts.pszPrompt);
}

void CMaintenanceRuns::RunOperation(CProcessPageView& view, int nOption)
{
    view.LockWizard();
    struct CUnlockOnExit {
        CProcessPageView& m_view;
        ~CUnlockOnExit() { m_view.UnlockWizard(); }
    } unlockOnExit{view};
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

void CMaintenanceRuns::SetResultText(const char* pszOne, const char* pszMany, int nCount)
{
    if (nCount == 1)
        m_context.SetPrompt(FormatCount(pszOne, nCount));
    else if (nCount > 1)
        m_context.SetPrompt(FormatCount(pszMany, nCount));
}

bool CMaintenanceRuns::BeginRun(const CInstallationLock& runLock)
{
    m_report = RunReport();
    m_mapWaiting.clear();
    m_mapInstallationFiles.clear();
    m_bInstallationFilesKnown = false;
    if (!runLock.IsHeld()) {
        m_report.end = RunEnd::Busy;
        m_report.strError = runLock.GetProblem();
        m_context.ShowFrameworkBox(runLock.GetProblem());
        return false;
    }

    if (!CloseHostApplication(m_context, HostCloseQuestion, m_pHost)) {
        m_report.end = RunEnd::HostKeptRunning;
        return false;
    }
    // Whatever an earlier run left half done comes first: a temporary pair
    // may hold the only complete copy of some mailbox.
    m_report.arrRestores = m_pHandOver->FinishPendingRestores();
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
    report.nSizeBefore = PairSize(m_pEnv, strBase);
    m_report.arrMailboxes.push_back(std::move(report));
    return m_report.arrMailboxes.back();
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
                                                         ProgressPerEntry progress, const char* pszAborted)
{
    if (m_context.IsAbortRequested()) {
        m_context.SetPrompt(pszAborted);
        m_report.end = RunEnd::Aborted;
        ReportUnreached();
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
    const char* pszAborted = bCompact ? CompactAborted : RepairAborted;
    CInstallationLock runLock(m_strWorkingDir, m_pEnv);
    if (!BeginRun(runLock))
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
    int nCount = 0;
    try {
        for (const auto& [item, strBase] : m_mapItemPath) {
            const EntryStep step =
                NextEntry(item, strBase, bCompact ? ProgressPerEntry::None : ProgressPerEntry::Every, pszAborted);
            if (step == EntryStep::Abort)
                return;
            if (step == EntryStep::Skip)
                continue;
            MailboxReport& report = Report(strBase);
            const MailboxWorkResult result = RewriteMailbox(mode, strBase, bBackup, strBackupFolder, report);
            if (result == MailboxWorkResult::Aborted) {
                m_context.SetPrompt(pszAborted);
                m_report.end = RunEnd::Aborted;
                ReportUnreached();
                return;
            }
            if (result == MailboxWorkResult::Completed) {
                report.outcome = MailboxOutcome::Done;
                report.nSizeAfter = PairSize(m_pEnv, strBase);
                ++nCount;
            } else {
                report.outcome = MailboxOutcome::Failed;
            }
        }
    } catch (const CFileException& e) {
        EndWithFileError(e.what());
        return;
    }
    if (bCompact)
        SetResultText(CompactDoneOne, CompactDoneMany, nCount);
    else
        SetResultText(RepairDoneOne, RepairDoneMany, nCount);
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
        strReason = "its " + std::string(bData ? "index" : "data") + " file " + (bData ? strIndex : strData) +
                    " is missing";
        return MailboxWorkResult::Failed;
    }
    const uint32_t nDataMode = data.nMode;
    const uint32_t nIndexMode = bIndex ? index.nMode : data.nMode;

    // The mailbox is held from here until its new files are in place, except
    // for the moment between its backup and its opening by the store: the
    // backup must show the files as they were, before an opening rewrites the
    // index header's counts, and a message added in that moment is copied too.
    CMailboxLock lock(m_pEnv);
    const FileErrorCause cause = lock.Acquire(strBase, false);
    if (cause != FileErrorCause::None) {
        strReason = OpenFailureReason(cause, lock.GetFailedPath());
        // Compaction opens the mailbox through the store, which tells the
        // user when its index file cannot be opened; so does this.
        if (bCompact && lock.GetFailedPath() == strIndex)
            CFileErrorReporter::Current()->ReportFileError(FileErrorText(cause, strIndex));
        return MailboxWorkResult::Failed;
    }
    const std::string strTemp = m_pHandOver->GetFreeTempBase();
    // Compaction never grows a mailbox by more than a new identifier line per
    // message; a rebuilt header holds its whole old block, so repair may need
    // twice the data file.
    const uint64_t nIndexSize = bIndex ? index.nSize : 0;
    const uint64_t nRewriteBytes =
        bCompact ? data.nSize + nIndexSize + GrowthPerMessage * (nIndexSize / MailboxFormat::IndexRecord::MinimumSize)
                 : 2 * data.nSize + nIndexSize;
    if (!HasRoomFor(strBase, strTemp, nRewriteBytes + SpaceMargin, &strReason))
        return MailboxWorkResult::Failed;
    if (bBackup && strBase.find('/') != std::string::npos &&
        !TakeBackup(strBase, strBackupFolder, &report.strBackupBase, &strReason)) {
        // Rewriting a mailbox the user wanted saved first, without its copy,
        // is not what was asked for.
        return MailboxWorkResult::Failed;
    }

    std::unique_ptr<CMailbox> pSource;
    if (bCompact) {
        lock.Release();
        pSource = std::make_unique<CMailbox>(strBase, m_pEnv);
        if (!pSource->IsOpen()) {
            strReason = OpenFailureReason(pSource->GetOpenError(), strIndex);
            return MailboxWorkResult::Failed;
        }
        std::string strProblem;
        if (!pSource->CheckDataCoverage(&strProblem)) {
            strReason = "it needs a repair: its index does not match its data file (" + strProblem + ")";
            return MailboxWorkResult::Failed;
        }
    }

    RemoveMailboxFiles(strTemp, m_pEnv);
    const MailboxWorkResult result =
        bCompact ? CopyLiveMessages(*pSource, strTemp, nDataMode, nIndexMode, &strReason)
                 : RebuildFromData(strBase, strTemp, nDataMode, nIndexMode, &strReason);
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

bool CMaintenanceRuns::PrepareTemp(CMailbox& target, const std::string& strTemp, uint32_t nDataMode,
                                   uint32_t nIndexMode, std::string* pstrReason)
{
    if (!target.IsOpen()) {
        *pstrReason = "the temporary mailbox cannot be made: " +
                      FileErrorText(target.GetOpenError(), FileNames::IndexFileOf(strTemp));
        return false;
    }
    // Anything but the two headers is what an earlier rewrite left there:
    // appending to it would mix that mailbox's messages into this one.
    uint64_t nData = 0;
    uint64_t nIndex = 0;
    if (!m_pEnv->GetFileSize(FileNames::DataFileOf(strTemp), &nData) ||
        !m_pEnv->GetFileSize(FileNames::IndexFileOf(strTemp), &nIndex) || nData != MailboxFormat::DataHeaderSize ||
        nIndex != MailboxFormat::IndexHeader::Size) {
        *pstrReason = "the temporary mailbox " + strTemp + " could not be emptied first";
        return false;
    }
    // The copy is the mailbox: nobody may read it who could not read that.
    m_pEnv->SetFileMode(FileNames::DataFileOf(strTemp), nDataMode);
    m_pEnv->SetFileMode(FileNames::IndexFileOf(strTemp), nIndexMode);
    return true;
}

bool CMaintenanceRuns::HasRoomFor(const std::string& strMailbox, const std::string& strTemp, uint64_t nBytes,
                                  std::string* pstrReason)
{
    const std::string strTempFolder = FileNames::FolderOf(strTemp);
    const std::string strFolder = FileNames::FolderOf(strMailbox);
    FileStatus tempFolder;
    FileStatus folder;
    uint64_t nTempFree = 0;
    uint64_t nFree = 0;
    // Where the file system cannot tell, the writes themselves will.
    if (!m_pEnv->GetFileStatus(strTempFolder, &tempFolder) || !m_pEnv->GetFileStatus(strFolder, &folder) ||
        !m_pEnv->GetFreeSpace(strTempFolder, &nTempFree) || !m_pEnv->GetFreeSpace(strFolder, &nFree))
        return true;
    // The temporary pair and its copy beside the mailbox exist at once.
    const bool bSameDisk = tempFolder.nDevice == folder.nDevice;
    const uint64_t nTempNeed = bSameDisk ? 2 * nBytes : nBytes;
    if (nTempFree < nTempNeed) {
        *pstrReason = "the disk is too full: it needs " + InMiB(nTempNeed) + " free in " + strTempFolder + ", " +
                      InMiB(nTempFree) + " are free";
        return false;
    }
    if (!bSameDisk && nFree < nBytes) {
        *pstrReason = "the disk is too full: it needs " + InMiB(nBytes) + " free in " + strFolder + ", " +
                      InMiB(nFree) + " are free";
        return false;
    }
    return true;
}

std::string CMaintenanceRuns::WriteFailureReason(const std::string& strPath)
{
    uint64_t nFree = 0;
    if (m_pEnv->GetFreeSpace(FileNames::FolderOf(strPath), &nFree) && nFree < NearlyFull)
        return "the disk is full: " + FileErrorText(FileErrorCause::DiskFull, strPath);
    return "the temporary mailbox could not be written: " + FileErrorText(FileErrorCause::Generic, strPath);
}

MailboxWorkResult CMaintenanceRuns::CopyLiveMessages(CMailbox& source, const std::string& strTemp,
                                                     uint32_t nDataMode, uint32_t nIndexMode, std::string* pstrReason)
{
    CMailbox target(strTemp, m_pEnv);
    if (!PrepareTemp(target, strTemp, nDataMode, nIndexMode, pstrReason))
        return MailboxWorkResult::Failed;

    const int nMessages = source.GetMessageCount();
    m_context.SetProgressRange(nMessages);
    m_context.SetProgressStep(1);
    for (int i = 0; i < nMessages; ++i) {
        if (m_context.IsAbortRequested())
            return MailboxWorkResult::Aborted;
        m_context.PumpMessages();
        m_context.StepProgress();

        // An unreadable block must fail the mailbox: an empty copy of it
        // would drop the message for good.
        if (!source.ReadMessageBlock(i, nullptr)) {
            *pstrReason = "its message " + std::to_string(i + 1) + " cannot be read";
            return MailboxWorkResult::Failed;
        }
        CMailMessage message;
        message.SetHeader(source.GetHeader(i));
        message.SetBody(source.GetBody(i));
        message.SetNotes(source.GetNotes(i));
        std::vector<std::string> arrAttachments;
        source.GetAttachments(arrAttachments, i);
        message.SetAttachments(std::move(arrAttachments));
        uint32_t dwStatus = 0;
        source.GetInfo(i, InfoStatus, &dwStatus);
        message.SetState(dwStatus);
        if (target.AppendMessage(&message, true) < 0) {
            *pstrReason = WriteFailureReason(FileNames::DataFileOf(strTemp));
            return MailboxWorkResult::Failed;
        }
    }
    // Appends are written in batches; only this says the last one landed.
    if (!target.Flush()) {
        *pstrReason = WriteFailureReason(FileNames::DataFileOf(strTemp));
        return MailboxWorkResult::Failed;
    }
    return MailboxWorkResult::Completed;
}

MailboxWorkResult CMaintenanceRuns::RebuildFromData(const std::string& strSource, const std::string& strTemp,
                                                    uint32_t nDataMode, uint32_t nIndexMode, std::string* pstrReason)
{
    CMailbox target(strTemp, m_pEnv);
    if (!PrepareTemp(target, strTemp, nDataMode, nIndexMode, pstrReason))
        return MailboxWorkResult::Failed;

    const std::string strData = FileNames::DataFileOf(strSource);
    FileErrorCause cause = FileErrorCause::None;
    std::unique_ptr<CFile> pData = m_pEnv->OpenFile(strData, FileOpenMode::Read, &cause);
    uint64_t nLength = 0;
    if (!pData || !pData->GetSize(&nLength)) {
        *pstrReason = OpenFailureReason(pData ? FileErrorCause::Generic : cause, strData);
        return MailboxWorkResult::Failed;
    }

    // The current piece so far; at most one message block plus a chunk.
    std::string strPending;
    uint64_t nPosition = 0;
    while (nPosition < nLength) {
        if (m_context.IsAbortRequested())
            return MailboxWorkResult::Aborted;
        m_context.PumpMessages();

        const size_t nChunk = static_cast<size_t>(std::min<uint64_t>(RepairChunkSize, nLength - nPosition));
        const size_t nKept = strPending.size();
        strPending.resize(nKept + nChunk);
        size_t nRead = 0;
        if (!pData->ReadAt(nPosition, strPending.data() + nKept, nChunk, &nRead) || nRead != nChunk) {
            *pstrReason = "it cannot be read: " + FileErrorText(FileErrorCause::Generic, strData);
            return MailboxWorkResult::Failed;
        }
        nPosition += nChunk;

        // A marker may have begun in the bytes kept from the last chunk.
        size_t nSearch = nKept >= MailboxFormat::MarkerSize ? nKept - (MailboxFormat::MarkerSize - 1) : 0;
        size_t nPieceStart = 0;
        for (size_t nMarker; (nMarker = strPending.find(MailboxFormat::RecordMarker, nSearch)) != std::string::npos;) {
            if (!AddPieceAsMessage(target, strPending.substr(nPieceStart, nMarker - nPieceStart))) {
                *pstrReason = WriteFailureReason(FileNames::DataFileOf(strTemp));
                return MailboxWorkResult::Failed;
            }
            nPieceStart = nMarker + MailboxFormat::MarkerSize;
            nSearch = nPieceStart;
        }
        strPending.erase(0, nPieceStart);
    }
    if (!AddPieceAsMessage(target, std::move(strPending)) || !target.Flush()) {
        *pstrReason = WriteFailureReason(FileNames::DataFileOf(strTemp));
        return MailboxWorkResult::Failed;
    }
    return MailboxWorkResult::Completed;
}

MailboxWorkResult CMaintenanceRuns::CompactMailbox(const std::string& strSource, const std::string& strTarget)
{
    std::string strReason;
    FileStatus data;
    FileStatus index;
    if (!m_pEnv->GetFileStatus(FileNames::DataFileOf(strSource), &data) ||
        !m_pEnv->GetFileStatus(FileNames::IndexFileOf(strSource), &index))
        return MailboxWorkResult::Failed;
    CMailbox source(strSource, m_pEnv);
    if (!source.IsOpen() || !source.CheckDataCoverage(&strReason))
        return MailboxWorkResult::Failed;
    const MailboxWorkResult result = CopyLiveMessages(source, strTarget, data.nMode, index.nMode, &strReason);
    if (result != MailboxWorkResult::Completed)
        return result;
    return HandOver(strSource, strTarget, &strReason);
}

MailboxWorkResult CMaintenanceRuns::RebuildMailbox(const std::string& strSource, const std::string& strTarget)
{
    std::string strReason;
    FileStatus data;
    if (!m_pEnv->GetFileStatus(FileNames::DataFileOf(strSource), &data))
        return MailboxWorkResult::Failed;
    CMailboxLock lock(m_pEnv);
    if (lock.Acquire(strSource, false) != FileErrorCause::None)
        return MailboxWorkResult::Failed;
    const MailboxWorkResult result = RebuildFromData(strSource, strTarget, data.nMode, data.nMode, &strReason);
    if (result != MailboxWorkResult::Completed)
        return result;
    return HandOver(strSource, strTarget, &strReason);
}

bool CMaintenanceRuns::AddPieceAsMessage(CMailbox& mailbox, std::string strPiece)
{
    if (strPiece.empty())
        return true;
    std::string strBody = CMessageParser(strPiece).GetBody();
    size_t nFirst = strBody.find_first_not_of("\r\n");
    size_t nLast = strBody.find_last_not_of("\r\n");
    std::string_view strTrimmed;
    if (nFirst != std::string::npos)
        strTrimmed = std::string_view(strBody).substr(nFirst, nLast - nFirst + 1);
    if (EqualsIgnoringCase(strTrimmed, MailboxFormat::Signature))
        return true;
    // The whole piece, tags included, becomes the header: moved, not copied,
    // so a large piece is held at most twice (header and body).
    CMailMessage message;
    message.SetHeader(std::move(strPiece));
    message.SetBody(std::move(strBody));
    message.SetState(RepairedMessageState);
    return mailbox.AppendMessage(&message, true) >= 0;
}

bool CMaintenanceRuns::IsFileOfInstallation(const FileStatus& status)
{
    if (!m_bInstallationFilesKnown) {
        std::vector<std::string> arrBases;
        for (const auto& entry : m_mapItemPath)
            arrBases.push_back(entry.second);
        arrBases.push_back(GetTempMailboxPath());
        for (const PendingRestore& pending : m_pHandOver->ListPendingRestores())
            arrBases.push_back(pending.strTempBase);
        for (const std::string& strBase : arrBases) {
            for (std::string_view strExtension : MailboxFormat::FileSetExtensions) {
                FileStatus file;
                const std::string strPath = FileNames::FileOf(strBase, strExtension);
                if (m_pEnv->GetFileStatus(strPath, &file))
                    m_mapInstallationFiles[{file.nDevice, file.nInode}] = strPath;
            }
        }
        m_bInstallationFilesKnown = true;
    }
    return m_mapInstallationFiles.count({status.nDevice, status.nInode}) != 0;
}

bool CMaintenanceRuns::TakeBackup(const std::string& strBase, const std::string& strBackupFolder,
                                  std::string* pstrBackupBase, std::string* pstrReason)
{
    std::string strBackupBase = strBackupFolder + FileNames::NameOf(strBase);
    // An older copy of the same name is replaced, unless that name is a file
    // of the installation's own mailboxes or of a temporary mailbox (the
    // chosen folder may be a mailbox folder, under any of its names): those
    // are never removed to make room, the copy takes a free name instead.
    bool bTaken = false;
    for (std::string_view strExtension : MailboxFormat::FileSetExtensions) {
        FileStatus status;
        if (m_pEnv->GetFileStatus(FileNames::FileOf(strBackupBase, strExtension), &status))
            bTaken = bTaken || IsFileOfInstallation(status);
    }
    if (bTaken) {
        strBackupBase = MakeUniqueBasePath(strBackupBase,
                                           {MailboxFormat::DataExtension, MailboxFormat::IndexExtension,
                                            MailboxFormat::CompanionExtension1, MailboxFormat::CompanionExtension2},
                                           m_pEnv);
    } else {
        RemoveMailboxFiles(strBackupBase, m_pEnv);
    }
    if (CopyMailboxFiles(strBase, strBackupBase, m_pEnv) &&
        m_pEnv->PathExists(FileNames::DataFileOf(strBackupBase)) &&
        m_pEnv->PathExists(FileNames::IndexFileOf(strBackupBase))) {
        *pstrBackupBase = strBackupBase;
        return true;
    }
    // Half a pair would later be mixed with a newer copy's other half.
    try {
        RemoveMailboxFiles(strBackupBase, m_pEnv);
    } catch (const CFileException&) {
    }
    *pstrReason = "its backup copy could not be made in " + strBackupFolder;
    return false;
}

void CMaintenanceRuns::BackupMailboxes()
{
    CInstallationLock runLock(m_strWorkingDir, m_pEnv);
    if (!BeginRun(runLock))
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

    int nCount = 0;
    for (const auto& [item, strBase] : m_mapItemPath) {
        const EntryStep step = NextEntry(item, strBase, ProgressPerEntry::Every, BackupAborted);
        if (step == EntryStep::Abort)
            return;
        if (step == EntryStep::Skip)
            continue;
        MailboxReport& report = Report(strBase);
        report.outcome = MailboxOutcome::Failed;
        if (strBase.find('/') == std::string::npos) {
            report.strReason = "it has no folder";
            continue;
        }
        // Read only while held, so no copy catches a mailbox half written.
        CMailboxLock lock(m_pEnv);
        const FileErrorCause cause = lock.Acquire(strBase, true);
        if (cause != FileErrorCause::None) {
            report.strReason = cause == FileErrorCause::NotFound
                                   ? "its file " + lock.GetFailedPath() + " is missing"
                                   : OpenFailureReason(cause, lock.GetFailedPath());
            continue;
        }
        // Both copies take one name that is free for every file of the set,
        // so a copy's data file never stands beside an older copy's index.
        const std::string strTarget = MakeUniqueBasePath(
            strFolder + FileNames::NameOf(strBase),
            {MailboxFormat::DataExtension, MailboxFormat::IndexExtension, MailboxFormat::CompanionExtension1,
             MailboxFormat::CompanionExtension2},
            m_pEnv);
        if (CopyMailboxFiles(strBase, strTarget, m_pEnv) && m_pEnv->PathExists(FileNames::DataFileOf(strTarget)) &&
            m_pEnv->PathExists(FileNames::IndexFileOf(strTarget))) {
            report.outcome = MailboxOutcome::Done;
            report.strBackupBase = strTarget;
            report.nSizeAfter = report.nSizeBefore;
            ++nCount;
            continue;
        }
        try {
            RemoveMailboxFiles(strTarget, m_pEnv);
        } catch (const CFileException&) {
        }
        report.strReason = "its copy could not be made in " + strFolder;
    }
    SetResultText(BackupDoneOne, BackupDoneMany, nCount);
}

void CMaintenanceRuns::CleanBackupMailboxes()
{
    CInstallationLock runLock(m_strWorkingDir, m_pEnv);
    if (!BeginRun(runLock))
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
    int nCount = 0;
    for (const auto& [item, strBase] : m_mapItemPath) {
        const EntryStep step = NextEntry(item, strBase, ProgressPerEntry::CheckedOnly, CleanAborted);
        if (step == EntryStep::Abort)
            return;
        if (!m_context.IsItemChecked(item))
            continue;
        bAnyChecked = true;
        if (step == EntryStep::Skip)
            continue;
        MailboxReport& report = Report(strBase);
        if (strBase.find('/') != std::string::npos &&
            backup.BackupAndEmptyMailbox(strBase, FileNames::NameOf(strBase)) == 1) {
            report.outcome = MailboxOutcome::Done;
            report.strBackupBase = backup.GetLastCopyBase();
            report.nSizeAfter = PairSize(m_pEnv, strBase);
            ++nCount;
        } else {
            report.outcome = MailboxOutcome::Failed;
            report.strReason = backup.GetLastProblem();
        }
    }
    if (!bAnyChecked) {
        m_report.end = RunEnd::NothingSelected;
        m_context.ShowFrameworkBox(SelectMailboxText);
        return;
    }
    SetResultText(CleanDoneOne, CleanDoneMany, nCount);
}
