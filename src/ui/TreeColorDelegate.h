// Draws the items of the mailbox tree. An item given a colour of its own has
// its text drawn in that colour on the window colour (its box and image as
// for any item) whenever the tree does not have the keyboard focus, even
// while selected, so a marked mailbox stays readable in red when the user
// works elsewhere on the page; with the focus in the tree a selected item
// shows the ordinary selection highlight. An item never given a colour is
// drawn exactly as the standard tree draws it.
// The colour is the item's CTreeCtrlEx::ColorRole data.
// User-interface thread only, like every delegate.
#pragma once

#include <QColor>
#include <QStyledItemDelegate>

#include <cstdint>

class CTreeColorDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit CTreeColorDelegate(QObject* pParent = nullptr);

    // 0x00BBGGRR as a QColor; CTreeCtrlEx::DefaultTextColor as defaultText.
    static QColor ToColor(uint32_t dwColor, const QColor& defaultText);

    void paint(QPainter* pPainter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Where the item's check box lies when the item occupies option.rect.
    QRect GetCheckBoxRect(const QStyleOptionViewItem& option, const QModelIndex& index) const;
    // Where the item's text would lie drawn in full (as wide as the text,
    // wherever the column ends) when the item occupies option.rect.
    QRect GetTextRect(const QStyleOptionViewItem& option, const QModelIndex& index) const;
};
