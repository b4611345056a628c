/*
 * Turns dialog units into pixels with one rounded multiplication and division per coordinate. The
 * font constructor measures the two base sizes and delegates to the integer one, which raises both
 * to at least 1. Conversions go through ToPixelsX and ToPixelsY, and Place applies the resulting
 * rectangle to a widget.
 */
#include "ui/DialogUnits.h"

#include <QFontMetrics>
#include <QWidget>

#include <algorithm>
#include <cstdint>

namespace {

constexpr const char* AverageWidthSample = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr int AverageWidthLetterPairs = 26;
constexpr int UnitsPerCharWidth = 4;
constexpr int UnitsPerCharHeight = 8;

// nValue * nNumerator / nDenominator rounded half away from zero, in 64 bits
// so that large coordinates cannot overflow on the way.
int ScaleRounded(int nValue, int nNumerator, int nDenominator)
{
    const int64_t nProduct = static_cast<int64_t>(nValue) * nNumerator;
    // Integer division truncates toward zero, so the half takes the product's sign: 18 / 4 gives
    // (18 + 2) / 4 = 5, and -18 / 4 gives -5.
    const int64_t nHalf = nDenominator / 2;
    const int64_t nResult = nProduct >= 0 ? (nProduct + nHalf) / nDenominator : (nProduct - nHalf) / nDenominator;
    return static_cast<int>(nResult);
}

int AverageCharWidth(const QFontMetrics& metrics)
{
    // Half the width of a letter pair, rounded: the same integer steps the
    // templates' layouts were made with.
    const int nSampleWidth = metrics.horizontalAdvance(QString::fromLatin1(AverageWidthSample));
    // A sample 350 pixels wide gives 350 / 26 = 13 per pair, then (13 + 1) / 2 = 7.
    return (nSampleWidth / AverageWidthLetterPairs + 1) / 2;
}

} // namespace

CDialogUnits::CDialogUnits(const QFont& font)
    : CDialogUnits(AverageCharWidth(QFontMetrics(font)), QFontMetrics(font).height())
{
}

CDialogUnits::CDialogUnits(int nCharWidth, int nCharHeight)
    : m_nCharWidth(std::max(1, nCharWidth)), m_nCharHeight(std::max(1, nCharHeight))
{
}

int CDialogUnits::ToPixelsX(int nUnits) const
{
    return ScaleRounded(nUnits, m_nCharWidth, UnitsPerCharWidth);
}

int CDialogUnits::ToPixelsY(int nUnits) const
{
    return ScaleRounded(nUnits, m_nCharHeight, UnitsPerCharHeight);
}

QSize CDialogUnits::ToPixels(const QSize& sizeUnits) const
{
    return QSize(ToPixelsX(sizeUnits.width()), ToPixelsY(sizeUnits.height()));
}

QRect CDialogUnits::ToPixels(const QRect& rcUnits) const
{
    return ToPixels(rcUnits.x(), rcUnits.y(), rcUnits.width(), rcUnits.height());
}

QRect CDialogUnits::ToPixels(int nX, int nY, int nWidth, int nHeight) const
{
    const int nLeft = ToPixelsX(nX);
    const int nTop = ToPixelsY(nY);
    // With a character width of 6, x 1 and width 1 give edges 2 and 3, so 1 pixel; converting the
    // width alone would give 2 and overlap a neighbour starting at unit 2.
    const int nRight = ToPixelsX(nX + nWidth);
    const int nBottom = ToPixelsY(nY + nHeight);
    return QRect(nLeft, nTop, nRight - nLeft, nBottom - nTop);
}

void CDialogUnits::Place(QWidget* pWidget, int nX, int nY, int nWidth, int nHeight) const
{
    if (pWidget)
        pWidget->setGeometry(ToPixels(nX, nY, nWidth, nHeight));
}
