/*
 * Places a page's controls from dialog units and refits them whenever the page is resized.
 * PlaceControl records each control's rectangle and stretch flags, and SetNaturalSize gives the
 * pixel size that layout was meant for; PlaceControls then spreads the difference.
 */
#include "ui/WizardPage.h"

#include "ui/JxPropertySheet.h"

#include <algorithm>

CWizardPage::CWizardPage(int nTemplateId, QSize sizeUnits, QWidget* pParent)
    : QWidget(pParent), m_nTemplateId(nTemplateId), m_nWidthUnits(sizeUnits.width()), m_nHeightUnits(sizeUnits.height())
{
    setObjectName(QString::number(nTemplateId));
    resize(Units().ToPixels(sizeUnits));
}

void CWizardPage::CreatePage()
{
    if (m_bCreated)
        return;
    // Set before OnInitDialog, so that a call to CreatePage from within it cannot fill the page
    // twice.
    m_bCreated = true;
    OnInitDialog();
}

CJxPropertySheet* CWizardPage::GetSheet() const
{
    return qobject_cast<CJxPropertySheet*>(parentWidget());
}

void CWizardPage::PlaceControl(QWidget* pControl, int nId, int nX, int nY, int nWidth, int nHeight, unsigned nStretch)
{
    pControl->setObjectName(QString::number(nId));
    Units().Place(pControl, nX, nY, nWidth, nHeight);
    m_arrPlaces.push_back({pControl, QRect(nX, nY, nWidth, nHeight), nStretch});
}

void CWizardPage::SetNaturalSize(const QSize& size)
{
    m_sizeNatural = size;
    PlaceControls();
}

void CWizardPage::resizeEvent(QResizeEvent* pEvent)
{
    QWidget::resizeEvent(pEvent);
    PlaceControls();
}

void CWizardPage::PlaceControls()
{
    // Until a valid natural size is set, the controls stay where PlaceControl put them.
    if (!m_sizeNatural.isValid())
        return;
    const int nDx = width() - m_sizeNatural.width();
    const int nDy = height() - m_sizeNatural.height();
    const CDialogUnits units = Units();
    for (const ControlPlace& place : m_arrPlaces) {
        // Starts from the recorded units, not the current geometry, so repeated resizes do not add
        // up. With a natural width of 400 and a page of 450, a StretchWidth control of 100 becomes
        // 150; at 250 it would be -50 and is held at 1.
        QRect rc = units.ToPixels(place.rcUnits);
        if (place.nStretch & StretchMoveX)
            rc.translate(nDx, 0);
        if (place.nStretch & StretchWidth)
            rc.setWidth(std::max(1, rc.width() + nDx));
        if (place.nStretch & StretchHeight)
            rc.setHeight(std::max(1, rc.height() + nDy));
        place.pControl->setGeometry(rc);
    }
}
