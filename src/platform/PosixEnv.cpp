#include "PosixEnv.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {


class CPosixFile final : public CFile {
public:
    explicit CPosixFile(int nFd) : m_nFd(nFd) {}
    ~CPosixFile() override { ::close(m_nFd); }

    CPosixFile(const CPosixFile&) = delete;
    CPosixFile& operator=(const CPosixFile&) = delete;

    bool ReadAt(uint64_t nOffset, void* pBuffer, size_t nLength, size_t* pnRead) override
    {
        auto* pBytes = static_cast<char*>(pBuffer);
        size_t nDone = 0;
        bool bOk = true;
        while (nDone < nLength) {
            ssize_t n = ::pread(m_nFd, pBytes + nDone, nLength - nDone, static_cast<off_t>(nOffset + nDone));
            if (n < 0) {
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

    bool SetLength(uint64_t nLength) override
    {
        return ::ftruncate(m_nFd, static_cast<off_t>(nLength)) == 0;
    }

    bool Sync() override { return ::fsync(m_nFd) == 0; }

private:
    int m_nFd;
};

FileErrorCause CauseFromErrno()
{
    return FileErrorCauseFromErrno(errno);
}

} // namespace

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
    static CPosixEnv s_env;
    return &s_env;
}

std::unique_ptr<CFile> CPosixEnv::OpenFile(const std::string& strPath, FileOpenMode mode, FileErrorCause* pCause)
{
    int nFlags = O_CLOEXEC;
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
    FileErrorCause cause = FileErrorCause::None;
    int nFd = -1;
    if (strPath.empty()) {
        cause = FileErrorCause::BadPath;
    } else {
        do {
            nFd = ::open(strPath.c_str(), nFlags, 0666);
        } while (nFd < 0 && errno == EINTR);
        if (nFd < 0)
            cause = CauseFromErrno();
    }
    if (nFd >= 0) {
        struct stat st {};
        if (::fstat(nFd, &st) == 0 && S_ISDIR(st.st_mode)) {
            ::close(nFd);
            nFd = -1;
            cause = FileErrorCause::AccessDenied;
        }
    }
    if (nFd >= 0 && mode != FileOpenMode::Read) {
        int nLock;
        do {
            nLock = ::flock(nFd, LOCK_EX | LOCK_NB);
        } while (nLock != 0 && errno == EINTR);
        if (nLock != 0) {
            cause = errno == EWOULDBLOCK ? FileErrorCause::SharingViolation : FileErrorCause::LockViolation;
            ::close(nFd);
            nFd = -1;
        }
    }
    if (pCause)
        *pCause = cause;
    if (nFd < 0)
        return nullptr;
    return std::make_unique<CPosixFile>(nFd);
}

bool CPosixEnv::PathExists(const std::string& strPath)
{
    struct stat st {};
    return !strPath.empty() && ::lstat(strPath.c_str(), &st) == 0;
}

bool CPosixEnv::IsDirectory(const std::string& strPath)
{
    struct stat st {};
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

FileErrorCause CPosixEnv::DeleteFile(const std::string& strPath)
{
    if (strPath.empty())
        return FileErrorCause::BadPath;
    return ::unlink(strPath.c_str()) == 0 ? FileErrorCause::None : CauseFromErrno();
}

FileErrorCause CPosixEnv::RenameFile(const std::string& strFrom, const std::string& strTo)
{
    return ::rename(strFrom.c_str(), strTo.c_str()) == 0 ? FileErrorCause::None : CauseFromErrno();
}

FileErrorCause CPosixEnv::CopyFile(const std::string& strFrom, const std::string& strTo)
{
    int nIn = ::open(strFrom.c_str(), O_RDONLY | O_CLOEXEC);
    if (nIn < 0)
        return CauseFromErrno();
    struct stat st {};
    if (::fstat(nIn, &st) != 0 || !S_ISREG(st.st_mode)) {
        FileErrorCause cause = S_ISREG(st.st_mode) ? CauseFromErrno() : FileErrorCause::AccessDenied;
        ::close(nIn);
        return cause;
    }
    if (PathExists(strTo)) {
        ::close(nIn);
        return FileErrorCauseFromErrno(EEXIST);
    }
    // The copy is made under a hidden name beside the target and given the
    // target's name only when complete: a file under the target's name is
    // always whole, even after a crash in the middle of the copy. It is
    // created private and given the source's bits afterwards, so the umask
    // can neither widen nor narrow who may read it.
    const size_t nSlash = strTo.rfind('/');
    const std::string strFolder = nSlash == std::string::npos ? std::string() : strTo.substr(0, nSlash + 1);
    const std::string strName = nSlash == std::string::npos ? strTo : strTo.substr(nSlash + 1);
    std::string strPartial = strFolder + "." + strName + ".part-XXXXXX";
    int nOut = ::mkostemp(strPartial.data(), O_CLOEXEC);
    if (nOut < 0) {
        FileErrorCause cause = CauseFromErrno();
        ::close(nIn);
        return cause;
    }
    FileErrorCause cause = FileErrorCause::None;
    off_t nRemaining = st.st_size;
    while (nRemaining > 0) {
        ssize_t n = ::copy_file_range(nIn, nullptr, nOut, nullptr, static_cast<size_t>(nRemaining), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
            // Fall back to plain reads and writes where the kernel cannot copy.
            static thread_local char s_buffer[1 << 16];
            ssize_t nRead = ::read(nIn, s_buffer, sizeof s_buffer);
            if (nRead < 0 && errno == EINTR)
                continue;
            if (nRead <= 0) {
                cause = nRead == 0 ? FileErrorCause::Generic : CauseFromErrno();
                break;
            }
            ssize_t nWritten = 0;
            while (nWritten < nRead) {
                ssize_t w = ::write(nOut, s_buffer + nWritten, static_cast<size_t>(nRead - nWritten));
                if (w < 0 && errno == EINTR)
                    continue;
                if (w <= 0)
                    break;
                nWritten += w;
            }
            if (nWritten < nRead) {
                cause = CauseFromErrno();
                break;
            }
            nRemaining -= nRead;
            continue;
        }
        if (n <= 0) {
            cause = n == 0 ? FileErrorCause::Generic : CauseFromErrno();
            break;
        }
        nRemaining -= n;
    }
    if (cause == FileErrorCause::None && ::fchmod(nOut, st.st_mode & 07777) != 0)
        cause = CauseFromErrno();
    if (::close(nOut) != 0 && cause == FileErrorCause::None)
        cause = CauseFromErrno();
    ::close(nIn);
    if (cause == FileErrorCause::None) {
        // Never over an existing file, even one that appeared meanwhile.
        int nRenamed = ::renameat2(AT_FDCWD, strPartial.c_str(), AT_FDCWD, strTo.c_str(), RENAME_NOREPLACE);
        if (nRenamed != 0 && errno == EINVAL) {
            nRenamed = ::link(strPartial.c_str(), strTo.c_str());
            if (nRenamed == 0)
                ::unlink(strPartial.c_str());
        }
        if (nRenamed != 0)
            cause = CauseFromErrno();
    }
    if (cause != FileErrorCause::None)
        ::unlink(strPartial.c_str());
    return cause;
}

FileErrorCause CPosixEnv::CreateDirectory(const std::string& strPath, bool* pbExisted)
{
    if (pbExisted)
        *pbExisted = false;
    if (strPath.empty())
        return FileErrorCause::BadPath;
    if (::mkdir(strPath.c_str(), 0777) == 0)
        return FileErrorCause::None;
    if (errno == EEXIST && IsDirectory(strPath)) {
        if (pbExisted)
            *pbExisted = true;
        return FileErrorCause::None;
    }
    return CauseFromErrno();
}

bool CPosixEnv::SyncPath(const std::string& strPath)
{
    int nFd = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (nFd < 0)
        return false;
    bool bOk = ::fsync(nFd) == 0;
    ::close(nFd);
    return bOk;
}

bool CPosixEnv::ListDirectory(const std::string& strPath, std::vector<DirEntry>* pEntries)
{
    pEntries->clear();
    DIR* pDir = ::opendir(strPath.c_str());
    if (!pDir)
        return false;
    int nDirFd = ::dirfd(pDir);
    while (struct dirent* pEntry = ::readdir(pDir)) {
        std::string strName = pEntry->d_name;
        if (strName == "." || strName == "..")
            continue;
        DirEntry entry;
        entry.strName = strName;
        entry.bHidden = strName[0] == '.';
        unsigned char nType = pEntry->d_type;
        if (nType == DT_UNKNOWN) {
            struct stat st {};
            if (::fstatat(nDirFd, pEntry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
                nType = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
        }
        entry.bDirectory = nType == DT_DIR;
        entry.bSymlink = nType == DT_LNK;
        pEntries->push_back(std::move(entry));
    }
    ::closedir(pDir);
    return true;
}

uint64_t CPosixEnv::NowMillis()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void CPosixEnv::SleepMillis(unsigned nMillis)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(nMillis));
}
