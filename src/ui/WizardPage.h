// One page of the wizard sheet: a widget built from a dialog template (its
// size and its controls' places in dialog units of the page's font), known
// by the template's number, with the steps the sheet calls as the user
// moves through the wizard. Pages never call one another; they share only
// the application object. User-interface thread only.
#pragma once

#include "ui/DialogUnits.h"

#include <QSize>
#include <QWidget>

class CJxPropertySheet;
class QPushButton;

// The pages' dialog templates, by which the page flow names them.
inline constexpr int TemplateStartPage = 106;
inline constexpr int TemplateProcessPage = 107;
inline constexpr int TemplateMigratePage = 108;
// What OnWizardBack and OnWizardNext return to go on in page order.
inline constexpr int NextPageInOrder = 0;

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

protected:
    // Once, before the page is first shown.
    virtual void OnInitDialog() {}

    // Converts the page's template coordinates for its own font.
    CDialogUnits Units() const { return CDialogUnits(font()); }
    // Names a control by its identifier and places it at a template rectangle.
    void PlaceControl(QWidget* pControl, int nId, int nX, int nY, int nWidth, int nHeight) const;

private:
    int m_nTemplateId;
    int m_nWidthUnits;
    int m_nHeightUnits;
    bool m_bCreated = false;
};
