// Finds the installation's mailboxes below the working directory, shows them
// in a tree (folders first, then mailboxes, level by level) and keeps two
// tables from mailbox item to mailbox name and base path, which the runs use
// to go from a checked item to its files. For the compact option, mailboxes
// whose data file exceeds CompactionThreshold are shown red, bold and checked.
// Reads only folder listings and file sizes; opens no file. Links to folders
// are never followed, so a link that leads back up the tree cannot trap it.
#pragma once

#include "maintenance/TreeModel.h"
#include "platform/Env.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

inline constexpr uint64_t CompactionThreshold = 47185920; // 45 MiB

// Tree images: root, mailbox (normal, selected), folder (normal, selected).
inline constexpr int ImageRoot = 0;
inline constexpr int ImageMailbox = 8;
inline constexpr int ImageMailboxSelected = 9;
inline constexpr int ImageFolder = 13;
inline constexpr int ImageFolderSelected = 14;

inline constexpr const char* RootItemText = "Zarvell";

class CMailboxDiscovery {
public:
    explicit CMailboxDiscovery(CEnv* pEnv = CEnv::Default()) : m_pEnv(pEnv) {}

    // Rebuilds tree and tables from the disk below strWorkingDir (given the
    // separator at its end when it lacks one); nOption is the welcome page's
    // WizardOption. An empty working directory gives the root item alone.
    void FillMailboxTree(CTreeModel& tree, const std::string& strWorkingDir, int nOption);

    // Tree item -> mailbox name, and -> base path (folder + name, no
    // extension). Both hold the same keys: every mailbox item except those
    // named "Repair_Mailbox". Ordered by item handle, which is tree order.
    std::map<TreeItemId, std::string> m_mapItemName;
    std::map<TreeItemId, std::string> m_mapItemPath;
    std::string m_strWorkingDir;

    // True when the folder (with or without the trailing separator) holds a
    // sub-folder or a file that is not hidden; a link to a folder counts as
    // neither. Only such folders are shown.
    bool FolderHasEntries(const std::string& strFolder);

private:
    void ScanFolder(CTreeModel& tree, const std::string& strFolder, TreeItemId parent, int nOption);
    void ScanEntries(CTreeModel& tree, const std::string& strFolder, const std::vector<DirEntry>& arrEntries,
                     TreeItemId parent, int nOption);
    bool HasEntries(const std::string& strFolder, const std::vector<DirEntry>& arrEntries);

    CEnv* m_pEnv;
};
