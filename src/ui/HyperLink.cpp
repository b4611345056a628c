/*
 * A plain-text label without text interaction that fills its own background; its font starts at
 * normal weight and SetFontBold switches it.
 */
#include "ui/HyperLink.h"

#include <QApplication>
#include <QPalette>

CHyperLink::CHyperLink(QWidget* pParent) : QLabel(pParent)
{
    setTextFormat(Qt::PlainText);
    setOpenExternalLinks(false);
    setTextInteractionFlags(Qt::NoTextInteraction);

    QPalette colors = palette();
    // Setting a role without naming a group writes it to every colour group, so the current text
    // colour also holds while the label is disabled.
    colors.setColor(QPalette::WindowText, colors.color(QPalette::WindowText));
    colors.setColor(QPalette::Window, colors.color(QPalette::Button));
    setPalette(colors);
    setAutoFillBackground(true);

    QFont font = QApplication::font();
    font.setWeight(QFont::Normal);
    setFont(font);
}

CHyperLink& CHyperLink::SetFontBold(bool bBold)
{
    QFont font = this->font();
    font.setWeight(bBold ? QFont::Bold : QFont::Normal);
    setFont(font);
    repaint();
    return *this;
}

bool CHyperLink::IsFontBold() const
{
    return font().weight() >= QFont::Bold;
}
