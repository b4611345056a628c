#include "maintenance/MailboxBackup.h"

#include "maintenance/FileSetRoutines.h"
#include "store/FileNames.h"
#include "store/MailboxFormat.h"

#include <memory>
#include <utility>

CMailboxBackup::CMailboxBackup(std::string strUserFoldersDir, CEnv* pEnv)
    : m_strUserFoldersDir(std::move(strUserFoldersDir)), m_pEnv(pEnv)
{
}

int CMailboxBackup::Fail(std::string strProblem)
{
    m_strLastProblem = std::move(strProblem);
    return 0;
}

int CMailboxBackup::BackupAndEmptyMailbox(std::string strBase, std::string strName)
{
    m_strLastCopyBase.clear();
    m_strLastProblem.clear();
    std::string strFolder = EnsureBackupFolder(GetBackupFolder());
    if (strFolder.empty())
        return Fail("the backup folder " + GetBackupFolder() + " cannot be made");

    const std::string strData = FileNames::DataFileOf(strBase);
    const std::string strIndex = FileNames::IndexFileOf(strBase);

    // Both files are held, the index first as every opener takes them, from
    // before the copies until they are emptied: no message can arrive unseen
    // in between, and neither is emptied unless the other can be as well.
    CStatus cause;
    std::unique_ptr<CFile> pIndex = m_pEnv->OpenFile(strIndex, FileOpenMode::ReadWriteExisting, &cause);
    if (!pIndex) {
        return Fail(cause == FileErrorCause::SharingViolation || cause == FileErrorCause::LockViolation
                        ? std::string("it is in use by another program")
                        : "it cannot be opened: " + cause.TextFor(strIndex));
    }
    std::unique_ptr<CFile> pData = m_pEnv->OpenFile(strData, FileOpenMode::ReadWriteExisting, &cause);
    if (!pData) {
        return Fail(cause == FileErrorCause::SharingViolation || cause == FileErrorCause::LockViolation
                        ? std::string("it is in use by another program")
                        : "it cannot be opened: " + cause.TextFor(strData));
    }

    const std::string strStem =
        MakeUniqueBasePath(strFolder + strName, {MailboxFormat::DataExtension, MailboxFormat::IndexExtension}, m_pEnv);
    const std::string strDataCopy = FileNames::DataFileOf(strStem);
    const std::string strIndexCopy = FileNames::IndexFileOf(strStem);
    cause = m_pEnv->CopyFile(strData, strDataCopy);
    if (cause == FileErrorCause::None) {
        cause = m_pEnv->CopyFile(strIndex, strIndexCopy);
        // Half a pair would later be taken for a whole copy.
        if (cause != FileErrorCause::None)
            m_pEnv->DeleteFile(strDataCopy);
    }
    if (cause != FileErrorCause::None)
        return Fail("its backup copy could not be made: " + cause.TextFor(strStem));

    // The index goes first: an empty index beside a full data file still
    // holds every message for a repair, while an index pointing into an
    // emptied data file would not.
    if (!pIndex->SetLength(0) || !pIndex->Sync())
        return Fail("its index file could not be emptied: " + FileErrorText(FileErrorCause::Generic, strIndex));
    if (!pData->SetLength(0) || !pData->Sync())
        return Fail("its data file could not be emptied: " + FileErrorText(FileErrorCause::Generic, strData));
    m_strLastCopyBase = strStem;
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
