#include "ui/CheckTreeCtrl.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace {

void CopyState(QTreeWidgetItem* pItem, Qt::CheckState state)
{
    for (int nChild = 0; nChild < pItem->childCount(); ++nChild) {
        QTreeWidgetItem* pChild = pItem->child(nChild);
        pChild->setCheckState(0, state);
        CopyState(pChild, state);
    }
}

} // namespace

CCheckTreeCtrl::CCheckTreeCtrl(QWidget* pParent) : CTreeCtrlEx(pParent) {}

void CCheckTreeCtrl::CopyCheckToDescendants(TreeItemId item)
{
    if (QTreeWidgetItem* pItem = GetTreeItem(item))
        CopyState(pItem, pItem->checkState(0) != Qt::Unchecked ? Qt::Checked : Qt::Unchecked);
}

void CCheckTreeCtrl::SelectHitItem(const QPoint& pt)
{
    QTreeWidgetItem* pHit = HitTest(pt);
    m_nPressedItem = GetItemId(pHit);
    if (pHit) {
        setCurrentItem(pHit);
    } else {
        clearSelection();
        setCurrentItem(nullptr);
    }
}

void CCheckTreeCtrl::mousePressEvent(QMouseEvent* pEvent)
{
    CTreeCtrlEx::mousePressEvent(pEvent);
    if (pEvent->button() == Qt::LeftButton)
        SelectHitItem(pEvent->position().toPoint());
}

void CCheckTreeCtrl::mouseDoubleClickEvent(QMouseEvent* pEvent)
{
    CTreeCtrlEx::mouseDoubleClickEvent(pEvent);
    if (pEvent->button() == Qt::LeftButton)
        SelectHitItem(pEvent->position().toPoint());
}

void CCheckTreeCtrl::mouseReleaseEvent(QMouseEvent* pEvent)
{
    // The standard handling toggles a box when the click ends on it.
    CTreeCtrlEx::mouseReleaseEvent(pEvent);
    if (pEvent->button() != Qt::LeftButton)
        return;
    const TreeItemId pressed = m_nPressedItem;
    m_nPressedItem = NoTreeItem;
    if (pressed == NoTreeItem || GetItemId(HitTest(pEvent->position().toPoint())) != pressed)
        return;
    // Past the end of the item's text the standard handling sees no item and
    // drops the selection made on the press; the whole row is the item's.
    setCurrentItem(GetTreeItem(pressed));
    CopyCheckToDescendants(pressed);
}

void CCheckTreeCtrl::keyPressEvent(QKeyEvent* pEvent)
{
    CTreeCtrlEx::keyPressEvent(pEvent);
    if (pEvent->key() == Qt::Key_Space || pEvent->key() == Qt::Key_Select)
        CopyCheckToDescendants(GetItemId(currentItem()));
}
