/*
 * Connects the migration runner to its page. The runner calls back through the view methods, which
 * set the page's controls or pass the request to the application's dialogs and message pump;
 * clicks travel the other way, from OnBrowse into the runner and from OnAbort to RequestAbort.
 * LockForRun brackets a run by disabling the ways out of the page, but leaves Abort alone.
 */
#include "ui/MigrateTemplatePage.h"

#include "migration/MigrationRunner.h"
#include "ui/JxPropertySheet.h"
#include "ui/TextConversion.h"
#include "ui/WizardApp.h"
#include "ui/WizardDialogs.h"

CMigrateTemplatePage::CMigrateTemplatePage(CWizardApp& app, QWidget* pParent)
    : CWizardPage(TemplateMigratePage, QSize(MigratePageWidthUnits, MigratePageHeightUnits), pParent),
      m_pApp(&app),
      m_label(this),
      m_list(this),
      m_progress(this),
      m_btnBrowse(QString::fromLatin1(BrowseButtonText), this),
      m_btnAbort(QString::fromLatin1(MigrateAbortButtonText), this)
{
    PlaceControl(&m_label, IdMigrateLabel, 2, 4, 276, 16, StretchWidth);
    PlaceControl(&m_list, IdChosenFileList, 1, 21, 148, 105, StretchWidth | StretchHeight);
    PlaceControl(&m_progress, IdMigrateProgress, 153, 38, 126, 7, StretchMoveX);
    PlaceControl(&m_btnBrowse, IdBrowseButton, 153, 62, 50, 13, StretchMoveX);
    PlaceControl(&m_btnAbort, IdMigrateAbortButton, 210, 62, 50, 13, StretchMoveX);

    // Keeps the items in the order SetListNames receives them.
    m_list.setSortingEnabled(false);
    m_list.setAccessibleName(QString::fromLatin1(ChosenFilesAccessibleName));
    m_progress.setAccessibleName(QString::fromLatin1(ProgressAccessibleName));

    MigrationSetup setup;
    setup.strModuleFolder = app.GetModuleFolder();
    setup.services = app.GetServices();
    // The working directory is passed as a function, so each call reads the application's value at
    // that moment, not one fixed at construction.
    m_pRunner = std::make_unique<CMigrationRunner>(
        *this, [pApp = m_pApp] { return pApp->GetWorkingDirectory(); }, setup);

    connect(&m_btnBrowse, &QPushButton::clicked, this, &CMigrateTemplatePage::OnBrowse);
    connect(&m_btnAbort, &QPushButton::clicked, this, &CMigrateTemplatePage::OnAbort);
}

// Defined where CMigrationRunner is complete, which unique_ptr needs to delete it. m_pRunner is
// the last member and is destroyed first, while the controls behind the view still exist.
CMigrateTemplatePage::~CMigrateTemplatePage() = default;

QPushButton* CMigrateTemplatePage::GetDefaultButton() const
{
    // In a const method the member is const too; the cast lets the sheet click it and make it the
    // default.
    return const_cast<QPushButton*>(&m_btnBrowse);
}

bool CMigrateTemplatePage::OnSetActive()
{
    m_label.SetFontBold(true);
    m_pRunner->OnSetActive(m_pApp->m_nOption);
    // repaint() draws at once, without waiting for the event loop.
    m_label.repaint();
    return CWizardPage::OnSetActive();
}

void CMigrateTemplatePage::OnBrowse()
{
    m_pRunner->OnBrowse(m_pApp->m_nOption);
}

void CMigrateTemplatePage::OnAbort()
{
    RequestAbort();
}

void CMigrateTemplatePage::SetListNames(const std::vector<std::string>& arrNames)
{
    m_list.clear();
    for (const std::string& strName : arrNames)
        m_list.addItem(ToQString(strName));
}

void CMigrateTemplatePage::LockForRun(bool bRunning)
{
    // Without a sheet only Browse is locked. Next stays disabled either way, since this page
    // passes 0 or 1 | 4 = 5.
    if (CJxPropertySheet* pSheet = GetSheet()) {
        pSheet->SetWizardButtons(bRunning ? 0 : WizardButtonBack | WizardButtonFinish);
        pSheet->EnableCancel(!bRunning);
    }
    m_btnBrowse.setEnabled(!bRunning);
}

bool CMigrateTemplatePage::ChooseFiles(const std::string& strFilter, std::vector<std::string>* pParts)
{
    return m_pApp->GetDialogs().ChooseFiles(strFilter, pParts);
}

bool CMigrateTemplatePage::ChooseFolder(const std::string& strTitle, std::string* pstrFolder)
{
    return m_pApp->GetDialogs().BrowseForFolder(strTitle, pstrFolder);
}

void CMigrateTemplatePage::SetLabel(const std::string& strText)
{
    m_label.setText(ToQString(strText));
}

void CMigrateTemplatePage::ShowProgress(const CProgressBar& bar)
{
    m_progress.Show(bar);
}

void CMigrateTemplatePage::PumpMessages()
{
    m_pApp->PumpMessages();
}

void CMigrateTemplatePage::ShowFrameworkBox(const std::string& strText)
{
    m_pApp->GetDialogs().ShowFrameworkBox(strText);
}

bool CMigrateTemplatePage::AskYesNo(Question question, const std::string& strText)
{
    return m_pApp->GetDialogs().AskYesNo(question, strText);
}

void CMigrateTemplatePage::ShowSystemBox(const std::string& strText)
{
    m_pApp->GetDialogs().ShowSystemBox(strText);
}
