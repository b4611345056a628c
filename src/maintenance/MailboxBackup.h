// The per-mailbox step of Clean/Backup: copies a mailbox's data and index
// files into "Template_Mailbox_Backup/" below the user folders, then empties
// both of the mailbox's files, so the mailbox is left without messages while
// its content stays in the backup folder. The companion files are neither
// copied nor emptied.
#pragma once

#include "platform/Env.h"

#include <string>

inline constexpr const char* MailboxBackupFolderName = "Template_Mailbox_Backup/";

class CMailboxBackup {
public:
    // strUserFoldersDir is the host's user-folders directory, ending with the
    // separator.
    CMailboxBackup(std::string strUserFoldersDir, CEnv* pEnv);
    virtual ~CMailboxBackup() = default;

    // 1 when the mailbox at strBase (no extension) was copied and emptied:
    // the backup folder then holds its data and index files under one free
    // name made from strName (strName, strName1, ...), flushed to disk, and
    // both of its own files have length 0.
    // 0 otherwise. Both files are opened, exclusively, before anything is
    // copied: when either is missing or held by another opener, nothing is
    // copied or emptied. When a copy cannot be made or flushed, the mailbox
    // is not emptied (a copy that was made stays in the backup folder).
    int BackupAndEmptyMailbox(std::string strBase, std::string strName);

    // The folder path when that folder exists or was made now (one level
    // only), "" otherwise or for an empty path.
    std::string EnsureBackupFolder(std::string strPath);

    // The user-folders directory followed by "Template_Mailbox_Backup/".
    std::string GetBackupFolder() const { return m_strUserFoldersDir + MailboxBackupFolderName; }

    // After BackupAndEmptyMailbox: the base path both copies were given (on
    // 1), or why the mailbox was not cleaned, as a clause (on 0).
    const std::string& GetLastCopyBase() const { return m_strLastCopyBase; }
    const std::string& GetLastProblem() const { return m_strLastProblem; }

private:
    int Fail(std::string strProblem);

    std::string m_strUserFoldersDir;
    CEnv* m_pEnv;
    std::string m_strLastCopyBase;
    std::string m_strLastProblem;
};
