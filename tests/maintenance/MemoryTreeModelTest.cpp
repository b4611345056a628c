/*
 * Checks a tree kept in memory, where InsertItem hands out a handle and the later calls take that
 * handle. Each test builds its own small tree from the top down, because a child can only be
 * inserted with the handle its parent was given. Order and depth are compared as text, while
 * images, colour, bold and expansion are read from the stored item.
 */
#include "maintenance/MemoryTreeModel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Joins each item's text with its depth, so that one comparison covers both order and nesting: a1
// below a below root gives "a1@2". Pass only handles the tree still holds, since the item is
// dereferenced at once.
std::vector<std::string> Texts(const CMemoryTreeModel& tree, const std::vector<TreeItemId>& arrItems)
{
    std::vector<std::string> arrTexts;
    for (TreeItemId item : arrItems)
        arrTexts.push_back(tree.GetItem(item)->strText + "@" + std::to_string(tree.GetDepth(item)));
    return arrTexts;
}

} // namespace

TEST(MemoryTreeModelTest, GivesItemsBackInTreeOrderWithTheirDepth)
{
    CMemoryTreeModel tree;
    TreeItemId root = tree.InsertItem("root", 0, 0, NoTreeItem);
    TreeItemId a = tree.InsertItem("a", 13, 14, root);
    TreeItemId b = tree.InsertItem("b", 13, 14, root);
    // The children of a and b go in alternately, so insertion order (a1, b1, a2) differs from tree
    // order (a1, a2, b, b1), and a tree that merely listed items as they came would fail.
    tree.InsertItem("a1", 8, 9, a);
    tree.InsertItem("b1", 8, 9, b);
    tree.InsertItem("a2", 8, 9, a);
    tree.InsertItem("c", 8, 9, root);
    tree.InsertItem("second root", 0, 0, NoTreeItem);

    EXPECT_EQ(Texts(tree, tree.GetTreeOrder()), (std::vector<std::string>{"root@0", "a@1", "a1@2", "a2@2", "b@1",
                                                                           "b1@2", "c@1", "second root@0"}));
    EXPECT_EQ(Texts(tree, tree.GetChildren(a)), (std::vector<std::string>{"a1@2", "a2@2"}));
    EXPECT_EQ(tree.FindItem({"root", "b", "b1"}), tree.GetChildren(b)[0]);
    EXPECT_EQ(tree.FindItem({"root", "x"}), NoTreeItem);
    // An unknown handle gives -1, which cannot be mistaken for the 0 of a root.
    EXPECT_EQ(tree.GetDepth(9999), -1);
    EXPECT_EQ(tree.GetCount(), 8u);
}

TEST(MemoryTreeModelTest, KeepsWhatItIsToldPerItem)
{
    CMemoryTreeModel tree;
    TreeItemId root = tree.InsertItem("root", 0, 0, NoTreeItem);
    TreeItemId folder = tree.InsertItem("folder", 13, 14, root);
    TreeItemId mailbox = tree.InsertItem("mailbox", 8, 9, folder);

    tree.SetItemColor(mailbox, TreeColorRed);
    tree.SetItemBold(mailbox, true);
    tree.SetCheck(mailbox, true);
    tree.EnsureVisible(mailbox);

    const MemoryTreeItem* pMailbox = tree.GetItem(mailbox);
    EXPECT_EQ(pMailbox->nImage, 8);
    EXPECT_EQ(pMailbox->nSelectedImage, 9);
    EXPECT_EQ(pMailbox->dwColor, TreeColorRed);
    EXPECT_TRUE(pMailbox->bColorSet);
    EXPECT_TRUE(pMailbox->bBold);
    EXPECT_TRUE(tree.GetCheck(mailbox));
    EXPECT_TRUE(pMailbox->bEnsuredVisible);
    // EnsureVisible expands the ancestors, here folder and root, but not the item itself.
    EXPECT_FALSE(pMailbox->bExpanded);
    EXPECT_TRUE(tree.GetItem(folder)->bExpanded);
    EXPECT_TRUE(tree.GetItem(root)->bExpanded);
    EXPECT_FALSE(tree.GetItem(folder)->bColorSet);
    EXPECT_FALSE(tree.GetCheck(folder));
}

TEST(MemoryTreeModelTest, ACheckOnAnItemReachesAllItsDescendantsOnly)
{
    CMemoryTreeModel tree;
    TreeItemId root = tree.InsertItem("root", 0, 0, NoTreeItem);
    TreeItemId a = tree.InsertItem("a", 13, 14, root);
    TreeItemId a1 = tree.InsertItem("a1", 13, 14, a);
    TreeItemId a11 = tree.InsertItem("a11", 8, 9, a1);
    TreeItemId b = tree.InsertItem("b", 8, 9, root);

    tree.SetCheckRecursive(a, true);
    EXPECT_TRUE(tree.GetCheck(a));
    EXPECT_TRUE(tree.GetCheck(a1));
    EXPECT_TRUE(tree.GetCheck(a11));
    EXPECT_FALSE(tree.GetCheck(root));
    EXPECT_FALSE(tree.GetCheck(b));

    // Clearing from the root must undo the three checks set above, two of them more than one level
    // down.
    tree.SetCheckRecursive(root, false);
    for (TreeItemId item : tree.GetTreeOrder())
        EXPECT_FALSE(tree.GetCheck(item));
}

TEST(MemoryTreeModelTest, HandlesAreNeverReused)
{
    CMemoryTreeModel tree;
    TreeItemId first = tree.InsertItem("root", 0, 0, NoTreeItem);
    tree.SetCheck(first, true);
    tree.DeleteAllItems();
    EXPECT_EQ(tree.GetCount(), 0u);
    EXPECT_TRUE(tree.GetTreeOrder().empty());

    // Same text and same place as the first item, yet a different handle, so an old handle cannot
    // come to mean the new item or pass its check on.
    TreeItemId second = tree.InsertItem("root", 0, 0, NoTreeItem);
    EXPECT_NE(second, first);
    EXPECT_EQ(tree.GetItem(first), nullptr);
    EXPECT_FALSE(tree.GetCheck(first));
    EXPECT_FALSE(tree.GetCheck(second));
    // A parent that is gone means refusal; the item does not become a root instead.
    EXPECT_EQ(tree.InsertItem("orphan", 8, 9, first), NoTreeItem);
}
