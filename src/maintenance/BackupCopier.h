// Makes backup copies of mailboxes' file sets in a folder the user chose,
// never at the cost of a file of the installation itself: the chosen folder
// may be a mailbox folder, under any of its names, and a copy's name may be
// that of a live mailbox or of a temporary one.
//
// A copy that succeeds leaves data and index (and whatever companions the
// mailbox has) under one base in the folder; one that fails leaves no half
// pair behind. The caller holds the mailbox's lock, so no copy catches a
// mailbox half written. UI thread only (it runs inside a run); pEnv must
// outlive the copier.
#pragma once

#include "platform/Env.h"

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

class CBackupCopier {
public:
    // listInstallationBases gives every base path of the installation, live
    // and temporary mailboxes alike; it is called at most once, when a copy
    // first meets a name that is already taken.
    CBackupCopier(CEnv* pEnv, std::function<std::vector<std::string>()> listInstallationBases);

    // The copy made before a rewrite: it takes the mailbox's own name in
    // strFolder, replacing a copy an earlier run left under that name, unless
    // that name is a file of the installation or a copy this copier has made
    // already (two mailboxes of one name in one run); then it takes a free
    // name instead. Success with the copy's base in *pstrCopyBase, or why it
    // was not made.
    CStatus CopyBeforeRewrite(const std::string& strBase, const std::string& strFolder, std::string* pstrCopyBase);
    // The backup run's copy: it takes the first name free for every file of
    // the set, so a copy's data file never stands beside an older index.
    CStatus CopyUnderFreeName(const std::string& strBase, const std::string& strFolder, std::string* pstrCopyBase);

private:
    bool IsFileOfInstallation(const FileStatus& status);
    std::string FreeBaseFor(const std::string& strBase);
    CStatus CopyTo(const std::string& strBase, const std::string& strCopyBase, std::string* pstrCopyBase);

    CEnv* m_pEnv;
    std::function<std::vector<std::string>()> m_listInstallationBases;
    // (device, inode) of every file of the installation's mailboxes, gathered
    // when first needed -> the file's path.
    std::map<std::pair<uint64_t, uint64_t>, std::string> m_mapInstallationFiles;
    bool m_bInstallationFilesKnown = false;
    // The bases of the copies made so far.
    std::set<std::string> m_arrCopyBases;
};
