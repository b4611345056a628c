/*
 * Models what a disk holds after a crash, by passing file operations through to a target
 * environment while recording whatever has not been flushed yet. File contents and folder entries
 * are tracked apart: a map keyed by file identity holds the last flushed bytes, and an ordered
 * list holds creations, removals and renames. Hard links in a shadow folder keep the inodes
 * reachable after their names are gone. Flushing a file or folder discards the matching records,
 * and Crash uses what is left to put the earlier state back.
 */
#include "CrashSimulationEnv.h"

#include "TempDir.h"

#include "platform/FileWrapper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// One spelling per folder, whatever separators and dots a caller used.
std::string NormalPath(const std::string& strPath)
{
    // lexically_normal keeps a trailing slash, so "/a/b/../c/" becomes "/a/c/" and the loop below
    // trims it to "/a/c". The root stays "/" because of the size check.
    std::string strNormal = fs::absolute(fs::path(strPath)).lexically_normal().string();
    while (strNormal.size() > 1 && strNormal.back() == '/')
        strNormal.pop_back();
    return strNormal;
}

// Yields the folder whose flush makes the entry strPath durable, so "/a/c/x" gives "/a/c".
// SyncPath erases keys spelled by the same NormalPath, and the two must agree for a flush to
// match.
std::string FolderKeyOf(const std::string& strPath)
{
    return fs::path(NormalPath(strPath)).parent_path().string();
}

// A file opened for writing: every change of its bytes is reported first,
// every flush after it succeeded.
class CCrashSimulationFile : public CFileWrapper {
public:
    // The environment is held by a bare pointer that the destructor still uses, so it must outlive
    // every file it hands out.
    CCrashSimulationFile(std::unique_ptr<CFile> pTarget, CCrashSimulationEnv* pEnv, CCrashSimulationEnv::FileKey key)
        : CFileWrapper(std::move(pTarget)), m_pEnv(pEnv), m_key(key)
    {
    }
    ~CCrashSimulationFile() override { m_pEnv->AfterFileClose(m_key); }

    CCrashSimulationFile(const CCrashSimulationFile&) = delete;
    CCrashSimulationFile& operator=(const CCrashSimulationFile&) = delete;

    bool WriteAt(uint64_t nOffset, const void* pBuffer, size_t nLength) override
    {
        // Reporting has to come first, since the environment reads the old bytes from the file
        // itself and they are gone once the write lands.
        m_pEnv->BeforeDataChange(m_key);
        return CFileWrapper::WriteAt(nOffset, pBuffer, nLength);
    }

    bool SetLength(uint64_t nLength) override
    {
        m_pEnv->BeforeDataChange(m_key);
        return CFileWrapper::SetLength(nLength);
    }

    bool Sync() override
    {
        if (!CFileWrapper::Sync())
            return false;
        m_pEnv->AfterDataSync(m_key);
        return true;
    }

private:
    CCrashSimulationEnv* m_pEnv;
    CCrashSimulationEnv::FileKey m_key;
};

} // namespace

CCrashSimulationEnv::CCrashSimulationEnv(CEnv* pTarget, std::string strShadowFolder)
    : CEnvWrapper(pTarget), m_strShadowFolder(std::move(strShadowFolder))
{
    // Shadow names are appended directly to this string, so it needs the closing slash.
    if (!m_strShadowFolder.empty() && m_strShadowFolder.back() != '/')
        m_strShadowFolder += '/';
    std::error_code ec;
    fs::create_directories(m_strShadowFolder, ec);
    if (ec)
        ADD_FAILURE() << "the shadow folder " << m_strShadowFolder << " cannot be made: " << ec.message();
}

CCrashSimulationEnv::~CCrashSimulationEnv()
{
    for (const EntryChange& change : m_arrEntryChanges)
        DropShadow(change.strShadow);
    for (const auto& entry : m_mapFiles)
        DropShadow(entry.second.strShadow);
}

// A file counts as unsynced while it holds saved bytes, that is, from its first change after a
// flush until the next successful one. Closing it does not end that.
size_t CCrashSimulationEnv::GetUnsyncedFileCount() const
{
    return static_cast<size_t>(std::count_if(m_mapFiles.begin(), m_mapFiles.end(),
                                             [](const auto& entry) { return entry.second.strDurable.has_value(); }));
}

// Makes a further name for the inode of strPath, so its bytes stay readable and writable after a
// rename or removal. Hard links cannot cross file systems, so the shadow folder must be on the
// same one as the files. The running number keeps names distinct, and a failed link gives an empty
// string, which callers take as no shadow.
std::string CCrashSimulationEnv::LinkToShadow(const std::string& strPath)
{
    const std::string strShadow = m_strShadowFolder + "link-" + std::to_string(++m_nShadowCount);
    std::error_code ec;
    fs::create_hard_link(strPath, strShadow, ec);
    if (ec) {
        ADD_FAILURE() << "the crash model cannot keep a link to " << strPath << ": " << ec.message();
        return std::string();
    }
    return strShadow;
}

void CCrashSimulationEnv::DropShadow(const std::string& strShadow)
{
    if (strShadow.empty())
        return;
    std::error_code ec;
    fs::remove(strShadow, ec);
}

// Saves the whole content once, at the first change since the last flush. With "A" flushed, then
// "B" and "C" written, the saved bytes stay "A", because the later call finds strDurable already
// set.
void CCrashSimulationEnv::BeforeDataChange(const FileKey& key)
{
    auto it = m_mapFiles.find(key);
    if (it == m_mapFiles.end() || it->second.strDurable || it->second.strShadow.empty())
        return;
    it->second.strDurable = ::ReadWholeFile(it->second.strShadow);
}

void CCrashSimulationEnv::AfterDataSync(const FileKey& key)
{
    auto it = m_mapFiles.find(key);
    if (it == m_mapFiles.end())
        return;
    // The current bytes are now the durable ones, so the older copy must not be brought back by a
    // crash.
    it->second.strDurable.reset();
    ForgetFileIfIdle(key);
}

void CCrashSimulationEnv::AfterFileClose(const FileKey& key)
{
    auto it = m_mapFiles.find(key);
    if (it == m_mapFiles.end())
        return;
    --it->second.nOpen;
    ForgetFileIfIdle(key);
}

// An entry has to survive while a handle is open or unflushed changes remain. A file closed
// without a flush therefore stays tracked and can still lose its changes in a crash.
void CCrashSimulationEnv::ForgetFileIfIdle(const FileKey& key)
{
    auto it = m_mapFiles.find(key);
    if (it == m_mapFiles.end() || it->second.nOpen > 0 || it->second.strDurable)
        return;
    DropShadow(it->second.strShadow);
    m_mapFiles.erase(it);
}

std::unique_ptr<CFile> CCrashSimulationEnv::OpenFile(const std::string& strPath, FileOpenMode mode, CStatus* pStatus)
{
    const bool bMayCreate = mode == FileOpenMode::ReadWriteExclusive;
    // Only the exclusive mode is treated as able to create, so for other modes this is true
    // without a look at the disk and no creation is recorded.
    const bool bExisted = !bMayCreate || Target()->PathExists(strPath);
    std::unique_ptr<CFile> pFile = CEnvWrapper::OpenFile(strPath, mode, pStatus);
    // The file is made before it is locked, so even an open that fails may
    // have made it.
    if (!bExisted && Target()->PathExists(strPath)) {
        EntryChange change;
        change.kind = EntryKind::CreatedFile;
        change.strPath = strPath;
        change.setFolders = {FolderKeyOf(strPath)};
        m_arrEntryChanges.push_back(std::move(change));
    }
    // A read-only handle changes no bytes, so it is returned without tracking.
    if (!pFile || mode == FileOpenMode::Read)
        return pFile;
    FileKey key;
    if (!pFile->GetIdentity(&key.first, &key.second)) {
        ADD_FAILURE() << "the crash model cannot tell which file " << strPath << " is";
        return pFile;
    }
    // The key is the file's identity rather than its path, so several handles, or a handle opened
    // after a rename, share one entry and one shadow.
    TrackedFile& file = m_mapFiles[key];
    if (file.strShadow.empty())
        file.strShadow = LinkToShadow(strPath);
    ++file.nOpen;
    return std::make_unique<CCrashSimulationFile>(std::move(pFile), this, key);
}

CStatus CCrashSimulationEnv::DeleteFile(const std::string& strPath)
{
    FileStatus status;
    std::string strShadow;
    // The link must be taken before the removal, as afterwards there may be no name left to link
    // from.
    if (Target()->GetFileStatus(strPath, &status) && status.bRegular)
        strShadow = LinkToShadow(strPath);
    const CStatus cause = CEnvWrapper::DeleteFile(strPath);
    if (cause != FileErrorCause::None) {
        DropShadow(strShadow);
        return cause;
    }
    EntryChange change;
    change.kind = EntryKind::Removed;
    change.strPath = strPath;
    change.strShadow = strShadow;
    change.setFolders = {FolderKeyOf(strPath)};
    m_arrEntryChanges.push_back(std::move(change));
    return cause;
}

CStatus CCrashSimulationEnv::RenameFile(const std::string& strFrom, const std::string& strTo)
{
    FileStatus status;
    std::string strShadow;
    // A rename replaces an existing target, so that file is linked first to let an undo bring it
    // back.
    if (Target()->GetFileStatus(strTo, &status) && status.bRegular)
        strShadow = LinkToShadow(strTo);
    const CStatus cause = CEnvWrapper::RenameFile(strFrom, strTo);
    if (cause != FileErrorCause::None) {
        DropShadow(strShadow);
        return cause;
    }
    EntryChange change;
    change.kind = EntryKind::Renamed;
    change.strPath = strTo;
    change.strFrom = strFrom;
    change.strShadow = strShadow;
    // A rename between two folders is durable only once both are flushed. Within one folder the
    // set holds a single key.
    change.setFolders = {FolderKeyOf(strFrom), FolderKeyOf(strTo)};
    m_arrEntryChanges.push_back(std::move(change));
    return cause;
}

CStatus CCrashSimulationEnv::StageCopy(const std::string& strFrom, const std::string& strFolder, uint32_t nMode,
                                       std::string* pstrCopy)
{
    const CStatus cause = CEnvWrapper::StageCopy(strFrom, strFolder, nMode, pstrCopy);
    if (cause == FileErrorCause::None) {
        EntryChange change;
        change.kind = EntryKind::CreatedFile;
        change.strPath = *pstrCopy;
        change.setFolders = {FolderKeyOf(*pstrCopy)};
        m_arrEntryChanges.push_back(std::move(change));
    }
    return cause;
}

CStatus CCrashSimulationEnv::CreateDirectory(const std::string& strPath, bool* pbExisted)
{
    // A local flag is used because the caller may pass null, while the check below needs the
    // answer. A folder that already existed is not recorded, so a crash never removes it on this
    // account.
    bool bExisted = false;
    const CStatus cause = CEnvWrapper::CreateDirectory(strPath, &bExisted);
    if (pbExisted)
        *pbExisted = bExisted;
    if (cause == FileErrorCause::None && !bExisted) {
        EntryChange change;
        change.kind = EntryKind::CreatedFolder;
        change.strPath = strPath;
        change.setFolders = {FolderKeyOf(strPath)};
        m_arrEntryChanges.push_back(std::move(change));
    }
    return cause;
}

bool CCrashSimulationEnv::SyncPath(const std::string& strPath)
{
    if (!CEnvWrapper::SyncPath(strPath))
        return false;
    FileStatus status;
    if (!Target()->GetFileStatus(strPath, &status))
        return true;
    if (status.bDirectory) {
        const std::string strFolder = NormalPath(strPath);
        for (EntryChange& change : m_arrEntryChanges)
            change.setFolders.erase(strFolder);
        // The partition must be stable, because Crash undoes the remaining changes in reverse of
        // the order they were made. Changes with no folder left to flush move to the end, where
        // their shadows are dropped before they are erased.
        auto itDurable = std::stable_partition(m_arrEntryChanges.begin(), m_arrEntryChanges.end(),
                                               [](const EntryChange& change) { return !change.setFolders.empty(); });
        for (auto it = itDurable; it != m_arrEntryChanges.end(); ++it)
            DropShadow(it->strShadow);
        m_arrEntryChanges.erase(itDurable, m_arrEntryChanges.end());
    } else if (status.bRegular) {
        // Flushing by path reaches the same entry as a flush through an open handle, since both
        // use device and inode as the key.
        AfterDataSync({status.nDevice, status.nInode});
    }
    return true;
}

void CCrashSimulationEnv::UndoEntryChange(const EntryChange& change)
{
    std::error_code ec;
    switch (change.kind) {
    case EntryKind::CreatedFile:
        if (fs::is_regular_file(fs::symlink_status(change.strPath, ec)))
            fs::remove(change.strPath, ec);
        break;
    case EntryKind::CreatedFolder:
        // A folder that still holds flushed entries stays.
        fs::remove(change.strPath, ec);
        break;
    case EntryKind::Removed:
        // The name is linked back only if it is free, so a file now standing there is left alone.
        if (!change.strShadow.empty() && !fs::exists(fs::symlink_status(change.strPath, ec)))
            fs::create_hard_link(change.strShadow, change.strPath, ec);
        break;
    case EntryKind::Renamed:
        // Moving the renamed file back comes first, as it frees the name that the replaced file is
        // then linked to.
        if (fs::exists(fs::symlink_status(change.strPath, ec)))
            fs::rename(change.strPath, change.strFrom, ec);
        if (!change.strShadow.empty())
            fs::create_hard_link(change.strShadow, change.strPath, ec);
        break;
    }
    DropShadow(change.strShadow);
}

// Keeps the oldest nKeptEntryChanges entry changes as if they had reached the disk and undoes the
// rest, newest first, since later changes can build on earlier ones. With three recorded and one
// kept, the third is undone, then the second. A count above the list's size keeps them all.
void CCrashSimulationEnv::Crash(size_t nKeptEntryChanges)
{
    const size_t nKept = std::min(nKeptEntryChanges, m_arrEntryChanges.size());
    for (size_t n = m_arrEntryChanges.size(); n > nKept; --n)
        UndoEntryChange(m_arrEntryChanges[n - 1]);
    for (size_t n = 0; n < nKept; ++n)
        DropShadow(m_arrEntryChanges[n].strShadow);
    m_arrEntryChanges.clear();
    // Contents are restored through the shadow, not the path, because the file may have been
    // renamed or removed. This goes for unflushed bytes whichever entry changes were kept.
    for (auto& [key, file] : m_mapFiles) {
        if (file.strDurable && !file.strShadow.empty()) {
            try {
                ::WriteWholeFile(file.strShadow, *file.strDurable);
            } catch (const std::runtime_error& e) {
                ADD_FAILURE() << "the crash model cannot give a file its flushed bytes back: " << e.what();
            }
        }
        DropShadow(file.strShadow);
    }
    // Tracking starts afresh here, and a handle still open from before the crash finds no entry
    // for its key unless the file is opened for writing again.
    m_mapFiles.clear();
}
