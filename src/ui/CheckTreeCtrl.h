// The mailbox tree with check boxes that act on whole branches: when the user
// clicks an item (its box, its label or anywhere in its row) the item's check
// state is copied to every item below it, at all depths, so a click on a
// folder's box checks or clears every mailbox inside it. Space on the current
// item does the same after toggling its box. A click on empty space clears
// the selection and changes no box. Boxes set by the program (SetCheck) are
// never copied down: discovery sets a folder's box after its mailboxes'.
// User-interface thread only.
#pragma once

#include "ui/TreeCtrlEx.h"

class CCheckTreeCtrl : public CTreeCtrlEx {
    Q_OBJECT
public:
    explicit CCheckTreeCtrl(QWidget* pParent = nullptr);

    // Sets every descendant of item to item's own check state.
    void CopyCheckToDescendants(TreeItemId item);

protected:
    void mousePressEvent(QMouseEvent* pEvent) override;
    void mouseDoubleClickEvent(QMouseEvent* pEvent) override;
    void mouseReleaseEvent(QMouseEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;

private:
    void SelectHitItem(const QPoint& pt);

    // The item a left button went down on; the click that ends on it copies
    // its check state down. A handle rather than a pointer, so a tree
    // rebuilt meanwhile cannot leave it dangling.
    TreeItemId m_nPressedItem = NoTreeItem;
};
