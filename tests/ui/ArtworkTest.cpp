/*
 * Checks the wizard's artwork by loading it through its resource paths and sampling or counting
 * pixels. Load brings each picture to a common pixel format, and Slot cuts the tree strip into
 * equal cells for the counts and comparisons. Colours are judged by margins and minimum counts
 * rather than exact values.
 */
#include "ui/Artwork.h"

#include "ControlsTestSupport.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

QImage Load(const char* pszKind, unsigned nId)
{
    // A path that names no resource gives a null image, and converting that keeps it null, so
    // callers can test isNull.
    return QImage(CArtwork::ResourcePath(pszKind, nId)).convertToFormat(QImage::Format_ARGB32);
}

QRect Slot(int nIndex)
{
    return QRect(QPoint(nIndex * CArtwork::TreeImageSize.width(), 0), CArtwork::TreeImageSize);
}

bool IsOpaque(QColor c)
{
    // Partly transparent pixels count too: alpha 1 passes, and only alpha 0 is empty.
    return c.alpha() > 0;
}

} // namespace

TEST(ArtworkTest, HeaderPictureFadesFromWhiteToBlueWithARedChevronAtItsRightEnd)
{
    const QImage header = Load(CArtwork::PictureKind, CArtwork::HeaderPictureId);
    ASSERT_FALSE(header.isNull());
    EXPECT_EQ(header.size(), CArtwork::HeaderPictureSize);

    EXPECT_TRUE(IsNear(header.pixelColor(1, 15), Qt::white, 12));
    // Five columns short of the chevron's area, which starts at 400, so its red does not spoil the
    // sample.
    const QColor right = header.pixelColor(395, 15);
    EXPECT_GT(right.blue(), right.red() + 80);
    EXPECT_GT(right.blue(), right.green() + 40);
    // Blue grows steadily from left to right.
    EXPECT_LT(header.pixelColor(100, 15).red(), header.pixelColor(10, 15).red());
    // White has full red and the blue end has less, so falling red measures the fade.
    EXPECT_LT(header.pixelColor(300, 15).red(), header.pixelColor(100, 15).red());

    const QRect rcEmblem(400, 0, 41, 30);
    EXPECT_GT(CountPixels(header, rcEmblem, IsRed), 20);
    EXPECT_EQ(CountPixels(header, QRect(0, 0, 400, 30), IsRed), 0);
    // No text: nothing dark anywhere.
    EXPECT_EQ(CountPixels(header, header.rect(), IsDark), 0);
}

TEST(ArtworkTest, TreeStripHoldsTheImagesDiscoveryUses)
{
    const QImage strip = Load(CArtwork::BitmapKind, CArtwork::TreeImagesId);
    ASSERT_FALSE(strip.isNull());
    EXPECT_EQ(strip.width(), CArtwork::TreeImageSize.width() * CArtwork::TreeImageCount);
    EXPECT_EQ(strip.height(), CArtwork::TreeImageSize.height());

    // Root 0, mailbox 8/9, folder 13/14 are drawn; the others are empty.
    for (int nIndex = 0; nIndex < CArtwork::TreeImageCount; ++nIndex) {
        const bool bUsed = nIndex == 0 || nIndex == 8 || nIndex == 9 || nIndex == 13 || nIndex == 14;
        const int nOpaque = CountPixels(strip, Slot(nIndex), IsOpaque);
        if (bUsed) {
            EXPECT_GT(nOpaque, 40) << nIndex;
        } else {
            EXPECT_EQ(nOpaque, 0) << nIndex;
        }
    }
    // A selected item looks different from an unselected one.
    EXPECT_NE(strip.copy(Slot(8)), strip.copy(Slot(9)));
    EXPECT_NE(strip.copy(Slot(13)), strip.copy(Slot(14)));
}

TEST(ArtworkTest, AnUnknownNumberNamesNoResource)
{
    EXPECT_TRUE(Load(CArtwork::PictureKind, 137).isNull());
    // The number alone is not enough: the header picture's id exists under PictureKind, not under
    // BitmapKind.
    EXPECT_TRUE(Load(CArtwork::BitmapKind, CArtwork::HeaderPictureId).isNull());
    EXPECT_EQ(CArtwork::ResourcePath(CArtwork::PictureKind, 138), QStringLiteral(":/JPG/138"));
}
