// The mailbox tree kept in memory, for the tests and the benchmarks: it
// records exactly what discovery tells it (texts, images, colour, weight,
// check marks, expansion and which items were brought into view) and hands
// the tree back in tree order. Handles count up from 1 and are never reused,
// not even after DeleteAllItems, so a handle kept from an earlier scan never
// names a new item; because every item is inserted as the last child of
// its parent, handle order is tree order.
#pragma once

#include "maintenance/TreeModel.h"

#include <map>
#include <vector>

struct MemoryTreeItem {
    TreeItemId parent = NoTreeItem;
    std::string strText;
    int nImage = 0;
    int nSelectedImage = 0;
    uint32_t dwColor = TreeColorBlack;
    bool bColorSet = false;
    bool bBold = false;
    bool bChecked = false;
    bool bExpanded = false;
    bool bEnsuredVisible = false;
    // Set by SetItemUnavailable: the reason shown; "" for an item that can
    // be worked on.
    std::string strUnavailableReason;
    std::vector<TreeItemId> arrChildren;
};

class CMemoryTreeModel : public CTreeModel {
public:
    void DeleteAllItems() override;
    TreeItemId InsertItem(const std::string& strText, int nImage, int nSelectedImage, TreeItemId parent) override;
    void SetItemColor(TreeItemId item, uint32_t dwColor) override;
    void SetItemBold(TreeItemId item, bool bBold) override;
    void SetCheck(TreeItemId item, bool bChecked) override;
    bool GetCheck(TreeItemId item) override;
    void Expand(TreeItemId item) override;
    void EnsureVisible(TreeItemId item) override;
    void SetItemUnavailable(TreeItemId item, const std::string& strReason) override;

    // Checks or unchecks an item together with all its descendants, as a
    // click on a check box in the wizard's tree does.
    void SetCheckRecursive(TreeItemId item, bool bChecked);

    // The item's record, or nullptr for a handle that names no item.
    const MemoryTreeItem* GetItem(TreeItemId item) const;
    // The children of parent in order (NoTreeItem: the top-level items).
    const std::vector<TreeItemId>& GetChildren(TreeItemId parent) const;
    // Every item, each before its descendants, siblings in order.
    std::vector<TreeItemId> GetTreeOrder() const;
    // 0 for a top-level item, 1 for its children, ...; -1 for no item.
    int GetDepth(TreeItemId item) const;
    // The first item whose texts from the top level down are arrPath, or
    // NoTreeItem.
    TreeItemId FindItem(const std::vector<std::string>& arrPath) const;
    size_t GetCount() const { return m_mapItems.size(); }

private:
    MemoryTreeItem* Find(TreeItemId item);

    std::map<TreeItemId, MemoryTreeItem> m_mapItems;
    std::vector<TreeItemId> m_arrTopLevel;
    TreeItemId m_nLastId = NoTreeItem;
};
