// A picture banner: shows a compiled-in JPEG picture stretched over the whole
// control and draws a title and an optional subtitle on top of it. The
// wizard's header across the top of every page is one: the picture is the
// header picture, the title the active page's. Without a picture the control
// paints nothing at all, not even its texts, so its parent's background
// shows through.
//
// Created with automatic loading, the control shows the picture whose number
// is its own identifier (its object name, e.g. "138") as soon as it is first
// shown; with identifier 0 it waits for SetPicture.
//
// All operations: user-interface thread only.
#pragma once

#include <QFont>
#include <QImage>
#include <QString>
#include <QWidget>

class CPictureCtrl : public QWidget {
    Q_OBJECT
public:
    // Where the texts are drawn: the top-left corner of each line's text
    // cell, relative to the control's top-left corner.
    static constexpr QPoint TitlePosition{22, 6};
    static constexpr QPoint SubtitlePosition{44, 4};
    static constexpr QPoint SubtitleSecondLinePosition{44, 8};
    // Height in pixels of the fonts' character cells.
    static constexpr int TitleCellHeight = 18;
    static constexpr int SubtitleCellHeight = 8;

    explicit CPictureCtrl(bool bAutoLoad, QWidget* pParent = nullptr);

    // Schedules a repaint and loads picture nId (LoadFromResource with the
    // picture kind). The number is not kept as the control's identifier.
    void SetPicture(unsigned nId);
    // Loads resource nId of the kind: false, and the current picture kept,
    // when there is no such resource; true when there is one, even if it
    // cannot be decoded, which then leaves the control without a picture.
    bool LoadFromResource(unsigned nId, const char* pszKind);

    // Stores both texts without white space at their ends; shown at the next
    // repaint, which this does not ask for. A line break in the subtitle
    // splits it into two lines.
    void SetTexts(const QString& strTitle, const QString& strSubtitle);
    const QString& GetTitle() const { return m_strTitle; }
    const QString& GetSubtitle() const { return m_strSubtitle; }

    bool HasPicture() const { return !m_picture.isNull(); }
    // The picture's own size in pixels; (0, 0) without a picture.
    QSize GetPictureSize() const;
    // Draws the picture stretched over rcTarget; an empty rectangle means
    // its own size at (0, 0). Nothing without a picture.
    void Render(QPainter& painter, const QRect& rcTarget) const;

    const QFont& GetTitleFont() const { return m_fontTitle; }
    const QFont& GetSubtitleFont() const { return m_fontSubtitle; }

protected:
    bool event(QEvent* pEvent) override;
    void paintEvent(QPaintEvent* pEvent) override;

private:
    void AutoLoad();

    QString m_strTitle;
    QString m_strSubtitle;
    QFont m_fontSubtitle;
    QFont m_fontTitle;
    QImage m_picture;
    bool m_bAutoLoad;
    // The picture's number, taken from the control's identifier when still 0.
    unsigned m_nResourceId = 0;
};
