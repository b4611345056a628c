#include "ui/DialogUnits.h"

#include <QFontMetrics>
#include <QWidget>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

struct RectCase {
    int nCharWidth;
    int nCharHeight;
    QRect rcUnits;
    QRect rcPixels;
};

// Each edge is rounded on its own: x * width / 4 and y * height / 8, halves
// away from zero.
const RectCase RectCases[] = {
    {6, 13, QRect(0, 0, 4, 8), QRect(0, 0, 6, 13)},
    {6, 13, QRect(7, 7, 50, 14), QRect(11, 11, 75, 23)},       // 10.5 -> 11, 11.375 -> 11, 85.5 -> 86, 34.125 -> 34
    {6, 5, QRect(1, 1, 1, 1), QRect(2, 1, 1, 0)},              // 0.625 -> 1 and 1.25 -> 1: a unit can be 0 pixels high
    {7, 16, QRect(10, 20, 200, 100), QRect(18, 40, 350, 200)}, // 17.5 -> 18, 367.5 -> 368
    {6, 13, QRect(-7, -7, 14, 14), QRect(-11, -11, 22, 22)},   // symmetric about 0
    {9, 20, QRect(0, 0, 0, 0), QRect(0, 0, 0, 0)},
};

} // namespace

TEST(DialogUnitsTest, ConvertsTemplateRectanglesEdgeByEdge)
{
    for (const RectCase& test : RectCases) {
        CDialogUnits units(test.nCharWidth, test.nCharHeight);
        EXPECT_EQ(units.ToPixels(test.rcUnits), test.rcPixels)
            << test.nCharWidth << "x" << test.nCharHeight << " " << test.rcUnits.x() << "," << test.rcUnits.y()
            << " " << test.rcUnits.width() << "x" << test.rcUnits.height();
    }
}

TEST(DialogUnitsTest, ControlsThatTouchInTheTemplateTouchOnScreen)
{
    // A row of controls placed edge to edge at odd unit widths: rounding each
    // control's width instead of its edges would open gaps or overlaps.
    for (const auto& [nCharWidth, nCharHeight] : {std::pair{5, 11}, std::pair{6, 13}, std::pair{7, 15}}) {
        CDialogUnits units(nCharWidth, nCharHeight);
        int nUnitsX = 3;
        int nUnitsY = 5;
        for (int nStep = 1; nStep < 40; ++nStep) {
            const QRect rcFirst = units.ToPixels(nUnitsX, nUnitsY, nStep, nStep);
            const QRect rcNext = units.ToPixels(nUnitsX + nStep, nUnitsY + nStep, 7, 7);
            EXPECT_EQ(rcFirst.x() + rcFirst.width(), rcNext.x()) << nStep;
            EXPECT_EQ(rcFirst.y() + rcFirst.height(), rcNext.y()) << nStep;
            nUnitsX += nStep;
            nUnitsY += nStep;
        }
    }
}

TEST(DialogUnitsTest, SizesAndSingleCoordinatesFollowTheSameRule)
{
    CDialogUnits units(6, 13);
    EXPECT_EQ(units.ToPixelsX(7), 11);
    EXPECT_EQ(units.ToPixelsX(-7), -11);
    EXPECT_EQ(units.ToPixelsY(7), 11);
    EXPECT_EQ(units.ToPixels(QSize(317, 193)), QSize(476, 314)); // 475.5 -> 476, 313.625 -> 314
}

TEST(DialogUnitsTest, BaseUnitsAreNeverBelowOnePixel)
{
    CDialogUnits units(0, -3);
    EXPECT_EQ(units.GetCharWidth(), 1);
    EXPECT_EQ(units.GetCharHeight(), 1);
    EXPECT_EQ(units.ToPixels(QRect(0, 0, 8, 16)), QRect(0, 0, 2, 2));
}

TEST(DialogUnitsTest, BaseUnitsComeFromTheFontsLettersAndHeight)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    const QFontMetrics metrics(font);
    CDialogUnits units(font);

    EXPECT_EQ(units.GetCharHeight(), metrics.height());
    // The average of the 52 letters, within the rounding to whole pixels.
    const double dAverage = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                                      "abcdefghijklmnopqrstuvwxyz")) / 52.0;
    EXPECT_NEAR(units.GetCharWidth(), dAverage, 1.0);
    // A page four characters wide in units is four average characters wide.
    EXPECT_EQ(units.ToPixelsX(16), 4 * units.GetCharWidth());
}

TEST(DialogUnitsTest, PagesKeepTheirProportionsUnderALargerFont)
{
    // A page layout: a list box, a label below it and a button at its right.
    const std::vector<QRect> arrLayout = {QRect(7, 7, 200, 120), QRect(7, 133, 200, 10), QRect(214, 7, 50, 14)};
    QFont small(QStringLiteral("DejaVu Sans"));
    small.setPixelSize(11);
    QFont large = small;
    large.setPixelSize(22);
    CDialogUnits unitsSmall(small);
    CDialogUnits unitsLarge(large);

    const double dScaleX = static_cast<double>(unitsLarge.GetCharWidth()) / unitsSmall.GetCharWidth();
    const double dScaleY = static_cast<double>(unitsLarge.GetCharHeight()) / unitsSmall.GetCharHeight();
    EXPECT_GT(dScaleX, 1.6);
    EXPECT_GT(dScaleY, 1.6);
    for (const QRect& rcUnits : arrLayout) {
        const QRect rcSmall = unitsSmall.ToPixels(rcUnits);
        const QRect rcLarge = unitsLarge.ToPixels(rcUnits);
        EXPECT_NEAR(rcLarge.width(), rcSmall.width() * dScaleX, dScaleX);
        EXPECT_NEAR(rcLarge.height(), rcSmall.height() * dScaleY, dScaleY);
        EXPECT_NEAR(rcLarge.x(), rcSmall.x() * dScaleX, dScaleX);
        EXPECT_NEAR(rcLarge.y(), rcSmall.y() * dScaleY, dScaleY);
    }
}

TEST(DialogUnitsTest, PlacesAWidgetAtItsTemplateRectangle)
{
    QWidget page;
    auto* pButton = new QWidget(&page);
    CDialogUnits units(6, 13);
    units.Place(pButton, 214, 7, 50, 14);
    EXPECT_EQ(pButton->geometry(), units.ToPixels(214, 7, 50, 14));
    units.Place(nullptr, 0, 0, 10, 10);
}
