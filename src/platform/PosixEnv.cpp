/*
 * Carries out CEnv's file, folder, clock and pause calls on Linux, with CPosixFile as the open
 * file that callers receive. OpenFile goes through OpenOnce, and a writable open succeeds only
 * when its descriptor holds an exclusive flock and the path still names that same file. CopyFile
 * and StageCopy share CUnlinkedCopy, which fills a private file, sets its mode and flushes it
 * before the file gets the name its user will see. System failures travel through errno into a
 * CStatus, so that status has to be built before another call can change errno.
 */
#include "PosixEnv.h"

#include "platform/BackgroundFlush.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// Owns the descriptor and, for a writable open, the flock that lives with it: destroying the
// object closes the one and so releases the other. Reads and writes pass their own offsets and
// leave the descriptor's file position alone.
class CPosixFile final : public CFile {
public:
    CPosixFile(int nFd, uint64_t nSizeAtOpen) : m_nFd(nFd), m_nSizeAtOpen(nSizeAtOpen) {}
    ~CPosixFile() override { ::close(m_nFd); }

    // A copy would close the same descriptor a second time, and the first close would already have
    // ended the lock.
    CPosixFile(const CPosixFile&) = delete;
    CPosixFile& operator=(const CPosixFile&) = delete;

    // Reaching the end of the file is not a failure: asking for 100 bytes at offset 50 of a
    // 120-byte file returns true with *pnRead 70. A caller that passes a null pnRead cannot tell
    // such a short read from a full one. On an error *pnRead still counts the bytes that arrived
    // before it.
    bool ReadAt(uint64_t nOffset, void* pBuffer, size_t nLength, size_t* pnRead) override
    {
        auto* pBytes = static_cast<char*>(pBuffer);
        size_t nDone = 0;
        bool bOk = true;
        while (nDone < nLength) {
            ssize_t n = ::pread(m_nFd, pBytes + nDone, nLength - nDone, static_cast<off_t>(nOffset + nDone));
            if (n < 0) {
                // A signal arrived before any byte was read; nDone has not moved, so the same
                // piece is asked for again.
                if (errno == EINTR)
                    continue;
                bOk = false;
                break;
            }
            if (n == 0)
                break;
            nDone += static_cast<size_t>(n);
        }
        if (pnRead)
            *pnRead = nDone;
        return bOk;
    }

    // All or nothing only in its answer: when it returns false, the first part of the buffer may
    // already be in the file. Writing beyond the end leaves a gap that reads as zeros.
    bool WriteAt(uint64_t nOffset, const void* pBuffer, size_t nLength) override
    {
        const auto* pBytes = static_cast<const char*>(pBuffer);
        size_t nDone = 0;
        while (nDone < nLength) {
            ssize_t n = ::pwrite(m_nFd, pBytes + nDone, nLength - nDone, static_cast<off_t>(nOffset + nDone));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            // Without this, a write that makes no progress would keep the loop running for ever.
            if (n == 0)
                return false;
            nDone += static_cast<size_t>(n);
        }
        return true;
    }

    bool GetSize(uint64_t* pnSize) override
    {
        struct stat st {};
        if (::fstat(m_nFd, &st) != 0)
            return false;
        *pnSize = static_cast<uint64_t>(st.st_size);
        return true;
    }

    uint64_t SizeAtOpen() const override { return m_nSizeAtOpen; }

    // Device and inode together tell whether two opens reached the same file, whatever paths were
    // used; an inode number alone is unique only within its file system.
    bool GetIdentity(uint64_t* pnDevice, uint64_t* pnInode) override
    {
        struct stat st {};
        if (::fstat(m_nFd, &st) != 0)
            return false;
        *pnDevice = static_cast<uint64_t>(st.st_dev);
        *pnInode = static_cast<uint64_t>(st.st_ino);
        return true;
    }

    // Growing the file adds zero bytes, and shrinking it discards what lies beyond nLength.
    bool SetLength(uint64_t nLength) override { return ::ftruncate(m_nFd, static_cast<off_t>(nLength)) == 0; }

    bool Sync() override { return ::fsync(m_nFd) == 0; }

private:
    int m_nFd;
    // The size OpenOnce's fstat saw; later writes and SetLength do not change it, whereas GetSize
    // asks the system afresh.
    uint64_t m_nSizeAtOpen;
};

// The failure errno stands for, met at strPath.
CStatus ErrnoStatus(const std::string& strPath)
{
    // Reads errno as it stands now, so nothing that may set errno can come between the failed call
    // and this one.
    return CStatus::FromErrno(errno, strPath);
}

FileStatus FileStatusOfStat(const struct stat& st)
{
    FileStatus status;
    status.nSize = static_cast<uint64_t>(st.st_size);
    // The mask drops the file type and keeps the permission, set-id and sticky bits: a regular
    // file's 0100644 becomes 0644. The type goes into bRegular and bDirectory instead.
    status.nMode = static_cast<uint32_t>(st.st_mode & 07777);
    status.nOwner = static_cast<uint32_t>(st.st_uid);
    status.nGroup = static_cast<uint32_t>(st.st_gid);
    status.nDevice = static_cast<uint64_t>(st.st_dev);
    status.nInode = static_cast<uint64_t>(st.st_ino);
    status.bRegular = S_ISREG(st.st_mode);
    status.bDirectory = S_ISDIR(st.st_mode);
    return status;
}

// The result ends in '/', so a name can be appended directly: "/a/b" gives "/a/", "/b" gives "/",
// and a bare "b" gives "./".
std::string FolderPartOf(const std::string& strPath)
{
    const size_t nSlash = strPath.rfind('/');
    return nSlash == std::string::npos ? std::string("./") : strPath.substr(0, nSlash + 1);
}

} // namespace

// The size is taken once, so bytes added after that are not read, and a file that shrank gives a
// shorter string. When the open or the size fails *pstrBytes is left as it was; when the read
// fails it holds the part that was read.
bool CEnv::ReadWholeFile(const std::string& strPath, std::string* pstrBytes)
{
    auto pFile = OpenFile(strPath, FileOpenMode::Read, nullptr);
    uint64_t nSize = 0;
    if (!pFile || !pFile->GetSize(&nSize))
        return false;
    pstrBytes->resize(static_cast<size_t>(nSize));
    size_t nRead = 0;
    bool bOk = pFile->ReadAt(0, pstrBytes->data(), pstrBytes->size(), &nRead);
    pstrBytes->resize(nRead);
    return bOk;
}

CEnv* CEnv::Default()
{
    // Built on first use, which the language makes safe between threads, and owned here: callers
    // must not delete it.
    static CPosixEnv s_env;
    return &s_env;
}

// Returns null on failure; *pStatus, when given, is set either way. A writable open holds its lock
// until the returned file is destroyed.
std::unique_ptr<CFile> CPosixEnv::OpenFile(const std::string& strPath, FileOpenMode mode, CStatus* pStatus)
{
    // Non-blocking, so that a FIFO or a device put where a mailbox file
    // should be is refused at once instead of hanging the open.
    int nFlags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    switch (mode) {
    case FileOpenMode::Read:
        nFlags |= O_RDONLY;
        break;
    case FileOpenMode::ReadWriteExclusive:
        nFlags |= O_RDWR | O_CREAT;
        break;
    case FileOpenMode::ReadWriteExisting:
        nFlags |= O_RDWR;
        break;
    }
    CStatus status;
    int nFd = -1;
    struct stat held {};
    // A lock taken on a file that was renamed over meanwhile guards nothing:
    // the path names another file by then, so the open is made again.
    for (int nTry = 0; nTry < 100; ++nTry) {
        status = OpenOnce(strPath, nFlags, mode, &nFd, &held);
        // A failed open is final, and a reader takes no lock, so neither has anything to compare
        // with the path.
        if (nFd < 0 || mode == FileOpenMode::Read)
            break;
        struct stat named {};
        // Say this call opened inode 10 and another program then renamed inode 11 over the path:
        // the lock is on 10 while stat reports 11, so the turn is repeated. A path that has
        // vanished is also tried again; ReadWriteExclusive then creates the file, while
        // ReadWriteExisting ends with the open's own failure.
        if (::stat(strPath.c_str(), &named) == 0 && held.st_dev == named.st_dev && held.st_ino == named.st_ino)
            break;
        ::close(nFd);
        // Marks the descriptor as gone. If the hundredth try ends here too, the caller gets null
        // and the sharing violation set below.
        nFd = -1;
        status = CStatus::Failure(FileErrorCause::SharingViolation, strPath, "replaced while it was being locked");
    }
    if (pStatus)
        *pStatus = status;
    if (nFd < 0)
        return nullptr;
    return std::make_unique<CPosixFile>(nFd, static_cast<uint64_t>(held.st_size));
}

// One attempt: open, check the type, then lock. *pnFd is -1 on every failure, with the descriptor
// already closed; on success *pStatus describes the opened file itself, which OpenFile compares
// with the path.
CStatus CPosixEnv::OpenOnce(const std::string& strPath, int nFlags, FileOpenMode mode, int* pnFd, struct stat* pStatus)
{
    CStatus status;
    int nFd = -1;
    if (strPath.empty()) {
        status = CStatus::Failure(FileErrorCause::BadPath, strPath);
    } else {
        do {
            // The mode counts only when the file is created, and the umask cuts it down: with
            // umask 022 the file gets 0644.
            nFd = ::open(strPath.c_str(), nFlags, 0666);
        } while (nFd < 0 && errno == EINTR);
        if (nFd < 0) {
            // Taken before IsDirectory below, whose stat may overwrite errno.
            status = ErrnoStatus(strPath);
            // A missing folder is a bad path, not a missing file; the
            // folder is named, since the file's own name does not say which.
            const std::string strFolder = FolderPartOf(strPath);
            // For "/x/y/f", a missing "/x/y" gives BadPath, while an existing folder without "f"
            // stays NotFound.
            if (status == FileErrorCause::NotFound && !IsDirectory(strFolder))
                status = CStatus::Failure(FileErrorCause::BadPath, strPath, MissingFolderDetail(strFolder));
        }
    }
    // O_NONBLOCK stays set: it has no effect on a regular file's reads and
    // writes, and nothing else is kept open.
    if (nFd >= 0 && (::fstat(nFd, pStatus) != 0 || !S_ISREG(pStatus->st_mode))) {
        ::close(nFd);
        nFd = -1;
        status = CStatus::Failure(FileErrorCause::AccessDenied, strPath, "not a regular file");
    }
    if (nFd >= 0 && mode != FileOpenMode::Read) {
        int nLock;
        do {
            // LOCK_NB answers at once instead of waiting for the holder. A flock belongs to the
            // open, not to the process, so a second writable open of the same file within this
            // program is refused as well. It binds only those who also ask for it, so readers are
            // not held up.
            nLock = ::flock(nFd, LOCK_EX | LOCK_NB);
        } while (nLock != 0 && errno == EINTR);
        if (nLock != 0) {
            // Both branches read errno, so the status is made before the close.
            status = errno == EWOULDBLOCK
                         ? CStatus::Failure(FileErrorCause::SharingViolation, strPath, "held by another program")
                         : CStatus::Failure(FileErrorCause::LockViolation, strPath,
                                            CStatus::FromErrno(errno, strPath).GetDetail());
            ::close(nFd);
            nFd = -1;
        }
    }
    *pnFd = nFd;
    return status;
}

bool CPosixEnv::PathExists(const std::string& strPath)
{
    struct stat st {};
    // lstat looks at the link itself, so a symbolic link whose target is gone still counts as
    // existing and its name as taken.
    return !strPath.empty() && ::lstat(strPath.c_str(), &st) == 0;
}

bool CPosixEnv::IsDirectory(const std::string& strPath)
{
    struct stat st {};
    // stat follows links, so a link to a folder counts as a folder.
    return !strPath.empty() && ::stat(strPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CPosixEnv::GetFileSize(const std::string& strPath, uint64_t* pnSize)
{
    struct stat st {};
    if (strPath.empty() || ::stat(strPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    *pnSize = static_cast<uint64_t>(st.st_size);
    return true;
}

// Follows symbolic links and accepts any file type, unlike GetFileSize, which refuses everything
// but regular files.
bool CPosixEnv::GetFileStatus(const std::string& strPath, FileStatus* pStatus)
{
    struct stat st {};
    if (strPath.empty() || ::stat(strPath.c_str(), &st) != 0)
        return false;
    *pStatus = FileStatusOfStat(st);
    return true;
}

bool CPosixEnv::IsSymbolicLink(const std::string& strPath)
{
    struct stat st {};
    return !strPath.empty() && ::lstat(strPath.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool CPosixEnv::GetCanonicalPath(const std::string& strPath, std::string* pstrCanonical)
{
    if (strPath.empty())
        return false;
    // With a null buffer realpath allocates the result, which is why it is freed below. Every part
    // of the path must exist, or the call fails.
    char* pszReal = ::realpath(strPath.c_str(), nullptr);
    if (!pszReal)
        return false;
    *pstrCanonical = pszReal;
    ::free(pszReal);
    return true;
}

bool CPosixEnv::GetFreeSpace(const std::string& strPath, uint64_t* pnBytes)
{
    // f_bavail counts the blocks open to ordinary users, without those reserved for root, in units
    // of f_frsize: 1000 blocks of 4096 bytes give 4096000. Both are widened first so that the
    // product is made in 64 bits.
    struct statvfs st {};
    if (strPath.empty() || ::statvfs(strPath.c_str(), &st) != 0)
        return false;
    *pnBytes = static_cast<uint64_t>(st.f_bavail) * static_cast<uint64_t>(st.f_frsize);
    return true;
}

CStatus CPosixEnv::CheckWritableFolder(const std::string& strFolder)
{
    if (strFolder.empty())
        return CStatus::Failure(FileErrorCause::BadPath, strFolder);
    // The effective ids decide, as they do for the writes that follow; a
    // read-only file system answers EROFS whoever asks.
    if (::faccessat(AT_FDCWD, strFolder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return ErrnoStatus(strFolder);
    // A plain file with write and execute bits passes the access test above, so the type needs its
    // own check.
    if (!IsDirectory(strFolder))
        return CStatus::FromErrno(ENOTDIR, strFolder);
    return CStatus::Ok();
}

CStatus CPosixEnv::DeleteFile(const std::string& strPath)
{
    if (strPath.empty())
        return CStatus::Failure(FileErrorCause::BadPath, strPath);
    // Removes a symbolic link itself, not its target. A file that is still open lives on without a
    // name until its last descriptor closes.
    return ::unlink(strPath.c_str()) == 0 ? CStatus::Ok() : ErrnoStatus(strPath);
}

CStatus CPosixEnv::RenameFile(const std::string& strFrom, const std::string& strTo)
{
    // Replaces an existing strTo in one step, so other programs see either the old file or the new
    // one. Both paths must be on the same file system. A failure is reported under strTo.
    return ::rename(strFrom.c_str(), strTo.c_str()) == 0 ? CStatus::Ok() : ErrnoStatus(strTo);
}

namespace {

// Flushing a file does not make its directory entry durable; a new name survives a power loss only
// once the folder is flushed too.
bool SyncFolder(const std::string& strFolder)
{
    int nFd = ::open(strFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (nFd < 0)
        return false;
    bool bOk = ::fsync(nFd) == 0;
    ::close(nFd);
    return bOk;
}

// Copies every byte of nIn (from its start) to nOut; a failure names
// strFrom or strTo, whichever failed. pFlush, when given, is told of every
// piece copied.
CStatus CopyContents(int nIn, int nOut, uint64_t nSize, const std::string& strFrom, const std::string& strTo,
                     CBackgroundFlush* pFlush)
{
    uint64_t nRemaining = nSize;
    off_t nInPos = 0;
    // In pieces of a flush step, so that the disk writes the first while
    // the kernel copies the next.
    const uint64_t nPiece = pFlush ? CBackgroundFlush::DefaultStep : nSize;
    while (nRemaining > 0) {
        // The source is read at nInPos, which the call moves forward, while the null output offset
        // means nOut's own file position is used and advanced. The plain write below uses that
        // same position, so a copy that changes method midway goes on where it stopped.
        ssize_t n =
            ::copy_file_range(nIn, &nInPos, nOut, nullptr, static_cast<size_t>(std::min(nRemaining, nPiece)), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
            // Plain reads and writes where the kernel cannot copy.
            static thread_local char s_buffer[1 << 16];
            ssize_t nRead = ::pread(nIn, s_buffer, sizeof s_buffer, nInPos);
            if (nRead < 0 && errno == EINTR)
                continue;
            if (nRead <= 0)
                return nRead == 0 ? CStatus::Failure(FileErrorCause::Generic, strFrom, "it ended early")
                                  : ErrnoStatus(strFrom);
            ssize_t nWritten = 0;
            // write may take only part of the buffer: of 65536 bytes it may accept 40000, and the
            // next turn then offers the remaining 25536.
            while (nWritten < nRead) {
                ssize_t w = ::write(nOut, s_buffer + nWritten, static_cast<size_t>(nRead - nWritten));
                if (w < 0 && errno == EINTR)
                    continue;
                if (w <= 0)
                    return w == 0 ? CStatus::Failure(FileErrorCause::DiskFull, strTo) : ErrnoStatus(strTo);
                nWritten += w;
            }
            nInPos += nRead;
            nRemaining -= static_cast<uint64_t>(nRead);
            continue;
        }
        // Zero means that the source ended before nSize bytes were copied. The error is passed on
        // so that a shortened copy never gets its final name.
        if (n <= 0)
            return n == 0 ? CStatus::Failure(FileErrorCause::Generic, strFrom, "it ended early") : ErrnoStatus(strTo);
        nRemaining -= static_cast<uint64_t>(n);
        if (pFlush)
            pFlush->Written(static_cast<uint64_t>(n));
    }
    return CStatus::Ok();
}

// A new file in strFolder that nobody else can see yet, written in full,
// given nMode and flushed. Where the file system allows, the file has no
// name at all until it is linked (nothing is left behind by a crash);
// elsewhere it has a hidden name, in *pstrNamed.
struct CUnlinkedCopy {
    int m_nFd = -1;
    // Empty while the file has no name, or once its name has been handed over; otherwise the
    // destructor deletes the file of this name.
    std::string m_strNamed;

    // Closing a file that was never linked frees it, while one that LinkAs has named stays.
    ~CUnlinkedCopy()
    {
        if (m_nFd >= 0)
            ::close(m_nFd);
        if (!m_strNamed.empty())
            ::unlink(m_strNamed.c_str());
    }

    // strFolder must end in '/', since the hidden name is appended to it. A null pnMode gives the
    // copy the source's own bits. Each later step runs only while status is good, and every path
    // after the open reaches the close of nIn.
    CStatus Make(const std::string& strFrom, const std::string& strFolder, const uint32_t* pnMode)
    {
        int nIn = ::open(strFrom.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (nIn < 0)
            return ErrnoStatus(strFrom);
        struct stat st {};
        CStatus status;
        if (::fstat(nIn, &st) != 0)
            status = ErrnoStatus(strFrom);
        else if (!S_ISREG(st.st_mode))
            status = CStatus::Failure(FileErrorCause::AccessDenied, strFrom, "not a regular file");
        if (status.IsOk()) {
            // Private until complete, then given its bits: the umask can
            // neither widen nor narrow who may read the copy.
            m_nFd = ::open(strFolder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
            // Any failure of the nameless open leads to the named one. If the folder itself is at
            // fault, mkostemp fails as well and its errno is the one reported. mkostemp also
            // creates the file with 0600.
            if (m_nFd < 0) {
                std::string strTemplate = strFolder + std::string(HiddenCopyPrefix) + "XXXXXX";
                m_nFd = ::mkostemp(strTemplate.data(), O_CLOEXEC);
                if (m_nFd >= 0)
                    m_strNamed = strTemplate;
            }
            if (m_nFd < 0)
                status = ErrnoStatus(strFolder);
        }
        const std::string strCopy = m_strNamed.empty() ? strFolder : m_strNamed;
        if (status.IsOk()) {
            const auto nSize = static_cast<uint64_t>(st.st_size);
            std::optional<CBackgroundFlush> flush;
            // Only sizes above two flush steps get the background flush; a file of exactly two
            // steps is left to the single fsync below. The flusher refers to strCopy, which must
            // therefore outlive flush.
            if (nSize > 2 * CBackgroundFlush::DefaultStep)
                flush.emplace(std::vector<CBackgroundFlush::Flusher>{
                    [nFd = m_nFd, &strCopy] { return ::fsync(nFd) == 0 ? CStatus::Ok() : ErrnoStatus(strCopy); }});
            status = CopyContents(nIn, m_nFd, nSize, strFrom, strCopy, flush ? &*flush : nullptr);
            // A failure the thread met is not reported again by the flush
            // below.
            if (flush && status.IsOk())
                status = flush->Finish();
        }
        const uint32_t nMode = pnMode ? *pnMode : static_cast<uint32_t>(st.st_mode & 07777);
        // Set after the contents, because writing to a file can clear its set-id bits, and before
        // the fsync, so that the mode is flushed with the data.
        if (status.IsOk() && ::fchmod(m_nFd, nMode) != 0)
            status = ErrnoStatus(strCopy);
        if (status.IsOk() && ::fsync(m_nFd) != 0)
            status = ErrnoStatus(strCopy);
        ::close(nIn);
        return status;
    }

    // Gives the copy the name strTo; fails when strTo exists.
    CStatus LinkAs(const std::string& strTo)
    {
        int nDone;
        if (m_strNamed.empty()) {
            // linkat with AT_SYMLINK_FOLLOW goes through this /proc entry to the open file, which
            // is how a file without a name is given one. It needs /proc to be mounted.
            const std::string strProc = "/proc/self/fd/" + std::to_string(m_nFd);
            nDone = ::linkat(AT_FDCWD, strProc.c_str(), AT_FDCWD, strTo.c_str(), AT_SYMLINK_FOLLOW);
        } else {
            // A plain rename would silently replace strTo; RENAME_NOREPLACE fails with EEXIST
            // instead.
            nDone = ::renameat2(AT_FDCWD, m_strNamed.c_str(), AT_FDCWD, strTo.c_str(), RENAME_NOREPLACE);
            // EINVAL is how a file system says it does not know that flag. link also refuses an
            // existing name, and the hidden name is removed only after the new one exists, so the
            // file is never without a name.
            if (nDone != 0 && errno == EINVAL) {
                nDone = ::link(m_strNamed.c_str(), strTo.c_str());
                if (nDone == 0)
                    ::unlink(m_strNamed.c_str());
            }
            // The hidden name is no longer this object's to delete.
            if (nDone == 0)
                m_strNamed.clear();
        }
        m_nErrno = nDone == 0 ? 0 : errno;
        return CStatus::FromErrno(m_nErrno, strTo);
    }

    // The errno of the last LinkAs, 0 when it succeeded. StageCopy needs it to tell a taken name
    // from other failures.
    int m_nErrno = 0;
};

// A hidden name in strFolder, short whatever the names around it.
std::string NewHiddenName(const std::string& strFolder)
{
    static constexpr char Digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[6];
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        // When no random bytes can be had, the low 48 bits of the clock fill the six bytes. Such a
        // name may already be in use, which the caller finds out when linking.
        const auto nNow = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        for (size_t i = 0; i < sizeof bytes; ++i)
            bytes[i] = static_cast<unsigned char>(nNow >> (8 * i));
    }
    std::string strName = strFolder + std::string(HiddenCopyPrefix);
    for (unsigned char b : bytes)
        strName += Digits[b % (sizeof Digits - 1)];
    return strName;
}

} // namespace

CStatus CPosixEnv::CopyFile(const std::string& strFrom, const std::string& strTo)
{
    // Saves copying a large file for nothing. It does not settle the matter, since strTo may
    // appear during the copy; LinkAs then refuses it.
    if (PathExists(strTo))
        return CStatus::FromErrno(EEXIST, strTo);
    const std::string strFolder = FolderPartOf(strTo);
    CUnlinkedCopy copy;
    CStatus status = copy.Make(strFrom, strFolder, nullptr);
    if (status.IsOk())
        status = copy.LinkAs(strTo);
    // Runs after the link, so a failure here is reported although the complete copy already stands
    // at strTo.
    if (status.IsOk() && !SyncFolder(strFolder))
        status = ErrnoStatus(strFolder);
    return status;
}

// On success the caller owns the file named in *pstrCopy and has to rename or delete it; on
// failure *pstrCopy is not set. A non-empty strFolder must end in '/'.
CStatus CPosixEnv::StageCopy(const std::string& strFrom, const std::string& strFolder, uint32_t nMode,
                             std::string* pstrCopy)
{
    CUnlinkedCopy copy;
    CStatus status = copy.Make(strFrom, strFolder.empty() ? std::string("./") : strFolder, &nMode);
    if (!status.IsOk())
        return status;
    if (!copy.m_strNamed.empty()) {
        *pstrCopy = copy.m_strNamed;
        // Keeps the destructor from deleting the file that now belongs to the caller.
        copy.m_strNamed.clear();
        return status;
    }
    for (int nTry = 0; nTry < 100; ++nTry) {
        const std::string strName = NewHiddenName(strFolder);
        status = copy.LinkAs(strName);
        if (status.IsOk()) {
            *pstrCopy = strName;
            return status;
        }
        // Only a name already in use is worth another try with a new one; any other failure would
        // simply come back.
        if (copy.m_nErrno != EEXIST)
            return status;
    }
    return status;
}

CStatus CPosixEnv::SetFileMode(const std::string& strPath, uint32_t nMode)
{
    // Follows a symbolic link to its target, whereas SetFileOwner changes the link itself. The
    // mask keeps file type bits out of the call.
    return ::chmod(strPath.c_str(), nMode & 07777) == 0 ? CStatus::Ok() : ErrnoStatus(strPath);
}

CStatus CPosixEnv::SetFileOwner(const std::string& strPath, uint32_t nOwner, uint32_t nGroup)
{
    // An id of all one bits leaves that id unchanged. A change of owner can clear the set-id bits,
    // so a mode that includes them has to be set afterwards.
    return ::lchown(strPath.c_str(), static_cast<uid_t>(nOwner), static_cast<gid_t>(nGroup)) == 0
               ? CStatus::Ok()
               : ErrnoStatus(strPath);
}

CStatus CPosixEnv::CreateDirectory(const std::string& strPath, bool* pbExisted)
{
    if (pbExisted)
        *pbExisted = false;
    if (strPath.empty())
        return CStatus::Failure(FileErrorCause::BadPath, strPath);
    // Creates only the last folder of the path; its parent must exist. The umask applies, so 022
    // gives 0755.
    if (::mkdir(strPath.c_str(), 0777) == 0)
        return CStatus::Ok();
    // A folder already there, or a link to one, counts as success, so two programs creating it at
    // once both get through; *pbExisted tells them apart.
    if (errno == EEXIST && IsDirectory(strPath)) {
        if (pbExisted)
            *pbExisted = true;
        return CStatus::Ok();
    }
    return ErrnoStatus(strPath);
}

bool CPosixEnv::SyncPath(const std::string& strPath)
{
    // Opened for reading only, which fsync accepts on Linux and which is the only way to open a
    // folder, so this serves files and folders alike.
    int nFd = ::open(strPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (nFd < 0)
        return false;
    bool bOk = ::fsync(nFd) == 0;
    ::close(nFd);
    return bOk;
}

// Entries come in the order the folder yields them, unsorted. The list is emptied first, so a
// folder that cannot be opened leaves it empty.
bool CPosixEnv::ListDirectory(const std::string& strPath, std::vector<DirEntry>* pEntries, CStatus* pStatus,
                              const ExamineEntry& fnExamine)
{
    pEntries->clear();
    DIR* pDir = ::opendir(strPath.c_str());
    if (!pDir) {
        if (pStatus)
            *pStatus = ErrnoStatus(strPath);
        return false;
    }
    int nDirFd = ::dirfd(pDir);
    while (struct dirent* pEntry = ::readdir(pDir)) {
        const char* pszName = pEntry->d_name;
        // Skips just "." and ".."; a name such as "..a" is kept and marked hidden.
        if (pszName[0] == '.' && (pszName[1] == '\0' || (pszName[1] == '.' && pszName[2] == '\0')))
            continue;
        DirEntry entry;
        entry.strName = pszName;
        entry.bHidden = pszName[0] == '.';
        unsigned char nType = pEntry->d_type;
        // Some file systems do not give the type with the name, so it is looked up. Anything
        // neither folder nor link is then treated as a file; if the lookup fails, both flags stay
        // false.
        if (nType == DT_UNKNOWN) {
            struct stat st {};
            if (::fstatat(nDirFd, pEntry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
                nType = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
        }
        entry.bDirectory = nType == DT_DIR;
        entry.bSymlink = nType == DT_LNK;
        if (fnExamine && fnExamine(entry.strName)) {
            struct stat st {};
            // Follows links, unlike the type above: a link to a folder has bSymlink set and
            // bDirectory clear, while its status describes the folder. A link without a target
            // stays unexamined.
            entry.bExamined = ::fstatat(nDirFd, pEntry->d_name, &st, 0) == 0;
            if (entry.bExamined)
                entry.status = FileStatusOfStat(st);
        }
        pEntries->push_back(std::move(entry));
    }
    ::closedir(pDir);
    return true;
}

uint64_t CPosixEnv::NowMillis()
{
    using namespace std::chrono;
    // The steady clock never goes back and is unrelated to the time of day, so only differences
    // between two readings mean anything.
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void CPosixEnv::SleepMillis(unsigned nMillis)
{
    // Blocks the calling thread for at least nMillis; the system may wake it later.
    std::this_thread::sleep_for(std::chrono::milliseconds(nMillis));
}
