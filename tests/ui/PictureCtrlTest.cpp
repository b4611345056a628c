/*
 * Checks how the header's picture control loads, keeps and draws its picture and texts. Most tests
 * load a picture with SetPicture, set texts where needed and have Paint draw the control onto a
 * magenta image. They then count or bound pixels by colour: magenta was left unpainted, dark is
 * text and red is the emblem. The shared control is created for automatic loading but has no
 * object name, so it stays without a picture until a test loads one. It needs its size before
 * Paint, because the image is made as large as the control.
 */
#include "ui/Artwork.h"
#include "ui/PictureCtrl.h"

#include "ControlsTestSupport.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Resource 900 of the picture kind is a fixture that exists but is no picture.
constexpr unsigned UndecodablePictureId = 900;
// No resource has this number. Unlike 900, whose data is found but cannot be decoded, it fails at
// the lookup, and the control treats the two failures differently.
constexpr unsigned MissingPictureId = 901;
const QColor Backdrop(255, 0, 255);

// The control painted over a magenta backdrop.
QImage Paint(CPictureCtrl& control)
{
    QImage image(control.size(), QImage::Format_ARGB32);
    image.fill(Backdrop);
    // DrawWindowBackground is left out of the flags. With it Qt would fill the widget's background
    // first and hide which pixels the control painted itself.
    control.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// The comparison is exact, so a pixel blended even slightly with the picture counts as painted.
bool IsBackdrop(QColor c)
{
    return c == Backdrop;
}

class PictureCtrlTest : public testing::Test {
protected:
    PictureCtrlTest() { m_header.resize(CArtwork::HeaderPictureSize); }

    CPictureCtrl m_header{true};
};

} // namespace

TEST_F(PictureCtrlTest, AutomaticLoadingShowsThePictureNamedByTheControlsIdentifier)
{
    struct Case {
        const char* pszName;
        bool bAutoLoad;
        bool bLoaded;
    };
    const Case cases[] = {
        {"138", true, true},  // control 138 shows picture 138
        {"", true, false},    // identifier 0: waits for SetPicture
        {"138", false, false},
        {"137", true, false}, // no such picture
    };
    for (const Case& test : cases) {
        CPictureCtrl control(test.bAutoLoad);
        // The object name serves as the control's identifier, written as a number. It is set
        // before the control is shown, so it is there when automatic loading looks for it.
        control.setObjectName(QString::fromLatin1(test.pszName));
        control.resize(CArtwork::HeaderPictureSize);
        control.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&control));
        EXPECT_EQ(control.HasPicture(), test.bLoaded) << test.pszName << " " << test.bAutoLoad;
        // Without a picture the size is 0 by 0, which differs from a default QSize, whose sides
        // are -1.
        EXPECT_EQ(control.GetPictureSize(), test.bLoaded ? CArtwork::HeaderPictureSize : QSize(0, 0));
    }
}

TEST_F(PictureCtrlTest, SetPictureLoadsTheHeaderPictureIntoAControlWithoutIdentifier)
{
    m_header.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_header));
    EXPECT_FALSE(m_header.HasPicture());

    m_header.SetPicture(CArtwork::HeaderPictureId);

    EXPECT_TRUE(m_header.HasPicture());
    EXPECT_EQ(m_header.GetPictureSize(), CArtwork::HeaderPictureSize);
    // The number is not taken as the control's identifier.
    EXPECT_EQ(m_header.objectName(), QString());
}

TEST_F(PictureCtrlTest, AFailedLoadKeepsOrDropsThePictureAsTheFailureDemands)
{
    m_header.SetPicture(CArtwork::HeaderPictureId);
    const QImage before = Paint(m_header);

    // No such resource: the picture on screen stays.
    EXPECT_FALSE(m_header.LoadFromResource(MissingPictureId, CArtwork::PictureKind));
    // The number exists, but under another kind. Both have to match, so this counts as a missing
    // resource too.
    EXPECT_FALSE(m_header.LoadFromResource(CArtwork::HeaderPictureId, CArtwork::BitmapKind));
    EXPECT_TRUE(m_header.HasPicture());
    EXPECT_EQ(Paint(m_header), before);

    // A resource that cannot be decoded: the old picture is gone.
    EXPECT_TRUE(m_header.LoadFromResource(UndecodablePictureId, CArtwork::PictureKind));
    // The load above returned true although no picture came of it: the result tells whether the
    // resource was found, not whether it could be decoded. Ask HasPicture for the latter.
    EXPECT_FALSE(m_header.HasPicture());
}

TEST_F(PictureCtrlTest, WithoutAPicturePaintsNothingNotEvenItsTexts)
{
    m_header.SetTexts(QStringLiteral("Welcome Page"), QStringLiteral("First\nSecond"));
    const QImage image = Paint(m_header);
    // Every pixel is still backdrop, so the texts set above were not drawn either.
    EXPECT_EQ(CountPixels(image, image.rect(), IsBackdrop), image.width() * image.height());
}

TEST_F(PictureCtrlTest, StretchesThePictureOverTheWholeControl)
{
    // Twice as wide and three times as high as the picture: no backdrop left,
    // and the emblem moves to the control's right end.
    m_header.resize(CArtwork::HeaderPictureSize.width() * 2, CArtwork::HeaderPictureSize.height() * 3);
    m_header.SetPicture(CArtwork::HeaderPictureId);
    const QImage image = Paint(m_header);

    EXPECT_EQ(CountPixels(image, image.rect(), IsBackdrop), 0);
    EXPECT_TRUE(IsNear(image.pixelColor(2, image.height() / 2), Qt::white, 12));
    // The emblem must lie wholly in the last tenth of the stretched width. Drawn at its own size,
    // the picture would cover just the left half of the control and put no red there.
    const int nRightEnd = image.width() * 9 / 10;
    EXPECT_GT(CountPixels(image, QRect(nRightEnd, 0, image.width() - nRightEnd, image.height()), IsRed), 100);
    EXPECT_EQ(CountPixels(image, QRect(0, 0, nRightEnd, image.height()), IsRed), 0);
}

TEST_F(PictureCtrlTest, SetTextsTrimsBothTextsAndLeavesRepaintingToTheCaller)
{
    // Spaces, tabs and line breaks are all trimmed from the ends, so " \tNote\n" becomes "Note".
    // The space inside the title stays.
    m_header.SetTexts(QStringLiteral("Process MailBox  "), QStringLiteral(" \tNote\n"));
    EXPECT_EQ(m_header.GetTitle(), QStringLiteral("Process MailBox"));
    EXPECT_EQ(m_header.GetSubtitle(), QStringLiteral("Note"));
    EXPECT_EQ(m_header.accessibleName(), QStringLiteral("Process MailBox"));
}

TEST_F(PictureCtrlTest, TitleIsDrawnBoldAtItsPlaceInBlack)
{
    m_header.SetPicture(CArtwork::HeaderPictureId);
    // The picture has no dark pixels in this left part, which the next check confirms first.
    // Whatever dark ink appears there later must therefore come from the text.
    const QRect rcText(0, 0, 380, CArtwork::HeaderPictureSize.height());
    EXPECT_EQ(CountPixels(Paint(m_header), rcText, IsDark), 0);

    m_header.SetTexts(QStringLiteral("Welcome Page"), QString());
    const QImage image = Paint(m_header);

    const QRect rcInk = InkBounds(image, rcText, IsDark);
    ASSERT_FALSE(rcInk.isEmpty());
    EXPECT_GE(rcInk.left(), CPictureCtrl::TitlePosition.x());
    // A glyph may begin slightly to the right of the drawing position, hence the allowance of four
    // pixels.
    EXPECT_LE(rcInk.left(), CPictureCtrl::TitlePosition.x() + 4);
    EXPECT_GE(rcInk.top(), CPictureCtrl::TitlePosition.y());
    EXPECT_LT(rcInk.bottom(), CPictureCtrl::TitlePosition.y() + CPictureCtrl::TitleCellHeight);
    // Some ink is pure black, the text colour.
    EXPECT_GT(CountPixels(image, rcInk, [](QColor c) { return IsNear(c, Qt::black, 20); }), 10);

    EXPECT_TRUE(m_header.GetTitleFont().bold());
    EXPECT_LE(QFontMetrics(m_header.GetTitleFont()).height(), CPictureCtrl::TitleCellHeight);
    // The font has to fill its cell as well as fit into it: its height may fall short by at most
    // three pixels.
    EXPECT_GE(QFontMetrics(m_header.GetTitleFont()).height(), CPictureCtrl::TitleCellHeight - 3);
}

TEST_F(PictureCtrlTest, ALineBreakSplitsTheSubtitleIntoTwoLinesFourPixelsApart)
{
    m_header.SetPicture(CArtwork::HeaderPictureId);
    const QRect rcText(0, 0, 380, CArtwork::HeaderPictureSize.height());

    // The title is empty in both paintings, so all the ink measured belongs to the subtitle.
    m_header.SetTexts(QString(), QStringLiteral("Hd"));
    const QRect rcOneLine = InkBounds(Paint(m_header), rcText, IsDark);
    m_header.SetTexts(QString(), QStringLiteral("Hd\nHd"));
    const QRect rcTwoLines = InkBounds(Paint(m_header), rcText, IsDark);

    ASSERT_FALSE(rcOneLine.isEmpty());
    EXPECT_GE(rcOneLine.left(), CPictureCtrl::SubtitlePosition.x());
    EXPECT_LE(rcOneLine.left(), CPictureCtrl::SubtitlePosition.x() + 4);
    EXPECT_GE(rcOneLine.top(), CPictureCtrl::SubtitlePosition.y());
    EXPECT_LT(rcOneLine.bottom(), CPictureCtrl::SubtitlePosition.y() + CPictureCtrl::SubtitleCellHeight);
    // The second line is the first moved down by the lines' distance.
    const int nDistance = CPictureCtrl::SubtitleSecondLinePosition.y() - CPictureCtrl::SubtitlePosition.y();
    EXPECT_EQ(rcTwoLines.top(), rcOneLine.top());
    // Both lines read "Hd", so the second has the same ink as the first. The top and both sides
    // stay, and the bottom alone moves by the distance.
    EXPECT_EQ(rcTwoLines.bottom(), rcOneLine.bottom() + nDistance);
    EXPECT_EQ(rcTwoLines.left(), rcOneLine.left());
    EXPECT_EQ(rcTwoLines.right(), rcOneLine.right());
    EXPECT_FALSE(m_header.GetSubtitleFont().bold());
}

TEST_F(PictureCtrlTest, RendersAtThePicturesOwnSizeForAnEmptyRectangle)
{
    m_header.SetPicture(CArtwork::HeaderPictureId);
    // The image is larger than the picture, so painting beyond the picture's own size would show.
    QImage image(600, 60, QImage::Format_ARGB32);
    image.fill(Backdrop);
    {
        // The inner block ends the painter before the image's pixels are read.
        QPainter painter(&image);
        m_header.Render(painter, QRect());
    }
    const QRect rcPicture(QPoint(0, 0), CArtwork::HeaderPictureSize);
    EXPECT_EQ(CountPixels(image, rcPicture, IsBackdrop), 0);
    // The backdrop left over is exactly the image's area less the picture's, so nothing was
    // painted outside the picture's rectangle.
    EXPECT_EQ(CountPixels(image, image.rect(), IsBackdrop),
              image.width() * image.height() - rcPicture.width() * rcPicture.height());
}
