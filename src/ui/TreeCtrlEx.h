// The wizard's mailbox tree: a standard tree widget (so keyboard use and
// screen readers work, every item exposing its text and check state) that
// discovery fills directly through CTreeModel. Items can be given a text
// colour of their own and a bold weight; a coloured item stays in its colour
// while selected when the tree lacks the focus (CTreeColorDelegate). Every
// item has a check box and an image pair (normal, selected) from the tree's
// image strip. A colour can be given a meaning in words, which becomes the
// description a screen reader gives every item of that colour; a name the
// tree's width cuts off shows in full as the item's tooltip.
//
// Item handles count up from 1 and are never reused, not even after
// DeleteAllItems, so a handle kept from an earlier fill names no item and
// every operation on it does nothing.
//
// All operations: user-interface thread only.
#pragma once

#include "maintenance/TreeModel.h"

#include <QPixmap>
#include <QSize>
#include <QTreeWidget>

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

class CTreeColorDelegate;

class CTreeCtrlEx : public QTreeWidget, public CTreeModel {
    Q_OBJECT
public:
    // Item data beside text and check state.
    enum ItemDataRole {
        ColorRole = Qt::UserRole + 1, // the item's own colour, 0x00BBGGRR; none when never set
        ImageRole,                    // index of the image shown normally
        SelectedImageRole,            // index of the image shown while selected
        ItemIdRole,                   // the item's handle
    };
    // The colour value that stands for the palette's text colour.
    static constexpr uint32_t DefaultTextColor = 0xFFFFFFFF;

    explicit CTreeCtrlEx(QWidget* pParent = nullptr);
    ~CTreeCtrlEx() override;

    // Removes every item; the handles given out so far name nothing.
    void DeleteAllItems() override;
    // Adds an item with an unchecked box as the last child of parent
    // (NoTreeItem: top level); NoTreeItem when parent names no item.
    TreeItemId InsertItem(const std::string& strText, int nImage, int nSelectedImage, TreeItemId parent) override;
    // Gives the item its own text colour (0x00BBGGRR, DefaultTextColor for
    // the palette's); shown at the next repaint.
    void SetItemColor(TreeItemId item, uint32_t dwColor) override;
    void SetItemBold(TreeItemId item, bool bBold) override;
    void SetCheck(TreeItemId item, bool bChecked) override;
    // False also for a handle that names no item.
    bool GetCheck(TreeItemId item) override;
    void Expand(TreeItemId item) override;
    // Expands the item's ancestors and scrolls it into view; a tree that is
    // not shown yet scrolls when it is first shown, once its size is known.
    void EnsureVisible(TreeItemId item) override;
    // Greys the item out and takes away its check box; the reason is its
    // tooltip and its description for screen readers.
    void SetItemUnavailable(TreeItemId item, const std::string& strReason) override;

    // Items given dwColor, now or later, are described by strMeaning ("" for
    // none).
    void SetColorDescription(uint32_t dwColor, const std::string& strMeaning);

    bool GetItemBold(TreeItemId item) const;
    // True and *pdwColor when the item was given a colour of its own.
    bool GetItemColor(TreeItemId item, uint32_t* pdwColor) const;

    // Cuts strip into images of sizeImage, left to right, and shows them on
    // every item, present and future. An empty or null strip leaves the
    // items without images.
    void SetImageList(const QPixmap& strip, const QSize& sizeImage);
    int GetImageCount() const { return static_cast<int>(m_arrImages.size()); }

    // The widget item behind a handle, or nullptr; and back.
    QTreeWidgetItem* GetTreeItem(TreeItemId item) const;
    TreeItemId GetItemId(const QTreeWidgetItem* pItem) const;
    // The item whose row contains pt (viewport coordinates), wherever in the
    // row the point lies; nullptr on empty space.
    QTreeWidgetItem* HitTest(const QPoint& pt) const;
    // Where the item's check box lies, in viewport coordinates; empty when
    // the item is not laid out (a collapsed ancestor) or names nothing.
    QRect GetCheckBoxRect(TreeItemId item) const;

    // True when the viewport shows only part of the item's text.
    bool IsTextClipped(const QTreeWidgetItem* pItem) const;

protected:
    void showEvent(QShowEvent* pEvent) override;
    // Tooltips: the full name of an item whose name is cut off.
    bool viewportEvent(QEvent* pEvent) override;

private:
    QIcon MakeIcon(int nImage, int nSelectedImage) const;

    CTreeColorDelegate* m_pDelegate;
    std::unordered_map<TreeItemId, QTreeWidgetItem*> m_mapItems;
    std::map<uint32_t, QString> m_mapColorDescriptions;
    std::vector<QPixmap> m_arrImages;
    TreeItemId m_nLastId = NoTreeItem;
    // The item to bring into view when the tree is shown.
    TreeItemId m_nShowItem = NoTreeItem;
};
