#include "maintenance/MaintenanceRuns.h"

#include "headers/MessageParser.h"
#include "maintenance/AppContext.h"
#include "maintenance/FileSetRoutines.h"
#include "maintenance/HostGuard.h"
#include "maintenance/MailboxBackup.h"
#include "maintenance/MailboxDiscovery.h"
#include "maintenance/RestoreMarker.h"
#include "platform/FileException.h"
#include "store/Mailbox.h"
#include "store/MailboxFormat.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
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

std::string DataPath(const std::string& strBase)
{
    return strBase + std::string(MailboxFormat::DataExtension);
}

std::string IndexPath(const std::string& strBase)
{
    return strBase + std::string(MailboxFormat::IndexExtension);
}

std::string FolderOf(const std::string& strPath)
{
    size_t nSlash = strPath.rfind('/');
    return nSlash == std::string::npos ? std::string(".") : strPath.substr(0, nSlash + 1);
}

std::string NameOf(const std::string& strBase)
{
    return strBase.substr(strBase.rfind('/') + 1);
}

bool SameBase(const std::string& strLeft, const std::string& strRight)
{
    return std::filesystem::path(strLeft).lexically_normal() == std::filesystem::path(strRight).lexically_normal();
}

std::string StrandedText(const std::string& strMailbox, const std::string& strTemp)
{
    return "MailBox " + strMailbox + " could not be put back in place. Its complete copy is kept in " +
           DataPath(strTemp) + " and " + IndexPath(strTemp) + "; the next Compact or Repair restores it first.";
}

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

} // namespace

CMaintenanceRuns::CMaintenanceRuns(CRunContext& context, const std::map<TreeItemId, std::string>& mapItemName,
                                   const std::map<TreeItemId, std::string>& mapItemPath, std::string strWorkingDir,
                                   std::string strUserFoldersDir, CEnv* pEnv, CHostProcesses* pHost)
    : m_context(context), m_mapItemName(mapItemName), m_mapItemPath(mapItemPath),
      m_strWorkingDir(std::move(strWorkingDir)), m_strUserFoldersDir(std::move(strUserFoldersDir)), m_pEnv(pEnv),
      m_pHost(pHost)
{
}

std::string CMaintenanceRuns::GetTempMailboxPath() const
{
    return m_strWorkingDir + TempMailboxFolder + TempMailboxName;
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
    try {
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
    } catch (const CFileException& e) {
        m_outcome.m_bEndedByError = true;
        m_context.ShowFrameworkBox(e.what());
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

bool CMaintenanceRuns::RunAbortRequested(const char* pszAbortText)
{
    if (!m_context.IsAbortRequested())
        return false;
    m_context.SetPrompt(pszAbortText);
    m_outcome.m_bAborted = true;
    return true;
}

void CMaintenanceRuns::SetResultText(const char* pszOne, const char* pszMany, int nCount)
{
    m_outcome.m_nDone = nCount;
    if (nCount == 1)
        m_context.SetPrompt(FormatCount(pszOne, nCount));
    else if (nCount > 1)
        m_context.SetPrompt(FormatCount(pszMany, nCount));
}

void CMaintenanceRuns::CompactMailboxes()
{
    ReplaceMailboxes(ReplaceMode::Compact);
}

void CMaintenanceRuns::RepairMailboxes()
{
    ReplaceMailboxes(ReplaceMode::Repair);
}

void CMaintenanceRuns::ReplaceMailboxes(ReplaceMode mode)
{
    const bool bCompact = mode == ReplaceMode::Compact;
    const char* pszAborted = bCompact ? CompactAborted : RepairAborted;
    m_outcome = RunOutcome();

    if (!CloseHostApplication(m_context, HostCloseQuestion, m_pHost)) {
        m_outcome.m_bHostKeptRunning = true;
        return;
    }
    // Whatever an earlier run left half done comes first: the temporary
    // mailbox may hold the only complete copy of some mailbox.
    if (!FinishPendingRestore())
        return;
    if (!IsAnyMailboxChecked()) {
        m_context.ShowFrameworkBox(SelectMailboxText);
        return;
    }
    std::string strBackupFolder;
    const bool bBackup = AskForBackupFolder(m_context, m_strWorkingDir, &strBackupFolder);

    if (!bCompact) {
        m_context.SetProgressRange(static_cast<int>(m_mapItemPath.size()));
        m_context.SetProgressStep(1);
    }
    int nCount = 0;
    for (const auto& [item, strBase] : m_mapItemPath) {
        if (RunAbortRequested(pszAborted))
            return;
        m_context.PumpMessages();
        if (!bCompact)
            m_context.StepProgress();
        if (!m_context.IsItemChecked(item) || strBase.empty())
            continue;

        if (bBackup && strBase.find('/') != std::string::npos && !TakeBackup(strBase, strBackupFolder)) {
            // Rewriting a mailbox the user wanted saved first, without its
            // copy, is not what was asked for.
            ++m_outcome.m_nFailed;
            continue;
        }

        const std::string strTemp = GetTempMailboxPath();
        RemoveMailboxFiles(strTemp, m_pEnv);
        MailboxWorkResult result = bCompact ? CompactMailbox(strBase, strTemp) : RebuildMailbox(strBase, strTemp);
        if (result == MailboxWorkResult::Aborted) {
            m_context.SetPrompt(pszAborted);
            m_outcome.m_bAborted = true;
            return;
        }
        if (result == MailboxWorkResult::Failed) {
            ++m_outcome.m_nFailed;
            continue;
        }
        if (!PutBack(strTemp, strBase)) {
            EndWithStrandedMailbox(strBase);
            return;
        }
        ++nCount;
    }
    if (bCompact)
        SetResultText(CompactDoneOne, CompactDoneMany, nCount);
    else
        SetResultText(RepairDoneOne, RepairDoneMany, nCount);
}

bool CMaintenanceRuns::TakeBackup(const std::string& strBase, const std::string& strBackupFolder)
{
    std::string strBackupBase = strBackupFolder + NameOf(strBase);
    // An older copy of the same name is replaced, unless that name is a
    // mailbox of the installation (the chosen folder may hold mailboxes
    // themselves) or the temporary mailbox: those are never removed to make
    // room, the copy takes a free name instead.
    bool bTaken = SameBase(strBackupBase, GetTempMailboxPath());
    for (const auto& entry : m_mapItemPath)
        bTaken = bTaken || SameBase(strBackupBase, entry.second);
    if (bTaken) {
        strBackupBase = MakeUniqueBasePath(strBackupBase,
                                           {MailboxFormat::DataExtension, MailboxFormat::IndexExtension,
                                            MailboxFormat::CompanionExtension1, MailboxFormat::CompanionExtension2},
                                           m_pEnv);
    } else {
        RemoveMailboxFiles(strBackupBase, m_pEnv);
    }
    return CopyMailboxFiles(strBase, strBackupBase, m_pEnv) && m_pEnv->PathExists(DataPath(strBackupBase)) &&
           m_pEnv->PathExists(IndexPath(strBackupBase));
}

MailboxWorkResult CMaintenanceRuns::CompactMailbox(const std::string& strSource, const std::string& strTarget)
{
    // Opening would create a missing file and the copy would then replace
    // the mailbox by one of empty messages.
    if (!m_pEnv->PathExists(DataPath(strSource)) || !m_pEnv->PathExists(IndexPath(strSource)))
        return MailboxWorkResult::Failed;
    {
        CMailbox target(strTarget, m_pEnv);
        CMailbox source(strSource, m_pEnv);
        if (!target.IsOpen() || !source.IsOpen())
            return MailboxWorkResult::Failed;

        const int nMessages = source.GetMessageCount();
        m_context.SetProgressRange(nMessages);
        m_context.SetProgressStep(1);
        for (int i = 0; i < nMessages; ++i) {
            if (m_context.IsAbortRequested())
                return MailboxWorkResult::Aborted;
            m_context.PumpMessages();
            m_context.StepProgress();

            // What AddMessage would build, with the texts moved in rather
            // than copied: a mailbox of a gigabyte is copied message by message.
            CMailMessage message;
            std::string strHeader = source.GetHeader(i);
            // A block that could not be read comes back empty; copying that
            // would drop the message for good.
            uint32_t dwLength = 0;
            source.GetInfo(i, InfoLength, &dwLength);
            if (strHeader.empty() && dwLength != 0)
                return MailboxWorkResult::Failed;
            message.SetHeader(std::move(strHeader));
            message.SetBody(source.GetBody(i));
            std::vector<std::string> arrAttachments;
            source.GetAttachments(arrAttachments, i);
            message.SetAttachments(std::move(arrAttachments));
            uint32_t dwStatus = 0;
            source.GetInfo(i, InfoStatus, &dwStatus);
            message.SetState(dwStatus);
            if (target.AppendMessage(&message, true) < 0)
                return MailboxWorkResult::Failed;
        }
        // Appends are written in batches; only this says the last one landed.
        if (!target.Flush())
            return MailboxWorkResult::Failed;
    }
    return HandOver(strSource, strTarget) ? MailboxWorkResult::Completed : MailboxWorkResult::Failed;
}

MailboxWorkResult CMaintenanceRuns::RebuildMailbox(const std::string& strSource, const std::string& strTarget)
{
    // The data file is only read, but no other opener may hold the mailbox
    // meanwhile: it would go on writing into files that are about to be
    // replaced. Held until the old files are gone.
    FileErrorCause cause = FileErrorCause::None;
    std::unique_ptr<CFile> pIndexHold =
        m_pEnv->OpenFile(IndexPath(strSource), FileOpenMode::ReadWriteExisting, &cause);
    if (!pIndexHold && IsLockConflict(cause))
        return MailboxWorkResult::Failed;
    std::unique_ptr<CFile> pDataHold =
        m_pEnv->OpenFile(DataPath(strSource), FileOpenMode::ReadWriteExisting, &cause);
    if (!pDataHold && IsLockConflict(cause))
        return MailboxWorkResult::Failed;
    {
        CMailbox target(strTarget, m_pEnv);
        if (!target.IsOpen())
            return MailboxWorkResult::Failed;
        std::unique_ptr<CFile> pData = m_pEnv->OpenFile(DataPath(strSource), FileOpenMode::Read, nullptr);
        uint64_t nLength = 0;
        if (!pData || !pData->GetSize(&nLength))
            return MailboxWorkResult::Failed;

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
            if (!pData->ReadAt(nPosition, strPending.data() + nKept, nChunk, &nRead) || nRead != nChunk)
                return MailboxWorkResult::Failed;
            nPosition += nChunk;

            // A marker may have begun in the bytes kept from the last chunk.
            size_t nSearch = nKept >= MailboxFormat::MarkerSize ? nKept - (MailboxFormat::MarkerSize - 1) : 0;
            size_t nPieceStart = 0;
            for (size_t nMarker;
                 (nMarker = strPending.find(MailboxFormat::RecordMarker, nSearch)) != std::string::npos;) {
                if (!AddPieceAsMessage(target, strPending.substr(nPieceStart, nMarker - nPieceStart)))
                    return MailboxWorkResult::Failed;
                nPieceStart = nMarker + MailboxFormat::MarkerSize;
                nSearch = nPieceStart;
            }
            strPending.erase(0, nPieceStart);
        }
        if (!AddPieceAsMessage(target, strPending) || !target.Flush())
            return MailboxWorkResult::Failed;
    }
    return HandOver(strSource, strTarget) ? MailboxWorkResult::Completed : MailboxWorkResult::Failed;
}

bool CMaintenanceRuns::AddPieceAsMessage(CMailbox& mailbox, const std::string& strPiece)
{
    if (strPiece.empty())
        return true;
    CMessageParser parser(strPiece);
    std::string strBody = parser.GetBody();
    size_t nFirst = strBody.find_first_not_of("\r\n");
    size_t nLast = strBody.find_last_not_of("\r\n");
    std::string_view strTrimmed;
    if (nFirst != std::string::npos)
        strTrimmed = std::string_view(strBody).substr(nFirst, nLast - nFirst + 1);
    if (EqualsIgnoringCase(strTrimmed, MailboxFormat::Signature))
        return true;
    return mailbox.AddMessage(parser.GetText(), strBody, {}, RepairedMessageState) >= 0;
}

bool CMaintenanceRuns::HandOver(const std::string& strMailbox, const std::string& strTemp)
{
    // The rebuilt pair (flushed by its writer) must also be found after a
    // crash before it becomes the only copy.
    if (!m_pEnv->SyncPath(FolderOf(strTemp)))
        return false;
    CRestoreMarker marker(strTemp, m_pEnv);
    if (!marker.Write(strMailbox))
        return false;
    try {
        RemoveMailboxFiles(strMailbox, m_pEnv);
    } catch (const CFileException&) {
        std::string strNamed;
        std::map<std::string, uint64_t> mapSizes;
        // When not one file went, the mailbox stands whole where it was and
        // must not be replaced by an older copy later.
        if (marker.Read(&strNamed, &mapSizes) && marker.TargetIsWhole(strMailbox, mapSizes) && marker.Remove())
            throw;
        m_context.SetPrompt(StrandedText(strMailbox, strTemp));
        throw;
    }
    return true;
}

bool CMaintenanceRuns::PutBack(const std::string& strTemp, const std::string& strMailbox)
{
    if (!CopyMailboxFiles(strTemp, strMailbox, m_pEnv) || !m_pEnv->PathExists(DataPath(strMailbox)) ||
        !m_pEnv->PathExists(IndexPath(strMailbox)))
        return false;
    return CRestoreMarker(strTemp, m_pEnv).Remove();
}

void CMaintenanceRuns::EndWithStrandedMailbox(const std::string& strMailbox)
{
    const std::string strText = StrandedText(strMailbox, GetTempMailboxPath());
    m_outcome.m_bEndedByError = true;
    m_context.ShowFrameworkBox(strText);
    m_context.SetPrompt(strText);
}

bool CMaintenanceRuns::FinishPendingRestore()
{
    const std::string strTemp = GetTempMailboxPath();
    CRestoreMarker marker(strTemp, m_pEnv);
    if (!marker.Exists())
        return true;

    std::string strMailbox;
    std::map<std::string, uint64_t> mapSizes;
    std::string strError;
    if (!marker.Read(&strMailbox, &mapSizes)) {
        strError = "The restore note " + marker.GetPath() +
                   " cannot be read. Nothing was changed; remove the note once the mailbox it names is safe.";
    } else if (marker.TargetIsWhole(strMailbox, mapSizes)) {
        if (marker.Remove())
            return true;
        strError = "The restore note " + marker.GetPath() + " cannot be removed.";
    } else if (!m_pEnv->PathExists(DataPath(strTemp)) || !m_pEnv->PathExists(IndexPath(strTemp))) {
        strError = "MailBox " + strMailbox + " is waiting to be restored from " + DataPath(strTemp) + " and " +
                   IndexPath(strTemp) + ", but that copy is incomplete. Nothing was changed; remove " +
                   marker.GetPath() + " once the mailbox is safe.";
    }
    if (!strError.empty()) {
        m_outcome.m_bEndedByError = true;
        m_context.ShowFrameworkBox(strError);
        m_context.SetPrompt(strError);
        return false;
    }

    try {
        RemoveMailboxFiles(strMailbox, m_pEnv);
    } catch (const CFileException&) {
        m_context.SetPrompt(StrandedText(strMailbox, strTemp));
        throw;
    }
    if (!PutBack(strTemp, strMailbox)) {
        EndWithStrandedMailbox(strMailbox);
        return false;
    }
    return true;
}

void CMaintenanceRuns::BackupMailboxes()
{
    m_outcome = RunOutcome();
    if (!CloseHostApplication(m_context, HostCloseQuestion, m_pHost)) {
        m_outcome.m_bHostKeptRunning = true;
        return;
    }
    if (!IsAnyMailboxChecked()) {
        m_context.ShowFrameworkBox(SelectMailboxText);
        return;
    }
    std::string strFolder;
    if (!AskForBackupFolder(m_context, m_strWorkingDir, &strFolder)) {
        m_outcome.m_bNoBackupFolder = true;
        return;
    }
    m_context.SetProgressRange(static_cast<int>(m_mapItemPath.size()));
    m_context.SetProgressStep(1);

    int nCount = 0;
    for (const auto& [item, strBase] : m_mapItemPath) {
        if (RunAbortRequested(BackupAborted))
            return;
        m_context.PumpMessages();
        m_context.StepProgress();
        if (!m_context.IsItemChecked(item))
            continue;
        bool bCopied = false;
        if (!strBase.empty() && strBase.find('/') != std::string::npos) {
            std::string strTarget = MakeUniqueFileName(DataPath(strFolder + NameOf(strBase)), m_pEnv);
            strTarget.erase(strTarget.rfind('.'));
            bCopied = CopyMailboxFiles(strBase, strTarget, m_pEnv) && m_pEnv->PathExists(DataPath(strTarget)) &&
                      m_pEnv->PathExists(IndexPath(strTarget));
        }
        if (bCopied)
            ++nCount;
        else
            ++m_outcome.m_nFailed;
    }
    SetResultText(BackupDoneOne, BackupDoneMany, nCount);
}

void CMaintenanceRuns::CleanBackupMailboxes()
{
    m_outcome = RunOutcome();
    if (!CloseHostApplication(m_context, HostCloseQuestion, m_pHost)) {
        m_outcome.m_bHostKeptRunning = true;
        return;
    }
    m_context.SetProgressRange(static_cast<int>(m_mapItemPath.size()));
    m_context.SetProgressStep(1);
    if (m_mapItemPath.empty()) {
        m_context.ShowFrameworkBox(SelectMailboxText);
        return;
    }

    CMailboxBackup backup(m_strUserFoldersDir, m_pEnv);
    bool bAnyChecked = false;
    int nCount = 0;
    for (const auto& [item, strBase] : m_mapItemPath) {
        if (RunAbortRequested(CleanAborted))
            return;
        m_context.PumpMessages();
        if (!m_context.IsItemChecked(item))
            continue;
        m_context.StepProgress();
        bAnyChecked = true;
        if (strBase.find('/') != std::string::npos && backup.BackupAndEmptyMailbox(strBase, NameOf(strBase)) == 1)
            ++nCount;
        else
            ++m_outcome.m_nFailed;
    }
    if (!bAnyChecked) {
        m_context.ShowFrameworkBox(SelectMailboxText);
        return;
    }
    SetResultText(CleanDoneOne, CleanDoneMany, nCount);
}
