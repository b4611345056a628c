/*
 * Makes the items of a tree widget addressable by number: InsertItem hands out a handle,
 * m_mapItems leads from it to the widget item, and the item's ItemIdRole data leads back.
 * Operations on a handle look it up through GetTreeItem first. Colour and image indexes are kept
 * as item data, so icons and descriptions can be rebuilt when the image strip or a colour's
 * meaning changes. The widget owns the items and the map only points at them, so both have to be
 * emptied together.
 */
#include "ui/TreeCtrlEx.h"

#include "ui/TextConversion.h"
#include "ui/TreeColorDelegate.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QStyleOptionViewItem>
#include <QToolTip>

#include <algorithm>

namespace {

constexpr Qt::ItemFlags ItemFlags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;

} // namespace

CTreeCtrlEx::CTreeCtrlEx(QWidget* pParent) : QTreeWidget(pParent), m_pDelegate(new CTreeColorDelegate(this))
{
    // The view does not take ownership of a delegate; this one is freed as a child of the tree.
    setItemDelegate(m_pDelegate);
    setColumnCount(1);
    setHeaderHidden(true);
    setRootIsDecorated(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformRowHeights(true);
    // Long names widen the tree and bring a horizontal scroll bar, as they
    // would in any file tree, instead of being cut short.
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

CTreeCtrlEx::~CTreeCtrlEx() = default;

void CTreeCtrlEx::DeleteAllItems()
{
    clear();
    // The pointers dangle once clear() has deleted the items. m_nLastId keeps its value, because
    // starting again would let an old handle reach a new item.
    m_mapItems.clear();
}

TreeItemId CTreeCtrlEx::InsertItem(const std::string& strText, int nImage, int nSelectedImage, TreeItemId parent)
{
    QTreeWidgetItem* pParent = invisibleRootItem();
    if (parent != NoTreeItem) {
        pParent = GetTreeItem(parent);
        if (!pParent)
            return NoTreeItem;
    }
    // Counted up only after the parent is known to exist, so a refused insert uses up no handle.
    const TreeItemId id = ++m_nLastId;
    auto* pItem = new QTreeWidgetItem();
    pItem->setFlags(ItemFlags);
    pItem->setText(0, QString::fromLocal8Bit(strText.data(), static_cast<qsizetype>(strText.size())));
    pItem->setCheckState(0, Qt::Unchecked);
    pItem->setData(0, ImageRole, nImage);
    pItem->setData(0, SelectedImageRole, nSelectedImage);
    pItem->setData(0, ItemIdRole, QVariant::fromValue<qulonglong>(id));
    pItem->setIcon(0, MakeIcon(nImage, nSelectedImage));
    // Joined to the tree last: while the item stands alone, setting its data raises no itemChanged
    // signals.
    pParent->addChild(pItem);
    m_mapItems.emplace(id, pItem);
    return id;
}

void CTreeCtrlEx::SetItemColor(TreeItemId item, uint32_t dwColor)
{
    QTreeWidgetItem* pItem = GetTreeItem(item);
    if (!pItem)
        return;
    pItem->setData(0, ColorRole, QVariant::fromValue<uint>(dwColor));
    const auto it = m_mapColorDescriptions.find(dwColor);
    // A colour without a meaning clears the description, whatever set it. A reason given by
    // SetItemUnavailable therefore survives only if it is set after the colour.
    pItem->setData(0, Qt::AccessibleDescriptionRole, it == m_mapColorDescriptions.end() ? QVariant() : it->second);
}

void CTreeCtrlEx::SetColorDescription(uint32_t dwColor, const std::string& strMeaning)
{
    const QString strText = QString::fromLocal8Bit(strMeaning.data(), static_cast<qsizetype>(strMeaning.size()));
    if (strText.isEmpty())
        m_mapColorDescriptions.erase(dwColor);
    else
        m_mapColorDescriptions[dwColor] = strText;
    // Brings items coloured earlier up to date; those coloured later find the text in the map
    // through SetItemColor. The isValid test matters because missing data reads as 0, which would
    // pass for black.
    for (const auto& [id, pItem] : m_mapItems) {
        const QVariant color = pItem->data(0, ColorRole);
        if (color.isValid() && color.toUInt() == dwColor)
            pItem->setData(0, Qt::AccessibleDescriptionRole, strText.isEmpty() ? QVariant() : strText);
    }
}

void CTreeCtrlEx::SetItemBold(TreeItemId item, bool bBold)
{
    if (QTreeWidgetItem* pItem = GetTreeItem(item)) {
        QFont font = pItem->font(0);
        font.setBold(bBold);
        pItem->setFont(0, font);
    }
}

void CTreeCtrlEx::SetItemUnavailable(TreeItemId item, const std::string& strReason)
{
    QTreeWidgetItem* pItem = GetTreeItem(item);
    if (!pItem)
        return;
    // An empty check state removes the box, where Qt::Unchecked would leave an empty one. GetCheck
    // then reads 0, which is Unchecked, and returns false; a later SetCheck would bring the box
    // back.
    pItem->setData(0, Qt::CheckStateRole, QVariant());
    pItem->setFlags(pItem->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable));
    const QString strText = ToQString(strReason);
    pItem->setToolTip(0, strText);
    pItem->setData(0, Qt::AccessibleDescriptionRole, strText);
}

void CTreeCtrlEx::SetCheck(TreeItemId item, bool bChecked)
{
    if (QTreeWidgetItem* pItem = GetTreeItem(item))
        pItem->setCheckState(0, bChecked ? Qt::Checked : Qt::Unchecked);
}

bool CTreeCtrlEx::GetCheck(TreeItemId item)
{
    const QTreeWidgetItem* pItem = GetTreeItem(item);
    return pItem && pItem->checkState(0) != Qt::Unchecked;
}

void CTreeCtrlEx::Expand(TreeItemId item)
{
    if (QTreeWidgetItem* pItem = GetTreeItem(item))
        pItem->setExpanded(true);
}

void CTreeCtrlEx::EnsureVisible(TreeItemId item)
{
    QTreeWidgetItem* pItem = GetTreeItem(item);
    if (!pItem)
        return;
    for (QTreeWidgetItem* pAncestor = pItem->parent(); pAncestor; pAncestor = pAncestor->parent())
        pAncestor->setExpanded(true);
    scrollToItem(pItem);
    // Before the tree is shown its size is not final, so the scroll is repeated in showEvent. The
    // handle is kept rather than the pointer: if DeleteAllItems runs in between, the lookup there
    // finds nothing instead of a deleted item.
    m_nShowItem = isVisible() ? NoTreeItem : item;
}

void CTreeCtrlEx::showEvent(QShowEvent* pEvent)
{
    QTreeWidget::showEvent(pEvent);
    if (QTreeWidgetItem* pItem = GetTreeItem(m_nShowItem))
        scrollToItem(pItem);
    // Forgotten after one use, so hiding and showing the tree again does not undo the user's own
    // scrolling.
    m_nShowItem = NoTreeItem;
}

bool CTreeCtrlEx::IsTextClipped(const QTreeWidgetItem* pItem) const
{
    if (!pItem)
        return false;
    const QModelIndex index = indexFromItem(pItem);
    const QRect rcItem = visualRect(index);
    if (rcItem.isEmpty())
        return false;
    // The view supplies its font, icon size and widget, which the delegate needs to measure as it
    // paints; the item's rectangle has to be filled in by hand.
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = rcItem;
    const QRect rcText = m_pDelegate->GetTextRect(option, index);
    // The text is cut by the viewport's edge or the column's, whichever comes first. In a viewport
    // 200 wide with the column ending at 149, text from 40 to 160 is clipped, since 160 exceeds
    // min(199, 149). A negative left edge means it is scrolled off to the left.
    return rcText.left() < 0 || rcText.right() > std::min(viewport()->width() - 1, rcItem.right());
}

bool CTreeCtrlEx::viewportEvent(QEvent* pEvent)
{
    if (pEvent->type() != QEvent::ToolTip)
        return QTreeWidget::viewportEvent(pEvent);
    const auto* pHelp = static_cast<QHelpEvent*>(pEvent);
    const QTreeWidgetItem* pItem = itemAt(pHelp->pos());
    // Over empty space pItem is null and IsTextClipped returns false, so the item is only read
    // when there is one.
    if (IsTextClipped(pItem))
        QToolTip::showText(pHelp->globalPos(), pItem->text(0), viewport(), visualItemRect(pItem));
    else
        QToolTip::hideText();
    return true;
}

bool CTreeCtrlEx::GetItemBold(TreeItemId item) const
{
    const QTreeWidgetItem* pItem = GetTreeItem(item);
    return pItem && pItem->font(0).bold();
}

bool CTreeCtrlEx::GetItemColor(TreeItemId item, uint32_t* pdwColor) const
{
    const QTreeWidgetItem* pItem = GetTreeItem(item);
    if (!pItem)
        return false;
    const QVariant color = pItem->data(0, ColorRole);
    if (!color.isValid())
        return false;
    // A caller that only wants to know whether a colour was set may pass null. An item set to
    // DefaultTextColor counts as coloured and reports 0xFFFFFFFF.
    if (pdwColor)
        *pdwColor = color.toUInt();
    return true;
}

void CTreeCtrlEx::SetImageList(const QPixmap& strip, const QSize& sizeImage)
{
    m_arrImages.clear();
    if (!strip.isNull() && sizeImage.width() > 0 && sizeImage.height() > 0) {
        // Only whole images are taken: a strip 70 wide cut at 16 gives four, at 0, 16, 32 and 48,
        // and the last 6 pixels are dropped. The width check above also keeps this loop from
        // running forever.
        for (int nX = 0; nX + sizeImage.width() <= strip.width(); nX += sizeImage.width())
            m_arrImages.push_back(strip.copy(QRect(QPoint(nX, 0), sizeImage)));
        setIconSize(sizeImage);
    }
    // Also runs when no images were cut; MakeIcon then returns empty icons, which takes the old
    // images off the items.
    for (const auto& [id, pItem] : m_mapItems)
        pItem->setIcon(0, MakeIcon(pItem->data(0, ImageRole).toInt(), pItem->data(0, SelectedImageRole).toInt()));
}

QTreeWidgetItem* CTreeCtrlEx::GetTreeItem(TreeItemId item) const
{
    auto it = m_mapItems.find(item);
    return it == m_mapItems.end() ? nullptr : it->second;
}

TreeItemId CTreeCtrlEx::GetItemId(const QTreeWidgetItem* pItem) const
{
    return pItem ? pItem->data(0, ItemIdRole).value<qulonglong>() : NoTreeItem;
}

QTreeWidgetItem* CTreeCtrlEx::HitTest(const QPoint& pt) const
{
    if (!viewport()->rect().contains(pt))
        return nullptr;
    // The row counts from its indentation to the viewport's right edge,
    // also where the column's contents end before it.
    if (QTreeWidgetItem* pItem = itemAt(pt))
        return pItem;
    // Tries the same height at the column's left edge. When the tree is scrolled sideways that
    // edge may lie at -30, say, so 0 is used to stay inside the viewport.
    return itemAt(QPoint(std::max(0, header()->sectionViewportPosition(0)), pt.y()));
}

QRect CTreeCtrlEx::GetCheckBoxRect(TreeItemId item) const
{
    QTreeWidgetItem* pItem = GetTreeItem(item);
    if (!pItem)
        return QRect();
    const QRect rcItem = visualItemRect(pItem);
    if (rcItem.isEmpty())
        return QRect();
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = rcItem;
    return m_pDelegate->GetCheckBoxRect(option, indexFromItem(pItem));
}

QIcon CTreeCtrlEx::MakeIcon(int nImage, int nSelectedImage) const
{
    const auto image = [this](int nIndex) {
        // An index outside the strip, such as -1, gives a null pixmap, and the icon is built
        // without that image.
        return nIndex >= 0 && nIndex < GetImageCount() ? m_arrImages[static_cast<size_t>(nIndex)] : QPixmap();
    };
    const QPixmap normal = image(nImage);
    const QPixmap selected = image(nSelectedImage);
    QIcon icon;
    if (!normal.isNull())
        icon.addPixmap(normal, QIcon::Normal);
    if (!selected.isNull())
        icon.addPixmap(selected, QIcon::Selected);
    return icon;
}
