// The text label of every wizard page: plain text in a font of its own (the
// application's default font, switchable between normal and bold weight), in
// the window-text colour on the button-face colour, both read when the label
// is made. The text is never taken as markup or as a link: clicking the
// label starts nothing.
// All operations: user-interface thread only.
#pragma once

#include <QLabel>

class CHyperLink : public QLabel {
    Q_OBJECT
public:
    explicit CHyperLink(QWidget* pParent = nullptr);

    // Sets the weight to bold or normal (set, not toggled) and repaints the
    // label before returning when it is shown. Returns the label itself.
    CHyperLink& SetFontBold(bool bBold);
    bool IsFontBold() const;
};
