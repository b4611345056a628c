/*
 * Walks the discovered nodes depth first and turns them into tree items, each inserted before its
 * children because its id is the parent they go under. Fill resets the tree and both tables once;
 * the recursion in FillChildren then only adds to them.
 */
#include "maintenance/MailboxTreeFiller.h"

void CMailboxTreeFiller::Fill(CTreeModel& tree, const MailboxTreeNode& root)
{
    tree.DeleteAllItems();
    // An entry kept from the deleted items could pair a new item with an old mailbox if the tree
    // reuses an id.
    m_mapItemName.clear();
    m_mapItemPath.clear();
    TreeItemId rootItem = tree.InsertItem(RootItemText, ImageRoot, ImageRoot, NoTreeItem);
    // With an empty root path the root item stands alone and is not expanded.
    if (rootItem != NoTreeItem && !root.strPath.empty())
        FillChildren(tree, root, rootItem);
}

void CMailboxTreeFiller::FillChildren(CTreeModel& tree, const MailboxTreeNode& node, TreeItemId parent)
{
    for (const MailboxTreeNode& child : node.arrChildren) {
        // A check box on a backup copy would invite emptying the undo.
        if (child.bBackups)
            continue;
        if (child.nKind == MailboxNodeKind::Folder) {
            TreeItemId folderItem = tree.InsertItem(child.strName, ImageFolder, ImageFolderSelected, parent);
            if (folderItem == NoTreeItem)
                continue;
            FillChildren(tree, child, folderItem);
            tree.SetItemColor(folderItem, TreeColorBlack);
            tree.SetCheck(folderItem, false);
            if (!child.listStatus.IsOk())
                tree.SetItemUnavailable(folderItem, child.listStatus.Text());
            continue;
        }
        TreeItemId item = tree.InsertItem(child.strName, ImageMailbox, ImageMailboxSelected, parent);
        if (item == NoTreeItem)
            continue;
        if (child.bMarked) {
            tree.SetItemColor(item, TreeColorRed);
            tree.SetItemBold(item, true);
            tree.EnsureVisible(item);
            tree.SetCheck(item, true);
        } else {
            tree.SetItemColor(item, TreeColorBlack);
            tree.SetItemBold(item, false);
            tree.SetCheck(item, false);
        }
        // A mailbox left out here still has a check box, so a checked item may be missing from
        // both tables.
        if (child.bProcessed) {
            m_mapItemName[item] = child.strName;
            m_mapItemPath[item] = child.strPath;
        }
    }
    // Every level expands its parent, so the whole tree is shown expanded.
    tree.Expand(parent);
}
