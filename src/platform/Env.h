// The operating system as the rest of the program sees it: files, folders and
// time. Everything that touches the disk goes through a CEnv so that tests can
// swap in one that fails a chosen call (see CEnvWrapper).
// CEnv::Default() lives for the whole process and may be used from any
// thread; so may every implementation of ours. A CFile belongs to one thread
// at a time and must not outlive the CEnv that opened it.
#pragma once

#include "File.h"
#include "Status.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Every open refuses what is not a regular file (a folder, a FIFO, a device)
// without blocking on it.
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

// Names of the hidden, short-lived files this program makes while it copies
// or replaces a file begin with this, so that a later run can recognise and
// remove what a killed one left. Short, so that a target name near the file
// system's limit still leaves room for it.
inline constexpr std::string_view HiddenCopyPrefix = ".pelloq-";

// What the file system says of one file (symbolic links followed). Two paths
// name the same file exactly when device and inode agree; their texts say
// nothing about that.
struct FileStatus {
    uint64_t nSize = 0;
    uint32_t nMode = 0;  // permission bits, 07777
    uint32_t nOwner = 0; // user id
    uint32_t nGroup = 0; // group id
    uint64_t nDevice = 0;
    uint64_t nInode = 0;
    bool bRegular = false;
    bool bDirectory = false;

    bool IsSameFile(const FileStatus& other) const { return nDevice == other.nDevice && nInode == other.nInode; }
};

// One entry of a folder as its listing gives it; the kinds come with the
// listing itself and cost no call.
struct DirEntry {
    std::string strName;
    bool bDirectory = false;
    bool bHidden = false;
    // The entry itself is a symbolic link, wherever it leads.
    bool bSymlink = false;
    // True when the listing was asked to examine the entry and could:
    // status then holds what the file system said of it (symbolic links
    // followed). False as well for an entry that went away, or could not be
    // examined, between the listing and the look.
    bool bExamined = false;
    FileStatus status;
};

// Chooses by name the entries a listing examines besides (see
// CEnv::ListDirectory).
using ExamineEntry = std::function<bool(std::string_view strName)>;

class CEnv {
public:
    virtual ~CEnv() = default;

    // The environment of the real operating system.
    static CEnv* Default();

    // Opens strPath; on failure returns nullptr and sets *pStatus (if given).
    virtual std::unique_ptr<CFile> OpenFile(const std::string& strPath, FileOpenMode mode, CStatus* pStatus) = 0;

    // True when any entry (file, folder or link) is named strPath.
    virtual bool PathExists(const std::string& strPath) = 0;
    virtual bool IsDirectory(const std::string& strPath) = 0;
    // Size in bytes of the file strPath; false when it cannot be examined.
    virtual bool GetFileSize(const std::string& strPath, uint64_t* pnSize) = 0;
    // False when strPath cannot be examined.
    virtual bool GetFileStatus(const std::string& strPath, FileStatus* pStatus) = 0;
    // True when strPath itself is a symbolic link, wherever it leads.
    virtual bool IsSymbolicLink(const std::string& strPath) = 0;
    // The path with every symbolic link and "." or ".." resolved; false when
    // some part of it does not exist.
    virtual bool GetCanonicalPath(const std::string& strPath, std::string* pstrCanonical) = 0;
    // Bytes an ordinary user may still write on the file system holding strPath.
    virtual bool GetFreeSpace(const std::string& strPath, uint64_t* pnBytes) = 0;
    // Ok when this process may make, rename and remove files in the folder
    // strFolder; otherwise why not (missing, no permission, a read-only file
    // system). Changes nothing.
    virtual CStatus CheckWritableFolder(const std::string& strFolder) = 0;

    // Each returns success, or the cause, the path and the system's words.
    virtual CStatus DeleteFile(const std::string& strPath) = 0;
    // Replaces strTo, if it exists, in one step: an opener finds either the
    // old file or the new one, never neither.
    virtual CStatus RenameFile(const std::string& strFrom, const std::string& strTo) = 0;
    // Copies strFrom to a new file strTo, never overwriting an existing one.
    // The copy keeps the source's permission bits. A file named strTo is
    // always a whole copy on the disk: it is written, flushed, and only then
    // given its name, and the folder is flushed after that. A failed copy
    // leaves nothing behind.
    virtual CStatus CopyFile(const std::string& strFrom, const std::string& strTo) = 0;
    // Makes a whole, flushed copy of strFrom with permission bits nMode in
    // strFolder (ending with the separator) under a new hidden name beginning
    // with HiddenCopyPrefix, and returns its path in *pstrCopy; the caller
    // renames it over its target. A failed copy leaves nothing behind.
    virtual CStatus StageCopy(const std::string& strFrom, const std::string& strFolder, uint32_t nMode,
                              std::string* pstrCopy) = 0;
    virtual CStatus SetFileMode(const std::string& strPath, uint32_t nMode) = 0;
    // Gives the file strPath (never what a link there leads to) the owner
    // nOwner and the group nGroup. Only a privileged process may give a file
    // away; any other fails with AccessDenied unless nothing changes.
    virtual CStatus SetFileOwner(const std::string& strPath, uint32_t nOwner, uint32_t nGroup) = 0;
    // Makes one folder level; *pbExisted tells whether it was already there
    // (then the result is success as well).
    virtual CStatus CreateDirectory(const std::string& strPath, bool* pbExisted) = 0;

    // Flushes a file or a folder (its entries) to the disk.
    virtual bool SyncPath(const std::string& strPath) = 0;

    // The entries of a folder except "." and "..", in the file system's order.
    // False when the folder cannot be read; *pStatus (when given) then says
    // why. Each entry fnExamine (when given) chooses is examined as well,
    // relative to the folder the listing holds open, so that its path is not
    // looked up again name by name (see DirEntry::bExamined): a listing of
    // sizes costs one call per file, as the system's own tools take.
    virtual bool ListDirectory(const std::string& strPath, std::vector<DirEntry>* pEntries, CStatus* pStatus,
                               const ExamineEntry& fnExamine) = 0;
    bool ListDirectory(const std::string& strPath, std::vector<DirEntry>* pEntries, CStatus* pStatus)
    {
        return ListDirectory(strPath, pEntries, pStatus, nullptr);
    }
    bool ListDirectory(const std::string& strPath, std::vector<DirEntry>* pEntries)
    {
        return ListDirectory(strPath, pEntries, nullptr, nullptr);
    }

    // The whole content of a file; false when it cannot be read.
    bool ReadWholeFile(const std::string& strPath, std::string* pstrBytes);

    // Milliseconds on a clock that never goes back.
    virtual uint64_t NowMillis() = 0;
    virtual void SleepMillis(unsigned nMillis) = 0;
};
