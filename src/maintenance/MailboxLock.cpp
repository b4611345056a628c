/*
 * Opens a mailbox's index file, then its data file, and keeps both open in the object until
 * Release or destruction; a failure part-way gives back whatever was already taken.
 */
#include "maintenance/MailboxLock.h"

#include "store/FileNames.h"

CStatus CMailboxLock::Acquire(const std::string& strBase, bool bNeedBoth)
{
    Release();
    for (const std::string& strPath : {FileNames::IndexFileOf(strBase), FileNames::DataFileOf(strBase)}) {
        const bool bIndex = strPath == FileNames::IndexFileOf(strBase);
        CStatus status = CStatus::Failure(FileErrorCause::NotFound, strPath);
        std::unique_ptr<CFile> pFile;
        if (m_pEnv->PathExists(strPath))
            pFile = m_pEnv->OpenFile(strPath, FileOpenMode::ReadWriteExisting, &status);
        // A missing file passes when bNeedBoth is false, because status still holds the NotFound
        // it started with.
        if (!pFile && (bNeedBoth || status != FileErrorCause::NotFound)) {
            Release();
            return status.IsOk() ? CStatus::Failure(FileErrorCause::Generic, strPath) : status;
        }
        (bIndex ? m_pIndex : m_pData) = std::move(pFile);
    }
    return CStatus::Ok();
}

void CMailboxLock::Release()
{
    m_pData.reset();
    m_pIndex.reset();
}
