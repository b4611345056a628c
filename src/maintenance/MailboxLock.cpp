#include "maintenance/MailboxLock.h"

#include "store/FileNames.h"

FileErrorCause CMailboxLock::Acquire(const std::string& strBase, bool bNeedBoth)
{
    Release();
    for (const std::string& strPath : {FileNames::IndexFileOf(strBase), FileNames::DataFileOf(strBase)}) {
        const bool bIndex = strPath == FileNames::IndexFileOf(strBase);
        FileErrorCause cause = FileErrorCause::NotFound;
        std::unique_ptr<CFile> pFile;
        if (m_pEnv->PathExists(strPath))
            pFile = m_pEnv->OpenFile(strPath, FileOpenMode::ReadWriteExisting, &cause);
        if (!pFile && (bNeedBoth || cause != FileErrorCause::NotFound)) {
            Release();
            m_strFailedPath = strPath;
            return cause;
        }
        (bIndex ? m_pIndex : m_pData) = std::move(pFile);
    }
    return FileErrorCause::None;
}

void CMailboxLock::Release()
{
    m_pData.reset();
    m_pIndex.reset();
}
