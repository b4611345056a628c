#include "ui/StartPage.h"

#include "ui/HyperLink.h"
#include "ui/JxPropertySheet.h"
#include "ui/WizardApp.h"

#include <QListWidget>
#include <QSignalBlocker>

CStartPage::CStartPage(CWizardApp& app, QWidget* pParent)
    : CWizardPage(TemplateStartPage, QSize(StartPageWidthUnits, StartPageHeightUnits), pParent), m_pApp(&app)
{
    m_pOptionLabel = new CHyperLink(this);
    m_pOptionLabel->setText(QString::fromLatin1(OptionLabelText));
    PlaceControl(m_pOptionLabel, IdOptionLabel, 17, 2, 131, 11);

    m_pOptionList = new QListWidget(this);
    m_pOptionList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pOptionList->setSortingEnabled(false);
    PlaceControl(m_pOptionList, IdOptionList, 17, 15, 131, 96);
    connect(m_pOptionList, &QListWidget::currentRowChanged, this, [this] { OnSelChange(); });
}

void CStartPage::OnInitDialog()
{
    // Filling and selecting are the program's doing, not a choice of the
    // user's: the option stays as it is until the user picks a row.
    const QSignalBlocker blocker(m_pOptionList);
    for (const OptionRow& row : OptionRows) {
        auto* pItem = new QListWidgetItem(QString::fromLatin1(row.pszText), m_pOptionList);
        pItem->setData(Qt::UserRole, static_cast<int>(row.nOption));
    }
    m_pOptionList->setCurrentRow(0);
    m_pOptionLabel->SetFontBold(true);
}

void CStartPage::OnSelChange()
{
    if (const QListWidgetItem* pItem = m_pOptionList->currentItem())
        m_pApp->m_nOption = pItem->data(Qt::UserRole).toInt();
}

bool CStartPage::OnSetActive()
{
    if (CJxPropertySheet* pSheet = GetSheet())
        pSheet->SetWizardButtons(WizardButtonNext);
    return CWizardPage::OnSetActive();
}

int CStartPage::OnWizardNext()
{
    OnSelChange();
    if (m_pApp->m_nOption == OptionMigrateMailbox || m_pApp->m_nOption == OptionMigrateTemplate)
        return TemplateMigratePage;
    return CWizardPage::OnWizardNext();
}
