// The manifest of a backup folder: one line per copy a run made into it
// (when, the mailbox's base path, the copy's base path, the copy's data and
// index sizes, tab-separated), so that whoever restores knows which copy
// came from where and when. Written after the run from its RunReport, by the
// command line and the wizard alike.
#pragma once

#include "maintenance/RunReport.h"
#include "platform/Env.h"

#include <string>

inline constexpr const char* BackupManifestName = "pelloquin-backups.txt";

class CBackupManifest {
public:
    explicit CBackupManifest(CEnv* pEnv) : m_pEnv(pEnv) {}
    virtual ~CBackupManifest() = default;

    // Appends a line for every mailbox of report that has a backup copy to
    // the manifest in that copy's folder. True when every line was written;
    // the copies themselves are never touched. Any thread.
    bool RecordBackups(const RunReport& report);

private:
    CEnv* m_pEnv;
};
