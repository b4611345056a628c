// CEnv over the POSIX system calls of Linux. Exclusive opens use flock(), whose
// locks belong to the open file description: a second open of the same file
// conflicts even inside this process.
// Any thread: it holds no state of its own besides what the kernel keeps.
#pragma once

#include "Env.h"

#include <sys/stat.h>

class CPosixEnv final : public CEnv {
public:
    std::unique_ptr<CFile> OpenFile(const std::string& strPath, FileOpenMode mode, CStatus* pStatus) override;
    bool PathExists(const std::string& strPath) override;
    bool IsDirectory(const std::string& strPath) override;
    bool GetFileSize(const std::string& strPath, uint64_t* pnSize) override;
    bool GetFileStatus(const std::string& strPath, FileStatus* pStatus) override;
    bool IsSymbolicLink(const std::string& strPath) override;
    bool GetCanonicalPath(const std::string& strPath, std::string* pstrCanonical) override;
    bool GetFreeSpace(const std::string& strPath, uint64_t* pnBytes) override;
    CStatus CheckWritableFolder(const std::string& strFolder) override;
    CStatus DeleteFile(const std::string& strPath) override;
    CStatus RenameFile(const std::string& strFrom, const std::string& strTo) override;
    CStatus CopyFile(const std::string& strFrom, const std::string& strTo) override;
    CStatus StageCopy(const std::string& strFrom, const std::string& strFolder, uint32_t nMode,
                      std::string* pstrCopy) override;
    CStatus SetFileMode(const std::string& strPath, uint32_t nMode) override;
    CStatus SetFileOwner(const std::string& strPath, uint32_t nOwner, uint32_t nGroup) override;
    CStatus CreateDirectory(const std::string& strPath, bool* pbExisted) override;
    bool SyncPath(const std::string& strPath) override;
    using CEnv::ListDirectory;
    bool ListDirectory(const std::string& strPath, std::vector<DirEntry>* pEntries, CStatus* pStatus,
                       const ExamineEntry& fnExamine) override;
    uint64_t NowMillis() override;
    void SleepMillis(unsigned nMillis) override;

private:
    // One open (and, for the locking modes, flock) of strPath; the descriptor
    // in *pnFd, -1 on failure, and its status, taken right after the open, in
    // *pStatus.
    CStatus OpenOnce(const std::string& strPath, int nFlags, FileOpenMode mode, int* pnFd, struct stat* pStatus);
};
