// The mailbox tree as discovery builds it: the few operations it performs on
// a tree control, so that discovery runs without a user-interface toolkit.
// The wizard's tree control implements it directly; CMemoryTreeModel keeps
// the tree in memory for the tests. The command line needs no tree: it takes
// discovery's plain tree (MailboxTreeNode).
#pragma once

#include <cstdint>
#include <string>

// Handle of a tree item; 0 is no item (also the parent of top-level items).
using TreeItemId = uint64_t;
inline constexpr TreeItemId NoTreeItem = 0;

// Colours as 0x00BBGGRR.
inline constexpr uint32_t TreeColorBlack = 0x00000000;
inline constexpr uint32_t TreeColorRed = 0x000000FF;

class CTreeModel {
public:
    virtual ~CTreeModel() = default;

    virtual void DeleteAllItems() = 0;
    // Inserts an item as the last child of parent (NoTreeItem: top level);
    // returns its handle, or NoTreeItem when it could not be inserted.
    virtual TreeItemId InsertItem(const std::string& strText, int nImage, int nSelectedImage, TreeItemId parent) = 0;
    virtual void SetItemColor(TreeItemId item, uint32_t dwColor) = 0;
    virtual void SetItemBold(TreeItemId item, bool bBold) = 0;
    virtual void SetCheck(TreeItemId item, bool bChecked) = 0;
    virtual bool GetCheck(TreeItemId item) = 0;
    // Shows an item's children.
    virtual void Expand(TreeItemId item) = 0;
    // Expands an item's ancestors and scrolls it into view.
    virtual void EnsureVisible(TreeItemId item) = 0;
    // Shows an item as one that cannot be worked on (greyed, no check box),
    // with strReason where the user can read it.
    virtual void SetItemUnavailable(TreeItemId item, const std::string& strReason) = 0;
};
