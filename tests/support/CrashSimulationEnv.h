// A power loss on demand: an environment that passes every call to another
// one and remembers what has not reached the disk yet, so that Crash() can
// put the files into a state a power loss at that moment could leave.
//
// What is not on the disk yet:
//   - the bytes written to a file (WriteAt, SetLength) since its last Sync,
//     or SyncPath of the file;
//   - the folder entries made, removed or renamed (OpenFile creating a file,
//     CreateDirectory, DeleteFile, RenameFile, StageCopy's hidden name) since
//     the folder's last SyncPath; a rename between two folders needs both.
// A copy's bytes are on the disk when CopyFile or StageCopy returns, as both
// promise; CopyFile flushes the new name's folder as well. Permission bits
// are taken to be on the disk at once: they cannot lose a message.
//
// Crash() takes the strictest view: every change not yet on the disk is
// undone, entries in reverse order, and every such file gets back the bytes
// it had at its last flush, in place, so it keeps its device and inode (as a
// power loss leaves them, which restore notes rely on). A file system that
// writes its journal in order may also have kept the oldest few of the
// unflushed entry changes; Crash(n) keeps the first n of them. Everything is
// taken to be on the disk when the environment is made.
//
// To give back a file that was removed or replaced, and to reach a file
// whatever its name is now, the model keeps hard links to such files in a
// shadow folder, which must lie on the same file system as the files the
// test lets the code touch. Crash() is meant for when every file opened
// through this environment is closed again. One thread at a time.
#pragma once

#include "platform/EnvWrapper.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class CCrashSimulationEnv : public CEnvWrapper {
public:
    // strShadowFolder is made when missing; it is emptied by Crash() and by
    // the destructor.
    CCrashSimulationEnv(CEnv* pTarget, std::string strShadowFolder);
    ~CCrashSimulationEnv() override;

    CCrashSimulationEnv(const CCrashSimulationEnv&) = delete;
    CCrashSimulationEnv& operator=(const CCrashSimulationEnv&) = delete;

    // Undoes every change that is not on the disk, except the first
    // nKeptEntryChanges folder entry changes, as described above; the files
    // are as a restart after a power loss would find them, and the model
    // starts again with everything on the disk.
    void Crash(size_t nKeptEntryChanges = 0);

    // Files whose written bytes are not all on the disk.
    size_t GetUnsyncedFileCount() const;
    // Folder entries made, removed or renamed and not yet on the disk.
    size_t GetUnsyncedEntryCount() const { return m_arrEntryChanges.size(); }

    std::unique_ptr<CFile> OpenFile(const std::string& strPath, FileOpenMode mode, CStatus* pStatus) override;
    CStatus DeleteFile(const std::string& strPath) override;
    CStatus RenameFile(const std::string& strFrom, const std::string& strTo) override;
    CStatus StageCopy(const std::string& strFrom, const std::string& strFolder, uint32_t nMode,
                      std::string* pstrCopy) override;
    CStatus CreateDirectory(const std::string& strPath, bool* pbExisted) override;
    bool SyncPath(const std::string& strPath) override;

    using FileKey = std::pair<uint64_t, uint64_t>;
    // Called by the files this environment opens for writing.
    void BeforeDataChange(const FileKey& key);
    void AfterDataSync(const FileKey& key);
    void AfterFileClose(const FileKey& key);

private:
    enum class EntryKind { CreatedFile, CreatedFolder, Removed, Renamed };
    struct EntryChange {
        EntryKind kind = EntryKind::CreatedFile;
        // The entry made or removed, or a rename's new name.
        std::string strPath;
        // A rename's old name.
        std::string strFrom;
        // A link to the file removed, or replaced by a rename; "" when none.
        std::string strShadow;
        // Folders whose flush has yet to come before the change is on the disk.
        std::set<std::string> setFolders;
    };
    // A file opened for writing through this environment.
    struct TrackedFile {
        std::string strShadow;
        int nOpen = 0;
        // The bytes on the disk, while some written ones are not.
        std::optional<std::string> strDurable;
    };

    // A new hard link to strPath in the shadow folder; "" when it failed.
    std::string LinkToShadow(const std::string& strPath);
    void DropShadow(const std::string& strShadow);
    void ForgetFileIfIdle(const FileKey& key);
    void UndoEntryChange(const EntryChange& change);

    std::string m_strShadowFolder;
    uint64_t m_nShadowCount = 0;
    std::vector<EntryChange> m_arrEntryChanges;
    std::map<FileKey, TrackedFile> m_mapFiles;
};
