/*
 * Checks a label widget's bold switch, colours, font and handling of clicks and markup. The
 * fixture puts one label in a small page that stays hidden until a test shows it, and the repaint
 * test compares screen grabs taken before and after a switch. Ink counts dark pixels, which makes
 * the weight of the text measurable.
 */
#include "ui/HyperLink.h"

#include "ControlsTestSupport.h"

#include <QApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

const QString OptionPrompt = QStringLiteral("Please select an Option");

class HyperLinkTest : public testing::Test {
protected:
    HyperLinkTest()
    {
        auto* pLayout = new QVBoxLayout(&m_page);
        m_pLabel = new CHyperLink(&m_page);
        m_pLabel->setText(OptionPrompt);
        pLayout->addWidget(m_pLabel);
        m_page.resize(300, 60);
    }

    // What the screen shows of the page now, without letting Qt paint
    // anything that is still pending.
    QImage OnScreen() const
    {
        // windowHandle is null until the page has its native window, so a test must show the page
        // first.
        const QPixmap shot = m_page.screen()->grabWindow(m_page.windowHandle()->winId());
        return shot.toImage().copy(m_pLabel->geometry()).convertToFormat(QImage::Format_ARGB32);
    }

    QWidget m_page;
    // Owned by m_page as its child widget, so it is not deleted here.
    CHyperLink* m_pLabel;
};

int Ink(const QImage& image)
{
    return CountPixels(image, image.rect(), IsDark);
}

} // namespace

TEST_F(HyperLinkTest, BoldSwitchRepaintsAtOnce)
{
    m_page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_page));
    // Finishes pending painting, so that the first grab is a settled picture to compare with.
    QApplication::processEvents();
    const QImage normal = OnScreen();
    ASSERT_GT(Ink(normal), 0);
    ASSERT_FALSE(m_pLabel->IsFontBold());

    // No event is processed between the switch and the look at the screen.
    CHyperLink& result = m_pLabel->SetFontBold(true);
    EXPECT_EQ(&result, m_pLabel);
    EXPECT_TRUE(m_pLabel->IsFontBold());
    EXPECT_EQ(m_pLabel->font().weight(), QFont::Bold);
    const QImage bold = OnScreen();
    // Bold strokes must add more than a tenth: with 200 dark pixels before, 220 is not enough and
    // 221 passes.
    EXPECT_GT(Ink(bold), Ink(normal) * 11 / 10);

    m_pLabel->SetFontBold(false);
    EXPECT_EQ(m_pLabel->font().weight(), QFont::Normal);
    EXPECT_EQ(OnScreen(), normal);
}

TEST_F(HyperLinkTest, BoldIsSetNotToggled)
{
    for (int nActivation = 0; nActivation < 3; ++nActivation)
        m_pLabel->SetFontBold(true);
    EXPECT_TRUE(m_pLabel->IsFontBold());
    // The second call in the chain shows that a repeated false does not switch bold back on.
    m_pLabel->SetFontBold(false).SetFontBold(false);
    EXPECT_FALSE(m_pLabel->IsFontBold());
}

TEST_F(HyperLinkTest, DrawsWindowTextOnTheButtonFaceColour)
{
    const QPalette colors = QApplication::palette();
    // Make the two colours ones no style would pick, to see them used.
    QPalette marked = colors;
    marked.setColor(QPalette::Button, QColor(200, 230, 170));
    marked.setColor(QPalette::WindowText, QColor(120, 0, 0));
    QApplication::setPalette(marked);
    CHyperLink label;
    // The application's palette is shared by the whole process, so it goes back at once; the label
    // must already have taken its colours in the constructor.
    QApplication::setPalette(colors);
    label.setText(OptionPrompt);
    label.resize(250, 30);

    const QImage image = label.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(image.pixelColor(0, 0), QColor(200, 230, 170));
    EXPECT_EQ(image.pixelColor(image.width() - 1, image.height() - 1), QColor(200, 230, 170));
    // Blended pixels at the edges of the letters can fall outside the tolerance, so only a small
    // number of close matches is asked for.
    EXPECT_GT(CountPixels(image, image.rect(), [](QColor c) { return IsNear(c, QColor(120, 0, 0), 10); }), 10);
    // Colours read when the label was made stay, whatever the palette does later.
    EXPECT_EQ(label.palette().color(QPalette::Window), QColor(200, 230, 170));
}

TEST_F(HyperLinkTest, UsesTheApplicationsDefaultFontAtNormalWeight)
{
    QFont font = QApplication::font();
    font.setWeight(QFont::Normal);
    EXPECT_EQ(m_pLabel->font().family(), font.family());
    EXPECT_EQ(m_pLabel->font().pointSizeF(), font.pointSizeF());
    EXPECT_FALSE(m_pLabel->IsFontBold());
}

TEST_F(HyperLinkTest, AClickStartsNothingAndMarkupStaysText)
{
    // QLabel's default text format would detect this as rich text and make a link of it, so the
    // click has something to start if the label allowed it.
    const QString strMarkup = QStringLiteral("<a href=\"file:///bin/true\">") + OptionPrompt + QStringLiteral("</a>");
    m_pLabel->setText(strMarkup);
    QSignalSpy linkActivated(m_pLabel, &QLabel::linkActivated);
    m_page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_page));

    QTest::mouseClick(m_pLabel, Qt::LeftButton, Qt::NoModifier, QPoint(10, m_pLabel->height() / 2));

    EXPECT_TRUE(linkActivated.isEmpty());
    EXPECT_FALSE(m_pLabel->openExternalLinks());
    EXPECT_EQ(m_pLabel->textFormat(), Qt::PlainText);
    EXPECT_EQ(m_pLabel->text(), strMarkup);
}
