/*
 * Copies a mailbox's files into a folder after choosing a base name there. CopyBeforeRewrite may
 * clear and reuse a name, while CopyUnderFreeName goes straight to a free one; both end in CopyTo,
 * which checks the pair and remembers the base. That memory and the table of installation files
 * last as long as the copier, so one copier should serve a whole run.
 */
#include "maintenance/BackupCopier.h"

#include "maintenance/FileSetRoutines.h"
#include "platform/FileException.h"
#include "store/FileNames.h"
#include "store/MailboxFormat.h"

CBackupCopier::CBackupCopier(CEnv* pEnv, std::function<std::vector<std::string>()> listInstallationBases)
    : m_pEnv(pEnv), m_listInstallationBases(std::move(listInstallationBases))
{
}

bool CBackupCopier::IsFileOfInstallation(const FileStatus& status)
{
    // The flag, not an empty map, tells that the gathering is done, since an installation may
    // yield no files at all. Keys are device and inode, so a file is recognised under any path.
    if (!m_bInstallationFilesKnown) {
        for (const std::string& strBase : m_listInstallationBases()) {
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

std::string CBackupCopier::FreeBaseFor(const std::string& strBase)
{
    return MakeUniqueBasePath(strBase,
                              {MailboxFormat::DataExtension, MailboxFormat::IndexExtension,
                               MailboxFormat::CompanionExtension1, MailboxFormat::CompanionExtension2},
                              m_pEnv);
}

CStatus CBackupCopier::CopyTo(const std::string& strBase, const std::string& strCopyBase, std::string* pstrCopyBase)
{
    CStatus status = CopyMailboxFiles(strBase, strCopyBase, m_pEnv);
    // Success needs both halves in place, so a copy that reported success but left no index still
    // becomes a NotFound failure.
    for (const std::string& strCopy : {FileNames::DataFileOf(strCopyBase), FileNames::IndexFileOf(strCopyBase)}) {
        if (status.IsOk() && !m_pEnv->PathExists(strCopy))
            status = CStatus::Failure(FileErrorCause::NotFound, strCopy);
    }
    if (status.IsOk()) {
        m_arrCopyBases.insert(strCopyBase);
        *pstrCopyBase = strCopyBase;
        return status;
    }
    // Half a pair would later be mixed with a newer copy's other half.
    try {
        // This deletes whatever stands under strCopyBase, so callers must pass a base that is free
        // or already cleared. An error while deleting is swallowed so that the caller gets the
        // reason the copy failed; *pstrCopyBase stays unset.
        RemoveMailboxFiles(strCopyBase, m_pEnv);
    } catch (const CFileException&) {
    }
    return status;
}

CStatus CBackupCopier::CopyBeforeRewrite(const std::string& strBase, const std::string& strFolder,
                                         std::string* pstrCopyBase)
{
    std::string strCopyBase = strFolder + FileNames::NameOf(strBase);
    bool bTaken = m_arrCopyBases.count(strCopyBase) != 0;
    for (std::string_view strExtension : MailboxFormat::FileSetExtensions) {
        FileStatus status;
        // One file of the set belonging to the installation is enough to rule out the whole name,
        // because the removal below works on the set.
        if (m_pEnv->GetFileStatus(FileNames::FileOf(strCopyBase, strExtension), &status))
            bTaken = bTaken || IsFileOfInstallation(status);
    }
    // Clearing the older copy first keeps a companion file that this mailbox lacks from surviving
    // beside the new pair.
    if (bTaken)
        strCopyBase = FreeBaseFor(strCopyBase);
    else
        RemoveMailboxFiles(strCopyBase, m_pEnv);
    return CopyTo(strBase, strCopyBase, pstrCopyBase);
}

CStatus CBackupCopier::CopyUnderFreeName(const std::string& strBase, const std::string& strFolder,
                                         std::string* pstrCopyBase)
{
    return CopyTo(strBase, FreeBaseFor(strFolder + FileNames::NameOf(strBase)), pstrCopyBase);
}
