// The installation's record of the old files migrated into it, so that the
// same old mailbox or template handed in again is recognised instead of
// being converted into a second mailbox or registered twice. It is the text
// file "pelloquin-migrations.txt" in the working directory, one line per
// migrated file: "<time>\t<kind>\t<old path>\t<size>\t<device>:<inode>\t<new
// path>" (the new path empty when the converter does not say). A file
// counts as the one migrated while its path, size and identity are the same.
// Appends take the file's lock (CFileAppender), so the wizard and the
// command line may record at once. Any thread.
#pragma once

#include "platform/Env.h"

#include <optional>
#include <string>

inline constexpr const char* MigrationRecordName = "pelloquin-migrations.txt";

struct MigrationRecordEntry {
    // When it was migrated, as CRunLog::UtcNowText writes it.
    std::string strTime;
    // Where it went; "" when that is not known.
    std::string strNewPath;
};

class CMigrationRecord {
public:
    // strWorkDir ends with the separator. pEnv must outlive the object.
    CMigrationRecord(const std::string& strWorkDir, CEnv* pEnv);
    virtual ~CMigrationRecord() = default;

    // The latest migration of strOldPath (a full path) by the migration
    // pszKind, while the file is still the one that was migrated; nullopt
    // when there is none or the record cannot be read. Reads only.
    std::optional<MigrationRecordEntry> Find(const char* pszKind, const std::string& strOldPath);

    // Records that strOldPath was migrated by pszKind to strNewPath. Ok when
    // the line reached the disk, else why not. A path holding a tab or a line
    // break cannot be written in a line and is not recorded (Ok all the same:
    // such a file is only not recognised again).
    CStatus Add(const char* pszKind, const std::string& strOldPath, const std::string& strNewPath);

private:
    std::string m_strPath;
    CEnv* m_pEnv;
};
