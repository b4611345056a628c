// One page of the wizard sheet: a widget built from a dialog template (its
// size and its controls' places in dialog units of the page's font), known
// by the template's number, with the steps the sheet calls as the user
// moves through the wizard. Pages never call one another; they share only
// the application object. When the sheet grows or shrinks the page, the
// controls placed to take the room (its lists, its tree) grow or shrink
// with it and those beside them move along. User-interface thread only.
#pragma once

#include "ui/DialogUnits.h"

#include <QRect>
#include <QSize>
#include <QWidget>

#include <vector>

class CJxPropertySheet;
class QPushButton;

// The pages' dialog templates, by which the page flow names them.
inline constexpr int TemplateStartPage = 106;
inline constexpr int TemplateProcessPage = 107;
inline constexpr int TemplateMigratePage = 108;
// What OnWizardBack and OnWizardNext return to go on in page order.
inline constexpr int NextPageInOrder = 0;

// What a control does when its page is larger or smaller than the size the
// sheet first gave it: flags, none keeps its template place.
enum PageStretch : unsigned {
    StretchNone = 0,
    StretchWidth = 1,  // takes the difference in width
    StretchHeight = 2, // takes the difference in height
    StretchMoveX = 4,  // moves right (or left) by the difference in width
};

class CWizardPage : public QWidget {
    Q_OBJECT

public:
    // nTemplateId names the page (its object name too); sizeUnits is the
    // template's size in dialog units.
    CWizardPage(int nTemplateId, QSize sizeUnits, QWidget* pParent = nullptr);

    int GetTemplateId() const { return m_nTemplateId; }
    QSize GetTemplateSize() const { return QSize(m_nWidthUnits, m_nHeightUnits); }

    // Runs OnInitDialog the first time the page is about to be shown.
    void CreatePage();
    bool IsCreated() const { return m_bCreated; }

    // The page becomes the active one. True lets it be shown; false keeps
    // the sheet where it was.
    virtual bool OnSetActive() { return true; }
    // Where Back and Next lead: a template number, or NextPageInOrder.
    virtual int OnWizardBack() { return NextPageInOrder; }
    virtual int OnWizardNext() { return NextPageInOrder; }
    // The button Enter presses while the page is active; nullptr: the
    // sheet's Next.
    virtual QPushButton* GetDefaultButton() const { return nullptr; }

    // The sheet the page is on, or nullptr.
    CJxPropertySheet* GetSheet() const;

    // The size the sheet laid the page out at, from which growing and
    // shrinking are measured; the controls are placed for the current size.
    void SetNaturalSize(const QSize& size);
    // Places the controls for the page's current size. A resize does this
    // by itself, but a hidden page hears of its resize only when shown.
    void PlaceControls();

protected:
    // Once, before the page is first shown.
    virtual void OnInitDialog() {}

    // Converts the page's template coordinates for its own font.
    CDialogUnits Units() const { return CDialogUnits(font()); }
    // Names a control by its identifier and places it at a template
    // rectangle; nStretch (PageStretch flags) says how it follows the
    // page's size.
    void PlaceControl(QWidget* pControl, int nId, int nX, int nY, int nWidth, int nHeight,
                      unsigned nStretch = StretchNone);

    void resizeEvent(QResizeEvent* pEvent) override;

private:
    struct ControlPlace {
        QWidget* pControl;
        QRect rcUnits;
        unsigned nStretch;
    };

    std::vector<ControlPlace> m_arrPlaces;
    QSize m_sizeNatural;
    int m_nTemplateId;
    int m_nWidthUnits;
    int m_nHeightUnits;
    bool m_bCreated = false;
};
