#include "ui/StartPage.h"

#include "ui/HyperLink.h"
#include "ui/JxPropertySheet.h"
#include "ui/WizardApp.h"

#include <QListWidget>
#include <QMetaObject>
#include <QSignalBlocker>

CStartPage::CStartPage(CWizardApp& app, QWidget* pParent)
    : CWizardPage(TemplateStartPage, QSize(StartPageWidthUnits, StartPageHeightUnits), pParent), m_pApp(&app)
{
    m_pOptionLabel = new CHyperLink(this);
    m_pOptionLabel->setText(QString::fromLatin1(OptionLabelText));
    PlaceControl(m_pOptionLabel, IdOptionLabel, 17, 2, 131, 11, StretchWidth);

    m_pOptionList = new QListWidget(this);
    m_pOptionList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pOptionList->setSortingEnabled(false);
    // The label says what the list is for; the list carries the same words.
    m_pOptionList->setAccessibleName(QString::fromLatin1(OptionLabelText));
    m_pOptionLabel->setBuddy(m_pOptionList);
    PlaceControl(m_pOptionList, IdOptionList, 17, 15, 131, 96, StretchWidth | StretchHeight);
    // The selection is the choice, however it was made: the keyboard moves
    // the current row and the selection together, a click or a screen
    // reader may select a row without moving the current one.
    connect(m_pOptionList, &QListWidget::itemSelectionChanged, this, [this] { OnSelChange(); });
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
    const QList<QListWidgetItem*> arrSelected = m_pOptionList->selectedItems();
    if (arrSelected.isEmpty()) {
        // Cleared by Ctrl+Space, or by a screen reader on its way to select
        // another row: unless a row is chosen meanwhile, the choice stays
        // and the list shows it again.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_pOptionList->selectedItems().isEmpty())
                    ShowChosenRow();
            },
            Qt::QueuedConnection);
        return;
    }
    // A row selected beside the chosen one (as the selection model allows)
    // is the new choice, and then the only selected row.
    QListWidgetItem* pItem = arrSelected.front();
    for (QListWidgetItem* pSelected : arrSelected) {
        if (pSelected->data(Qt::UserRole).toInt() != m_pApp->m_nOption)
            pItem = pSelected;
    }
    m_pApp->m_nOption = pItem->data(Qt::UserRole).toInt();
    // The row the keyboard and the screen reader are on follows the choice.
    if (arrSelected.size() > 1 || m_pOptionList->currentItem() != pItem)
        m_pOptionList->setCurrentItem(pItem, QItemSelectionModel::ClearAndSelect);
}

void CStartPage::ShowChosenRow()
{
    for (int nRow = 0; nRow < m_pOptionList->count(); ++nRow) {
        if (m_pOptionList->item(nRow)->data(Qt::UserRole).toInt() == m_pApp->m_nOption) {
            m_pOptionList->setCurrentRow(nRow, QItemSelectionModel::ClearAndSelect);
            return;
        }
    }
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
