// The manifest of a backup folder: one line per copy a run made into it
// (when, the mailbox's base path, the copy's base path, the copy's data and
// index sizes, and the command of the run that made it, tab-separated; lines
// of older versions end after the sizes), so that whoever restores knows
// which copy came from where and when. Written after the run from its
// RunReport, by the command line and the wizard alike; read by restore and
// by the listing of backups.
#pragma once

#include "maintenance/RunReport.h"
#include "platform/Env.h"

#include <cstdint>
#include <string>
#include <vector>

inline constexpr const char* BackupManifestName = "pelloquin-backups.txt";

// One copy as a manifest records it.
struct BackupRecord {
    // UTC, as "2026-12-16T13:05:00Z": such texts sort as their times do.
    std::string strTime;
    std::string strMailbox;
    std::string strCopyBase;
    uint64_t nDataSize = 0;
    uint64_t nIndexSize = 0;
    // The command of the run that made the copy ("clean", "restore", ...);
    // "" for a line of an older version.
    std::string strRun;
};

class CBackupManifest {
public:
    explicit CBackupManifest(CEnv* pEnv) : m_pEnv(pEnv) {}
    virtual ~CBackupManifest() = default;

    // Appends a line for every mailbox of report that has a backup copy to
    // the manifest in that copy's folder, naming strRun as the run that made
    // it. Success when every line was written; otherwise the first manifest
    // that could not be written and why (lines for other folders are still
    // tried). The copies themselves are never touched. Any thread.
    CStatus RecordBackups(const std::string& strRun, const RunReport& report);

    // The copies the manifest of strFolder (ending with the separator)
    // records, in the order they were written; a line that cannot be read
    // (cut short, or not a manifest's) is left out. False, with nothing,
    // when the folder has no manifest or it cannot be read. Any thread.
    bool Read(const std::string& strFolder, std::vector<BackupRecord>* pArrRecords);

    // Whether the folder strFolder (ending with the separator), whose
    // entries are arrEntries, holds backup copies rather than mail: the
    // installation's own backup folder (UserFolders/Template_Mailbox_Backup/
    // below strWorkingDir), or any folder with a manifest. Any thread.
    static bool IsBackupFolder(const std::string& strFolder, const std::vector<DirEntry>& arrEntries,
                               const std::string& strWorkingDir);

private:
    CEnv* m_pEnv;
};
