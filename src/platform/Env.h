// The operating system as the rest of the program sees it: files, folders and
// time. Everything that touches the disk goes through a CEnv so that tests can
// swap in one that fails a chosen call (see CEnvWrapper).
#pragma once

#include "File.h"
#include "FileErrorCause.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum class FileOpenMode {
    // Read only; the file must exist.
    Read,
    // Read and write, created when missing, never truncated, and held with an
    // exclusive lock for the life of the object: a second opener, in this
    // process or another, fails with FileErrorCause::SharingViolation.
    ReadWriteExclusive,
    // As ReadWriteExclusive, but the file must already exist.
    ReadWriteExisting,
};

struct DirEntry {
    std::string strName;
    bool bDirectory = false;
    bool bHidden = false;
    bool bSymlink = false;
};

class CEnv {
public:
    virtual ~CEnv() = default;

    // The environment of the real operating system.
    static CEnv* Default();

    // Opens strPath; on failure returns nullptr and sets *pCause (if given).
    virtual std::unique_ptr<CFile> OpenFile(const std::string& strPath, FileOpenMode mode,
                                            FileErrorCause* pCause) = 0;

    // True when any entry (file, folder or link) is named strPath.
    virtual bool PathExists(const std::string& strPath) = 0;
    virtual bool IsDirectory(const std::string& strPath) = 0;
    // Size in bytes of the file strPath; false when it cannot be examined.
    virtual bool GetFileSize(const std::string& strPath, uint64_t* pnSize) = 0;

    // Each returns FileErrorCause::None on success.
    virtual FileErrorCause DeleteFile(const std::string& strPath) = 0;
    virtual FileErrorCause RenameFile(const std::string& strFrom, const std::string& strTo) = 0;
    // Copies strFrom to a new file strTo, never overwriting an existing one.
    // The copy keeps the source's permission bits. A file named strTo is
    // always a whole copy: it is made under a hidden name and renamed when
    // complete, and a failed copy leaves nothing behind. The copy is not
    // flushed; see SyncPath.
    virtual FileErrorCause CopyFile(const std::string& strFrom, const std::string& strTo) = 0;
    // Makes one folder level; *pbExisted tells whether it was already there
    // (then the result is None as well).
    virtual FileErrorCause CreateDirectory(const std::string& strPath, bool* pbExisted) = 0;

    // Flushes a file or a folder (its entries) to the disk.
    virtual bool SyncPath(const std::string& strPath) = 0;

    // The entries of a folder except "." and "..", in the file system's order.
    // False when the folder cannot be read.
    virtual bool ListDirectory(const std::string& strPath, std::vector<DirEntry>* pEntries) = 0;

    // The whole content of a file; false when it cannot be read.
    bool ReadWholeFile(const std::string& strPath, std::string* pstrBytes);

    // Milliseconds on a clock that never goes back.
    virtual uint64_t NowMillis() = 0;
    virtual void SleepMillis(unsigned nMillis) = 0;
};
