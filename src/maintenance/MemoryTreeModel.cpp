/*
 * Keeps a tree of items as a map from handle to record. Each record holds its parent's handle and
 * its children's handles in insertion order; the top-level handles have a list of their own.
 * InsertItem writes both directions of a link and DeleteAllItems drops all records together, so
 * the two directions agree. The setters go through Find and do nothing for an unknown handle. The
 * walks follow handles up or down, with NoTreeItem standing for the place above the top level.
 */
#include "maintenance/MemoryTreeModel.h"

void CMemoryTreeModel::DeleteAllItems()
{
    m_mapItems.clear();
    m_arrTopLevel.clear();
}

TreeItemId CMemoryTreeModel::InsertItem(const std::string& strText, int nImage, int nSelectedImage, TreeItemId parent)
{
    std::vector<TreeItemId>* pSiblings = &m_arrTopLevel;
    if (parent != NoTreeItem) {
        MemoryTreeItem* pParent = Find(parent);
        // An unknown parent is refused before a handle is taken, so a failed insert changes
        // nothing.
        if (!pParent)
            return NoTreeItem;
        pSiblings = &pParent->arrChildren;
    }
    TreeItemId id = ++m_nLastId;
    // pSiblings may point into a record of this same map. Adding to a std::map moves no other
    // element, so the pointer still holds at the push_back below; a container that moves its
    // elements would break that.
    MemoryTreeItem& item = m_mapItems[id];
    item.parent = parent;
    item.strText = strText;
    item.nImage = nImage;
    item.nSelectedImage = nSelectedImage;
    pSiblings->push_back(id);
    return id;
}

void CMemoryTreeModel::SetItemColor(TreeItemId item, uint32_t dwColor)
{
    if (MemoryTreeItem* pItem = Find(item)) {
        pItem->dwColor = dwColor;
        // Black is also the default colour, so this flag alone tells an item set to black from one
        // never coloured.
        pItem->bColorSet = true;
    }
}

void CMemoryTreeModel::SetItemBold(TreeItemId item, bool bBold)
{
    if (MemoryTreeItem* pItem = Find(item))
        pItem->bBold = bBold;
}

void CMemoryTreeModel::SetItemUnavailable(TreeItemId item, const std::string& strReason)
{
    if (MemoryTreeItem* pItem = Find(item))
        pItem->strUnavailableReason = strReason;
}

void CMemoryTreeModel::SetCheck(TreeItemId item, bool bChecked)
{
    if (MemoryTreeItem* pItem = Find(item))
        pItem->bChecked = bChecked;
}

bool CMemoryTreeModel::GetCheck(TreeItemId item)
{
    const MemoryTreeItem* pItem = GetItem(item);
    return pItem && pItem->bChecked;
}

void CMemoryTreeModel::Expand(TreeItemId item)
{
    if (MemoryTreeItem* pItem = Find(item))
        pItem->bExpanded = true;
}

void CMemoryTreeModel::EnsureVisible(TreeItemId item)
{
    MemoryTreeItem* pItem = Find(item);
    if (!pItem)
        return;
    pItem->bEnsuredVisible = true;
    // Only the ancestors are expanded; the item itself keeps its state.
    for (TreeItemId ancestor = pItem->parent; ancestor != NoTreeItem;) {
        MemoryTreeItem* pAncestor = Find(ancestor);
        if (!pAncestor)
            break;
        pAncestor->bExpanded = true;
        ancestor = pAncestor->parent;
    }
}

void CMemoryTreeModel::SetCheckRecursive(TreeItemId item, bool bChecked)
{
    // NoTreeItem has no record, so passing it changes nothing, although GetChildren reads it as
    // the top level.
    std::vector<TreeItemId> arrPending{item};
    while (!arrPending.empty()) {
        TreeItemId current = arrPending.back();
        arrPending.pop_back();
        MemoryTreeItem* pItem = Find(current);
        if (!pItem)
            continue;
        pItem->bChecked = bChecked;
        arrPending.insert(arrPending.end(), pItem->arrChildren.begin(), pItem->arrChildren.end());
    }
}

const MemoryTreeItem* CMemoryTreeModel::GetItem(TreeItemId item) const
{
    auto it = m_mapItems.find(item);
    return it == m_mapItems.end() ? nullptr : &it->second;
}

MemoryTreeItem* CMemoryTreeModel::Find(TreeItemId item)
{
    auto it = m_mapItems.find(item);
    return it == m_mapItems.end() ? nullptr : &it->second;
}

const std::vector<TreeItemId>& CMemoryTreeModel::GetChildren(TreeItemId parent) const
{
    // Static, so that the reference returned for an unknown handle stays valid after the call.
    static const std::vector<TreeItemId> s_none;
    if (parent == NoTreeItem)
        return m_arrTopLevel;
    const MemoryTreeItem* pItem = GetItem(parent);
    return pItem ? pItem->arrChildren : s_none;
}

std::vector<TreeItemId> CMemoryTreeModel::GetTreeOrder() const
{
    std::vector<TreeItemId> arrOrder;
    arrOrder.reserve(m_mapItems.size());
    // Children are pushed in reverse so that the first child comes off first.
    std::vector<TreeItemId> arrPending(m_arrTopLevel.rbegin(), m_arrTopLevel.rend());
    // With top-level items 1 and 3, and 2 below 1, the pending list goes from [3, 1] to [3, 2] to
    // [3], which gives the order 1, 2, 3.
    while (!arrPending.empty()) {
        TreeItemId current = arrPending.back();
        arrPending.pop_back();
        arrOrder.push_back(current);
        const std::vector<TreeItemId>& arrChildren = GetChildren(current);
        arrPending.insert(arrPending.end(), arrChildren.rbegin(), arrChildren.rend());
    }
    return arrOrder;
}

int CMemoryTreeModel::GetDepth(TreeItemId item) const
{
    const MemoryTreeItem* pItem = GetItem(item);
    if (!pItem)
        return -1;
    int nDepth = 0;
    while (pItem && pItem->parent != NoTreeItem) {
        ++nDepth;
        pItem = GetItem(pItem->parent);
    }
    return nDepth;
}

TreeItemId CMemoryTreeModel::FindItem(const std::vector<std::string>& arrPath) const
{
    // NoTreeItem makes GetChildren start at the top level; it is also what an empty path returns.
    TreeItemId current = NoTreeItem;
    for (const std::string& strText : arrPath) {
        TreeItemId found = NoTreeItem;
        for (TreeItemId child : GetChildren(current)) {
            // A listed child has a record, since records are only removed all together, so the
            // pointer needs no check.
            if (GetItem(child)->strText == strText) {
                found = child;
                break;
            }
        }
        if (found == NoTreeItem)
            return NoTreeItem;
        current = found;
    }
    return current;
}
