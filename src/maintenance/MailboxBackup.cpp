#include "maintenance/MailboxBackup.h"

#include "maintenance/FileSetRoutines.h"
#include "store/MailboxFormat.h"

#include <memory>
#include <utility>

CMailboxBackup::CMailboxBackup(std::string strUserFoldersDir, CEnv* pEnv)
    : m_strUserFoldersDir(std::move(strUserFoldersDir)), m_pEnv(pEnv)
{
}

int CMailboxBackup::BackupAndEmptyMailbox(std::string strBase, std::string strName)
{
    std::string strFolder = EnsureBackupFolder(GetBackupFolder());
    if (strFolder.empty())
        return 0;

    const std::string strData = strBase + std::string(MailboxFormat::DataExtension);
    const std::string strIndex = strBase + std::string(MailboxFormat::IndexExtension);

    // Both files are held from before the copies until they are emptied: no
    // message can arrive unseen in between, and neither is emptied unless
    // the other can be as well.
    std::unique_ptr<CFile> pData = m_pEnv->OpenFile(strData, FileOpenMode::ReadWriteExisting, nullptr);
    if (!pData)
        return 0;
    std::unique_ptr<CFile> pIndex = m_pEnv->OpenFile(strIndex, FileOpenMode::ReadWriteExisting, nullptr);
    if (!pIndex)
        return 0;

    const std::string strStem = MakeUniqueBasePath(
        strFolder + strName, {MailboxFormat::DataExtension, MailboxFormat::IndexExtension}, m_pEnv);
    const std::string strDataCopy = strStem + std::string(MailboxFormat::DataExtension);
    const std::string strIndexCopy = strStem + std::string(MailboxFormat::IndexExtension);
    if (m_pEnv->CopyFile(strData, strDataCopy) != FileErrorCause::None)
        return 0;
    if (m_pEnv->CopyFile(strIndex, strIndexCopy) != FileErrorCause::None)
        return 0;
    if (!m_pEnv->SyncPath(strDataCopy) || !m_pEnv->SyncPath(strIndexCopy) || !m_pEnv->SyncPath(strFolder))
        return 0;

    // The index goes first: an empty index beside a full data file still
    // holds every message for a repair, while an index pointing into an
    // emptied data file would not.
    if (!pIndex->SetLength(0) || !pIndex->Sync())
        return 0;
    if (!pData->SetLength(0) || !pData->Sync())
        return 0;
    return 1;
}

std::string CMailboxBackup::EnsureBackupFolder(std::string strPath)
{
    if (strPath.empty())
        return std::string();
    bool bExisted = false;
    if (m_pEnv->CreateDirectory(strPath, &bExisted) != FileErrorCause::None)
        return std::string();
    return strPath;
}
