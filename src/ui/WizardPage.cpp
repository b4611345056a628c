#include "ui/WizardPage.h"

#include "ui/JxPropertySheet.h"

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
    m_bCreated = true;
    OnInitDialog();
}

CJxPropertySheet* CWizardPage::GetSheet() const
{
    return qobject_cast<CJxPropertySheet*>(parentWidget());
}

void CWizardPage::PlaceControl(QWidget* pControl, int nId, int nX, int nY, int nWidth, int nHeight) const
{
    pControl->setObjectName(QString::number(nId));
    Units().Place(pControl, nX, nY, nWidth, nHeight);
}
