// Helpers of the control tests: windows shown and focused on the offscreen
// platform, and pixel counts over rendered images.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QWidget>

#include <cstdlib>
#include <functional>

// Shows the window and waits until it is exposed and active, so that
// focus can be given to its widgets; false when that did not happen.
bool ShowActive(QWidget* pWindow);

// The pixels of rc (clipped to the image) for which the test holds.
int CountPixels(const QImage& image, const QRect& rc, const std::function<bool(QColor)>& test);
// The smallest rectangle holding every pixel of rc for which the test
// holds; empty when there is none.
QRect InkBounds(const QImage& image, const QRect& rc, const std::function<bool(QColor)>& test);

inline bool IsRed(QColor c)
{
    return c.red() > 180 && c.green() < 90 && c.blue() < 90;
}

inline bool IsDark(QColor c)
{
    return c.red() < 100 && c.green() < 100 && c.blue() < 100;
}

inline bool IsNear(QColor a, QColor b, int nTolerance = 8)
{
    return std::abs(a.red() - b.red()) <= nTolerance && std::abs(a.green() - b.green()) <= nTolerance &&
           std::abs(a.blue() - b.blue()) <= nTolerance;
}
