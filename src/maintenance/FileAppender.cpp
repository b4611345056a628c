/*
 * Adds text at the end of a file under an exclusive open, and splits a line into its fields. An
 * append retries while another opener holds the file, then writes at the current end and syncs
 * before reporting success.
 */
#include "maintenance/FileAppender.h"

#include <memory>

namespace {

// Another process's append holds the file only for one write.
constexpr int LockAttempts = 100;
// With 100 attempts this comes to about 2 seconds of sleep before the append gives up.
constexpr unsigned LockRetryMillis = 20;

} // namespace

CStatus CFileAppender::Append(CEnv* pEnv, const std::string& strPath, const std::string& strText)
{
    std::unique_ptr<CFile> pFile;
    CStatus cause;
    for (int nAttempt = 0; nAttempt < LockAttempts && !pFile; ++nAttempt) {
        pFile = pEnv->OpenFile(strPath, FileOpenMode::ReadWriteExclusive, &cause);
        if (!pFile && cause != FileErrorCause::SharingViolation && cause != FileErrorCause::LockViolation)
            return cause;
        if (!pFile)
            pEnv->SleepMillis(LockRetryMillis);
    }
    if (!pFile)
        return cause;
    // The size is read only once the file is held, so no other appender can move the end before
    // the write.
    uint64_t nSize = 0;
    if (!pFile->GetSize(&nSize) || !pFile->WriteAt(nSize, strText.data(), strText.size()) || !pFile->Sync())
        return CStatus::Failure(FileErrorCause::Generic, strPath);
    return CStatus::Ok();
}

std::vector<std::string_view> CFileAppender::FieldsOf(std::string_view strLine)
{
    std::vector<std::string_view> arrFields;
    size_t nStart = 0;
    for (size_t nTab = strLine.find(FieldSeparator); nTab != std::string_view::npos;
         nTab = strLine.find(FieldSeparator, nStart)) {
        arrFields.push_back(strLine.substr(nStart, nTab - nStart));
        nStart = nTab + 1;
    }
    // What follows the last tab is a field too, even when empty: "a\t\tb" gives "a", "" and "b",
    // and an empty line gives one empty field.
    arrFields.push_back(strLine.substr(nStart));
    return arrFields;
}
