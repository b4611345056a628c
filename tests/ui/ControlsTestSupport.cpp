/*
 * Shows test windows and scans rendered images pixel by pixel, with the caller's predicate
 * deciding which pixels count.
 */
#include "ControlsTestSupport.h"

#include <QApplication>
#include <QTest>

bool ShowActive(QWidget* pWindow)
{
    pWindow->show();
    if (!QTest::qWaitForWindowExposed(pWindow))
        return false;
    QApplication::setActiveWindow(pWindow);
    pWindow->activateWindow();
    return QTest::qWaitForWindowActive(pWindow);
}

int CountPixels(const QImage& image, const QRect& rc, const std::function<bool(QColor)>& test)
{
    // When rc lies wholly outside the image this is empty, so the loops do not run and the count
    // is 0.
    const QRect rcClipped = rc.intersected(image.rect());
    int nCount = 0;
    for (int nY = rcClipped.top(); nY <= rcClipped.bottom(); ++nY)
        for (int nX = rcClipped.left(); nX <= rcClipped.right(); ++nX)
            if (test(image.pixelColor(nX, nY)))
                ++nCount;
    return nCount;
}

QRect InkBounds(const QImage& image, const QRect& rc, const std::function<bool(QColor)>& test)
{
    const QRect rcClipped = rc.intersected(image.rect());
    // Uniting a null rectangle with a pixel gives that pixel; hits at (2,3) and (5,4) then give x
    // 2, y 3, 4 wide, 2 high.
    QRect rcInk;
    for (int nY = rcClipped.top(); nY <= rcClipped.bottom(); ++nY)
        for (int nX = rcClipped.left(); nX <= rcClipped.right(); ++nX)
            if (test(image.pixelColor(nX, nY)))
                rcInk |= QRect(nX, nY, 1, 1);
    return rcInk;
}
