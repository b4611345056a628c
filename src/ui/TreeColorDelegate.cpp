/*
 * Draws coloured tree items in two passes and works out where an item's check box and text lie.
 * Painting an item in its own colour and both measurements start the same way, from a copy of the
 * view's option filled in from the index, so the rectangles agree with what the style draws. An
 * option without a widget falls back to the application's style.
 */
#include "ui/TreeColorDelegate.h"

#include "ui/TreeCtrlEx.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QWidget>

CTreeColorDelegate::CTreeColorDelegate(QObject* pParent) : QStyledItemDelegate(pParent)
{
}

QColor CTreeColorDelegate::ToColor(uint32_t dwColor, const QColor& defaultText)
{
    // Tested before the bytes are split, since 0xFFFFFFFF would otherwise come out as white. Red
    // is the low byte: 0x000000FF gives QColor(255, 0, 0).
    if (dwColor == CTreeCtrlEx::DefaultTextColor)
        return defaultText;
    return QColor(static_cast<int>(dwColor & 0xFF), static_cast<int>((dwColor >> 8) & 0xFF),
                  static_cast<int>((dwColor >> 16) & 0xFF));
}

void CTreeColorDelegate::paint(QPainter* pPainter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QVariant color = index.data(CTreeCtrlEx::ColorRole);
    const bool bHighlighted = option.state.testFlag(QStyle::State_Selected);
    const bool bTreeHasFocus = option.widget && option.widget->hasFocus();
    // An item set to DefaultTextColor still has valid colour data, so it too takes the path below
    // and loses the highlight while the focus is elsewhere.
    if (!color.isValid() || (bHighlighted && bTreeHasFocus)) {
        QStyledItemDelegate::paint(pPainter, option, index);
        return;
    }

    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    // Drawn as unselected, but a selected item keeps its selected image.
    if (bHighlighted)
        opt.icon = QIcon(opt.icon.pixmap(opt.decorationSize, QIcon::Selected));
    opt.state &= ~QStyle::State_Selected;
    opt.backgroundBrush = opt.palette.brush(QPalette::Base);
    const QStyle* pStyle = opt.widget ? opt.widget->style() : QApplication::style();

    // Only the text takes the item's colour: the box and the image are drawn
    // first, as for any item, and the text over them, clipped to its place.
    QStyleOptionViewItem optFrame(opt);
    optFrame.text.clear();
    pStyle->drawControl(QStyle::CE_ItemViewItem, &optFrame, pPainter, opt.widget);

    const QColor text = ToColor(color.toUInt(), opt.palette.color(QPalette::Text));
    // The style picks the colour group from the item's state, so all three are set; with only one,
    // the colour would be lost when the window turns inactive, for example.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        opt.palette.setColor(group, QPalette::Text, text);
    pPainter->save();
    // This pass draws the whole item again, and the clip keeps it from painting over the box and
    // image. Intersecting respects a clip the view has already set.
    pPainter->setClipRect(pStyle->subElementRect(QStyle::SE_ItemViewItemText, &opt, opt.widget), Qt::IntersectClip);
    pStyle->drawControl(QStyle::CE_ItemViewItem, &opt, pPainter, opt.widget);
    pPainter->restore();
}

QRect CTreeColorDelegate::GetCheckBoxRect(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const QStyle* pStyle = opt.widget ? opt.widget->style() : QApplication::style();
    return pStyle->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, opt.widget);
}

QRect CTreeColorDelegate::GetTextRect(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const QStyle* pStyle = opt.widget ? opt.widget->style() : QApplication::style();
    QRect rcText = pStyle->subElementRect(QStyle::SE_ItemViewItemText, &opt, opt.widget);
    // The style insets the text by this margin on both sides. With a frame margin of 2, nMargin is
    // 3, and a text 80 pixels wide needs 86.
    const int nMargin = pStyle->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, opt.widget) + 1;
    rcText.setWidth(QFontMetrics(opt.font).horizontalAdvance(opt.text) + 2 * nMargin);
    return rcText;
}
