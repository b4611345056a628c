// Every backup copy an installation's runs recorded, found through the
// manifests (CBackupManifest) of the installation's own backup folder, of
// every backup folder below the working directory, and of any further
// folders the user names (copies made with a chosen folder elsewhere). Each
// record names its copy's source mailbox, so mailboxes of one name are told
// apart. Reads folder listings and manifests only. Any thread; pEnv must
// outlive the catalog.
#pragma once

#include "maintenance/BackupManifest.h"
#include "platform/Env.h"

#include <string>
#include <vector>

class CBackupCatalog {
public:
    // strWorkingDir ends with the separator.
    CBackupCatalog(std::string strWorkingDir, CEnv* pEnv);

    // The records of every manifest found, each folder read once (a folder
    // reached under two names counts once), oldest first. arrMoreFolders
    // are read too; one without a manifest adds nothing.
    std::vector<BackupRecord> ListCopies(const std::vector<std::string>& arrMoreFolders);

    // Whether record is a copy of the mailbox at strMailbox: the same base
    // path, or the same name in the same folder reached another way.
    bool IsCopyOf(const BackupRecord& record, const std::string& strMailbox);

    // The newest of arrCopies that strMailbox is to be put back from: the
    // newest one not made by a restore (that one holds what a restore
    // replaced, and is put back only when asked for by name); nullptr when
    // there is none.
    static const BackupRecord* LatestToRestore(const std::vector<BackupRecord>& arrCopies);

    // Success when strCopyBase's data and index files are both there as
    // plain files and, for a recorded copy (pRecord not null), as large as
    // the record says; otherwise why the pair is not whole, at the file
    // that is missing or of the wrong size.
    CStatus CheckWhole(const std::string& strCopyBase, const BackupRecord* pRecord);

private:
    std::string CanonicalFolderOf(const std::string& strBase);

    std::string m_strWorkingDir;
    CEnv* m_pEnv;
};
