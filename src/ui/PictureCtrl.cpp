#include "ui/PictureCtrl.h"

#include "ui/Artwork.h"

#include <QEvent>
#include <QFile>
#include <QFontMetrics>
#include <QPainter>

namespace {

constexpr const char* BannerFontFamily = "MS Sans Serif";

// A font whose character cell (ascent + descent) is at most nCellHeight
// pixels high, as close to it as the installed fonts allow: the banner's
// texts are laid out for cells of these heights.
QFont MakeCellFont(int nCellHeight, QFont::Weight weight)
{
    QFont font(QString::fromLatin1(BannerFontFamily));
    font.setStyleHint(QFont::SansSerif);
    font.setWeight(weight);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
    for (int nPixels = nCellHeight; nPixels > 1; --nPixels) {
        font.setPixelSize(nPixels);
        if (QFontMetrics(font).height() <= nCellHeight)
            break;
    }
    return font;
}

void DrawLine(QPainter& painter, const QFont& font, const QPoint& ptCellTopLeft, const QString& strText)
{
    painter.setFont(font);
    painter.drawText(ptCellTopLeft + QPoint(0, QFontMetrics(font).ascent()), strText);
}

} // namespace

CPictureCtrl::CPictureCtrl(bool bAutoLoad, QWidget* pParent)
    : QWidget(pParent),
      m_fontSubtitle(MakeCellFont(SubtitleCellHeight, QFont::Normal)),
      m_fontTitle(MakeCellFont(TitleCellHeight, QFont::Bold)),
      m_bAutoLoad(bAutoLoad)
{
}

void CPictureCtrl::SetPicture(unsigned nId)
{
    update();
    LoadFromResource(nId, CArtwork::PictureKind);
}

bool CPictureCtrl::LoadFromResource(unsigned nId, const char* pszKind)
{
    QFile resource(CArtwork::ResourcePath(pszKind, nId));
    if (!resource.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = resource.readAll();
    m_picture = QImage::fromData(bytes);
    return true;
}

void CPictureCtrl::SetTexts(const QString& strTitle, const QString& strSubtitle)
{
    m_strTitle = strTitle.trimmed();
    m_strSubtitle = strSubtitle.trimmed();
    // The title is drawn, not shown as widget text: name it for screen readers.
    setAccessibleName(m_strTitle);
}

QSize CPictureCtrl::GetPictureSize() const
{
    return HasPicture() ? m_picture.size() : QSize(0, 0);
}

void CPictureCtrl::Render(QPainter& painter, const QRect& rcTarget) const
{
    if (!HasPicture())
        return;
    const QRect rc = rcTarget.isEmpty() ? QRect(QPoint(0, 0), GetPictureSize()) : rcTarget;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rc, m_picture);
    painter.restore();
}

bool CPictureCtrl::event(QEvent* pEvent)
{
    // Polish comes once, before the control is first shown, when its
    // identifier (object name) has been given.
    if (pEvent->type() == QEvent::Polish)
        AutoLoad();
    return QWidget::event(pEvent);
}

void CPictureCtrl::AutoLoad()
{
    if (m_nResourceId == 0)
        m_nResourceId = objectName().toUInt();
    if (m_bAutoLoad && m_nResourceId > 0 && !HasPicture())
        SetPicture(m_nResourceId);
}

void CPictureCtrl::paintEvent(QPaintEvent*)
{
    if (!HasPicture())
        return;
    QPainter painter(this);
    Render(painter, rect());
    painter.setBackgroundMode(Qt::TransparentMode);
    painter.setPen(Qt::black);
    DrawLine(painter, m_fontTitle, TitlePosition, m_strTitle);
    const qsizetype nBreak = m_strSubtitle.indexOf(QLatin1Char('\n'));
    if (nBreak < 0) {
        DrawLine(painter, m_fontSubtitle, SubtitlePosition, m_strSubtitle);
    } else {
        DrawLine(painter, m_fontSubtitle, SubtitlePosition, m_strSubtitle.left(nBreak));
        DrawLine(painter, m_fontSubtitle, SubtitleSecondLinePosition, m_strSubtitle.mid(nBreak + 1));
    }
}
