// Finds the installation's mailboxes below the working directory and returns
// them as a plain tree (folders first, then mailboxes, level by level), with
// each mailbox's data-file size and, for the compact option, whether it is
// over CompactionThreshold and so marked for compaction. FillMailboxTree
// also shows that tree in a tree control and returns the two tables the runs
// use to go from a checked item to its files. Folders of backup copies are
// told apart (MailboxTreeNode::bBackups) and left out of the tree control, so
// that no run takes a copy for mail. Reads only folder listings and
// file sizes; opens no file. Links to folders are never followed, so a link
// that leads back up the tree cannot trap it. A folder it cannot list is in
// the tree all the same, empty, with the reason (MailboxTreeNode::listStatus).
#pragma once

#include "maintenance/MailboxTreeFiller.h"
#include "maintenance/MailboxTreeNode.h"
#include "maintenance/TreeModel.h"
#include "platform/Env.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

inline constexpr uint64_t CompactionThreshold = 47185920; // 45 MiB

// What FillMailboxTree leaves for the runs.
struct MailboxTables {
    // Tree item -> mailbox name, and -> base path (folder + name, no
    // extension). Both hold the same keys: every mailbox item except those
    // named "Repair_Mailbox". Ordered by item handle, which is tree order.
    std::map<TreeItemId, std::string> mapItemName;
    std::map<TreeItemId, std::string> mapItemPath;
    // The working directory as discovery used it, ending with the separator
    // ("" for none).
    std::string strWorkingDir;
};

class CMailboxDiscovery {
public:
    // pEnv must outlive the discovery.
    explicit CMailboxDiscovery(CEnv* pEnv) : m_pEnv(pEnv) {}

    // Called with each mailbox's node as soon as it is found, so that a
    // caller can start on it while the rest of the tree is still being found.
    using MailboxFound = std::function<void(const MailboxTreeNode&)>;

    // The tree below strWorkingDir (given the separator at its end when it
    // lacks one); nOption is the welcome page's
    // WizardOption. An empty working directory gives the root alone (with an
    // empty path); folders that cannot be listed contribute nothing. Any
    // thread; touches nothing but listings and sizes. fnFound, when given, is
    // called on the same thread before Discover returns.
    MailboxTreeNode Discover(const std::string& strWorkingDir, int nOption, const MailboxFound& fnFound = nullptr);

    // Discover, then shows the tree in tree (CMailboxTreeFiller) and returns
    // its tables. UI thread (the tree's own).
    MailboxTables FillMailboxTree(CTreeModel& tree, const std::string& strWorkingDir, int nOption);

    // The mailboxes of root's tree that the runs take (bProcessed), in tree
    // order: the order in which FillMailboxTree's tables hold them. Any
    // thread.
    static std::vector<MailboxTreeNode> ProcessedMailboxes(const MailboxTreeNode& root);
    // The folders of root's tree (root included) that could not be listed,
    // in tree order: mail in them is neither shown nor processed. Any thread.
    static std::vector<MailboxTreeNode> UnreadableFolders(const MailboxTreeNode& root);

    // True when the folder (with or without the trailing separator) holds a
    // sub-folder or a file that is not hidden; a link to a folder counts as
    // neither. Only such folders are shown.
    bool FolderHasEntries(const std::string& strFolder);

private:
    void ScanEntries(const std::string& strFolder, const std::vector<DirEntry>& arrEntries, int nOption,
                     const MailboxFound& fnFound, MailboxTreeNode* pNode);
    bool HasEntries(const std::string& strFolder, const std::vector<DirEntry>& arrEntries);

    CEnv* m_pEnv;
    // The folder Discover was given, ending with the separator.
    std::string m_strWorkingDir;
};
