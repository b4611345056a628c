// Shows a discovered mailbox tree in a tree control the way the processing
// page shows it (images, colours, weight, check boxes, expansion), and keeps
// the two tables the runs use to go from a checked item to its mailbox.
#pragma once

#include "maintenance/MailboxTreeNode.h"
#include "maintenance/TreeModel.h"

#include <map>
#include <string>

// Tree images: root, mailbox (normal, selected), folder (normal, selected).
inline constexpr int ImageRoot = 0;
inline constexpr int ImageMailbox = 8;
inline constexpr int ImageMailboxSelected = 9;
inline constexpr int ImageFolder = 13;
inline constexpr int ImageFolderSelected = 14;

inline constexpr const char* RootItemText = "Zarvell";

class CMailboxTreeFiller {
public:
    // Empties tree and tables, then inserts root and everything below it
    // except folders of backup copies.
    // An item the tree refuses is left out with its subtree (a folder) or its
    // table entries (a mailbox). Afterwards the tables hold every processed
    // mailbox's item. UI thread (the tree's own).
    void Fill(CTreeModel& tree, const MailboxTreeNode& root);

    // Tree item -> mailbox name, and -> base path. Both hold the same keys.
    std::map<TreeItemId, std::string> m_mapItemName;
    std::map<TreeItemId, std::string> m_mapItemPath;

private:
    void FillChildren(CTreeModel& tree, const MailboxTreeNode& node, TreeItemId parent);
};
