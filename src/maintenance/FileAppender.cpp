#include "maintenance/FileAppender.h"

#include <memory>

namespace {

// Another process's append holds the file only for one write.
constexpr int LockAttempts = 100;
constexpr unsigned LockRetryMillis = 20;

} // namespace

bool CFileAppender::Append(CEnv* pEnv, const std::string& strPath, const std::string& strText)
{
    std::unique_ptr<CFile> pFile;
    for (int nAttempt = 0; nAttempt < LockAttempts && !pFile; ++nAttempt) {
        CStatus cause;
        pFile = pEnv->OpenFile(strPath, FileOpenMode::ReadWriteExclusive, &cause);
        if (!pFile && cause != FileErrorCause::SharingViolation && cause != FileErrorCause::LockViolation)
            return false;
        if (!pFile)
            pEnv->SleepMillis(LockRetryMillis);
    }
    uint64_t nSize = 0;
    return pFile && pFile->GetSize(&nSize) && pFile->WriteAt(nSize, strText.data(), strText.size()) && pFile->Sync();
}
