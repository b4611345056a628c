/*
 * Gathers backup records from the manifests of many folders into one list ordered by time, and
 * answers questions about those records. ListCopies collects folder paths first, then reads each
 * distinct folder's manifest. The other methods take records or paths from the caller and keep
 * nothing between calls, so a file's state is looked up afresh each time.
 */
#include "maintenance/BackupCatalog.h"

#include "maintenance/AppContext.h"
#include "maintenance/MailboxBackup.h"
#include "maintenance/MailboxDiscovery.h"
#include "maintenance/RunResult.h"
#include "store/FileNames.h"

#include <algorithm>
#include <functional>
#include <set>
#include <utility>

CBackupCatalog::CBackupCatalog(std::string strWorkingDir, CEnv* pEnv)
    : m_strWorkingDir(std::move(strWorkingDir)), m_pEnv(pEnv)
{
}

std::vector<BackupRecord> CBackupCatalog::ListCopies(const std::vector<std::string>& arrMoreFolders)
{
    CAppContext app;
    app.m_strWorkingDir = m_strWorkingDir;
    std::vector<std::string> arrFolders = {app.GetUserFoldersDirectory() + MailboxBackupFolderName};
    // A std::function, because the lambda has to call itself to descend. A backup folder is
    // searched further too, so one nested inside another is also found.
    const std::function<void(const MailboxTreeNode&)> collect = [&](const MailboxTreeNode& node) {
        for (const MailboxTreeNode& child : node.arrChildren) {
            if (child.nKind != MailboxNodeKind::Folder)
                continue;
            if (child.bBackups)
                arrFolders.push_back(child.strPath);
            collect(child);
        }
    };
    collect(CMailboxDiscovery(m_pEnv).Discover(m_strWorkingDir, OptionBackup));
    // FileNames are built by appending, so a missing separator is added; an empty path stays empty
    // rather than becoming "/".
    for (const std::string& strFolder : arrMoreFolders)
        arrFolders.push_back(strFolder.empty() || strFolder.back() == '/' ? strFolder : strFolder + '/');

    std::vector<BackupRecord> arrCopies;
    std::set<std::pair<uint64_t, uint64_t>> setRead;
    CBackupManifest manifest(m_pEnv);
    for (const std::string& strFolder : arrFolders) {
        FileStatus folder;
        // Device and inode identify a folder whatever path led to it. The insert runs only after
        // the status was read, so a folder that cannot be looked up is passed over and leaves no
        // mark in the set.
        if (!m_pEnv->GetFileStatus(strFolder, &folder) || !setRead.insert({folder.nDevice, folder.nInode}).second)
            continue;
        std::vector<BackupRecord> arrRecords;
        if (manifest.Read(strFolder, &arrRecords))
            arrCopies.insert(arrCopies.end(), arrRecords.begin(), arrRecords.end());
    }
    // Times are compared as text. Records of equal time keep the order in which their folders were
    // read.
    std::stable_sort(arrCopies.begin(), arrCopies.end(),
                     [](const BackupRecord& a, const BackupRecord& b) { return a.strTime < b.strTime; });
    return arrCopies;
}

std::string CBackupCatalog::CanonicalFolderOf(const std::string& strBase)
{
    std::string strFolder;
    return m_pEnv->GetCanonicalPath(FileNames::FolderOf(strBase), &strFolder) ? strFolder : std::string();
}

bool CBackupCatalog::IsCopyOf(const BackupRecord& record, const std::string& strMailbox)
{
    if (record.strMailbox == strMailbox)
        return true;
    if (FileNames::NameOf(record.strMailbox) != FileNames::NameOf(strMailbox))
        return false;
    // Only the folders are resolved, and only once the names agree. The empty check matters: two
    // folders that both fail to resolve would otherwise compare equal.
    const std::string strFolder = CanonicalFolderOf(strMailbox);
    return !strFolder.empty() && strFolder == CanonicalFolderOf(record.strMailbox);
}

const BackupRecord* CBackupCatalog::LatestToRestore(const std::vector<BackupRecord>& arrCopies)
{
    const BackupRecord* pLatest = nullptr;
    for (const BackupRecord& record : arrCopies) {
        // With ">=" the later entry wins a tie, so for times 1, 2, 2 the third record is chosen.
        // The result points into arrCopies and lasts only as long as that vector is unchanged.
        if (record.strRun != RestoreCommandName && (!pLatest || record.strTime >= pLatest->strTime))
            pLatest = &record;
    }
    return pLatest;
}

CStatus CBackupCatalog::CheckWhole(const std::string& strCopyBase, const BackupRecord* pRecord)
{
    // The data file is checked before the index, and the first problem found is the one returned.
    // Without a record the size 0 is a mere filler that is never compared.
    for (const auto& [strPath, nRecorded] :
         {std::pair{FileNames::DataFileOf(strCopyBase), pRecord ? pRecord->nDataSize : 0},
          std::pair{FileNames::IndexFileOf(strCopyBase), pRecord ? pRecord->nIndexSize : 0}}) {
        FileStatus file;
        if (!m_pEnv->GetFileStatus(strPath, &file))
            return CStatus::Failure(FileErrorCause::NotFound, strPath);
        if (!file.bRegular)
            return CStatus::Failure(FileErrorCause::BadPath, strPath, "not a plain file");
        if (pRecord && file.nSize != nRecorded)
            return CStatus::Failure(FileErrorCause::Generic, strPath,
                                    "it has " + std::to_string(file.nSize) + " bytes; when the copy was made it had " +
                                        std::to_string(nRecorded));
    }
    return CStatus::Ok();
}
