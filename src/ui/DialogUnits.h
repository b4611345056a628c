// Converts the dialog units in which the wizard's page templates are written
// into pixels for a given font, so that a page keeps its proportions under
// any font and any scale factor: one horizontal unit is a quarter of the
// font's average character width, one vertical unit an eighth of its
// character height. The average width is that of the 52 Latin letters,
// rounded, the measure dialog templates have always been laid out with.
// A value object: any thread may use one, but a QFont may only be measured
// where the application's fonts live, on the user-interface thread.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

class QWidget;

class CDialogUnits {
public:
    // Measures the font; the conversions then hold for widgets using it.
    explicit CDialogUnits(const QFont& font);
    // Base units given directly (average character width, character height
    // in pixels); both are at least 1.
    CDialogUnits(int nCharWidth, int nCharHeight);

    int GetCharWidth() const { return m_nCharWidth; }
    int GetCharHeight() const { return m_nCharHeight; }

    // One coordinate or length, rounded to the nearest pixel.
    int ToPixelsX(int nUnits) const;
    int ToPixelsY(int nUnits) const;
    QSize ToPixels(const QSize& sizeUnits) const;
    // A template rectangle (x, y, width, height in dialog units). Its edges
    // are converted one by one, not its width and height, so controls that
    // touch or line up in the template still do on screen.
    QRect ToPixels(const QRect& rcUnits) const;
    QRect ToPixels(int nX, int nY, int nWidth, int nHeight) const;

    // Places pWidget at a template rectangle within its parent. Nothing is
    // done for a null widget. User-interface thread only.
    void Place(QWidget* pWidget, int nX, int nY, int nWidth, int nHeight) const;

private:
    int m_nCharWidth;
    int m_nCharHeight;
};
