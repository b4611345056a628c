/*
 * Connects the processing page's controls to the maintenance code: the page passes itself to the
 * steps and the runs work through its overrides, so progress, prompts and questions come back here
 * as calls. Showing the page settles interrupted restores, then has the discovery fill the tree
 * and return the table of item paths. A click on the process button uses that table and the
 * working directory stored with it, so a fill has to come before a run. When the run has ended,
 * its report sets the bar and goes into the log and manifests.
 */
#include "ui/ProcessPage.h"

#include "maintenance/MailboxDiscovery.h"
#include "maintenance/MaintenanceRuns.h"
#include "maintenance/ProcessSteps.h"
#include "maintenance/RunLog.h"
#include "maintenance/RunResult.h"
#include "maintenance/RunScope.h"
#include "ui/Artwork.h"
#include "ui/JxPropertySheet.h"
#include "ui/TextConversion.h"
#include "ui/WizardApp.h"
#include "ui/WizardDialogs.h"

#include <algorithm>

// The controls are direct members and also children of this widget. Members are destroyed before
// the QWidget base, and each then removes itself from its parent, so Qt does not delete them a
// second time.
CProcessPage::CProcessPage(CWizardApp& app, QWidget* pParent)
    : CWizardPage(TemplateProcessPage, QSize(ProcessPageWidthUnits, ProcessPageHeightUnits), pParent),
      m_pApp(&app),
      m_lblPrompt(this),
      m_tree(this),
      m_progress(this),
      m_btnProcess(this),
      m_btnAbort(QString::fromLatin1(AbortButtonText), this),
      m_lblCompactNote(this),
      m_txtNotDone(this),
      m_pDiscovery(std::make_unique<CMailboxDiscovery>(app.GetEnv()))
{
    // Position and size are in the page's 280 by 130 units. The tree ends at 3 + 148 = 151 and the
    // right-hand column starts at 154, its bar reaching 154 + 126 = 280.
    PlaceControl(&m_lblPrompt, IdPromptLabel, 5, 3, 265, 8, StretchWidth);
    PlaceControl(&m_tree, IdMailboxTree, 3, 16, 148, 110, StretchWidth | StretchHeight);
    PlaceControl(&m_progress, IdProcessProgress, 154, 32, 126, 7, StretchMoveX);
    PlaceControl(&m_btnProcess, IdProcessButton, 161, 52, 97, 14, StretchMoveX);
    PlaceControl(&m_btnAbort, IdAbortButton, 185, 76, 48, 14, StretchMoveX);
    PlaceControl(&m_lblCompactNote, IdCompactNote, 158, 95, 118, 23, StretchMoveX);
    PlaceControl(&m_txtNotDone, IdNotDoneText, 154, 92, 124, 36, StretchMoveX | StretchHeight);

    m_tree.setAccessibleName(QString::fromLatin1(MailboxTreeAccessibleName));
    // The note tells sighted users what the red colour means; the words go
    // with each such item for everyone else.
    m_tree.SetColorDescription(TreeColorRed, NeedsCompactionText);
    m_progress.setAccessibleName(QString::fromLatin1(ProgressAccessibleName));

    m_lblCompactNote.setText(QString::fromLatin1(CompactNoteText));
    m_lblCompactNote.setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_lblCompactNote.setWordWrap(true);
    m_lblCompactNote.hide();
    m_txtNotDone.setReadOnly(true);
    m_txtNotDone.setAccessibleName(QString::fromLatin1(NotDoneAccessibleName));
    m_txtNotDone.hide();

    connect(&m_btnProcess, &QPushButton::clicked, this, &CProcessPage::OnProcess);
    connect(&m_btnAbort, &QPushButton::clicked, this, &CProcessPage::OnAbort);
}

// Defined here because the header only forward-declares CMailboxDiscovery, and unique_ptr needs
// the complete type to delete it.
CProcessPage::~CProcessPage() = default;

QPushButton* CProcessPage::GetDefaultButton() const
{
    // In a const method the button member is const too, while the caller needs a pointer it can
    // act on.
    return const_cast<QPushButton*>(&m_btnProcess);
}

std::unique_ptr<CMaintenanceRuns> CProcessPage::MakeRuns(CRunScope& scope)
{
    return std::make_unique<CMaintenanceRuns>(scope, m_pApp->GetUserFoldersDirectory(), m_pApp->GetServices());
}

void CProcessPage::SetOperationTexts(int nOption)
{
    CProcessSteps(*this, this).SetOperationTexts(nOption);
}

void CProcessPage::OnInitDialog()
{
    SetOperationTexts(m_pApp->m_nOption);
    m_tree.SetImageList(CArtwork::LoadTreeImages(), CArtwork::TreeImageSize);
}

bool CProcessPage::OnSetActive()
{
    m_lblPrompt.SetFontBold(true);
    SetProgressPos(0);
    FillMailboxTree();
    // The option may have changed on the welcome page since the texts were last set.
    SetOperationTexts(m_pApp->m_nOption);
    ClearAbort();
    if (CJxPropertySheet* pSheet = GetSheet())
        pSheet->SetWizardButtons(WizardButtonBack | WizardButtonFinish);
    return CWizardPage::OnSetActive();
}

void CProcessPage::FillMailboxTree()
{
    m_strWorkingDir = m_pApp->GetWorkingDirectory();
    // A mailbox an interrupted run left in its temporary copy is put back
    // before the tree is filled, so that it is shown. While another run holds
    // the installation nothing is settled here; the run then says so.
    {
        // The inner block ends this scope before the discovery reads the folder; the reports must
        // be read inside it, as they are references into the scope.
        CRunScope scope(m_strWorkingDir, m_pApp->GetServices());
        scope.SettleRestores();
        for (const RestoreReport& restore : scope.GetRestores()) {
            if (!restore.strProblem.empty())
                ShowFrameworkBox(restore.strProblem);
        }
    }
    MailboxTables tables = m_pDiscovery->FillMailboxTree(m_tree, m_strWorkingDir, m_pApp->m_nOption);
    // Item ids belong to the fill that made them, so the whole table is replaced along with the
    // tree, never merged.
    m_mapItemPath = std::move(tables.mapItemPath);
    m_strWorkingDir = std::move(tables.strWorkingDir);
}

void CProcessPage::OnProcess()
{
    // Declared before the runs object that is built on it, so it is destroyed after it; it also
    // has to last until Record below.
    CRunScope scope(m_strWorkingDir, m_pApp->GetServices());
    std::unique_ptr<CMaintenanceRuns> pRuns = MakeRuns(scope);
    // Each run starts from an empty bar, not from where the last one ended.
    SetProgressPos(0);
    CProcessSteps(*this, this).OnProcess(*pRuns, m_mapItemPath, m_pApp->m_nOption);
    // The bar ends full only for a run that did all it was asked; any other
    // shows how many of the checked mailboxes it did.
    const RunReport& report = pRuns->GetLastReport();
    const int nMailboxes = static_cast<int>(report.arrMailboxes.size());
    // A complete run with no mailboxes must still end full: the minimum of 1 gives 1 of 1, where 0
    // of 0 would show an empty bar. An incomplete run with 3 of 5 done shows 3 in a range of 0 to
    // 5.
    if (report.IsComplete())
        m_progress.ShowDone(std::max(nMailboxes, 1), std::max(nMailboxes, 1));
    else
        m_progress.ShowDone(report.CountOf(MailboxOutcome::Done), nMailboxes);
    // The wizard's runs go into the same log and backup manifests as the
    // command line's. A manifest that cannot be written leaves copies no
    // restore would find: that is told under the run's result.
    if (const std::optional<MaintenanceOperation> operation = OperationOfOption(m_pApp->m_nOption)) {
        // The prompt line is read only now, because the run leaves its result text there.
        const RunRecordResult record =
            scope.Record(OperationName(*operation), pRuns->GetLastReport(), ToBytes(m_lblPrompt.text()));
        if (!record.manifests.IsOk()) {
            // ShowNotDone replaces the whole text, so what the run left in the box is read first
            // and put in front, with a blank line between if there was any.
            const std::string strShown = ToBytes(m_txtNotDone.toPlainText());
            ShowNotDone(strShown + (strShown.empty() ? "" : "\n\n") + ManifestNotWrittenText(record.manifests));
        }
    }
}

void CProcessPage::PumpMessages()
{
    m_pApp->PumpMessages();
}

bool CProcessPage::IsItemChecked(TreeItemId item)
{
    return m_tree.GetCheck(item);
}

void CProcessPage::ShowProgress(const CProgressBar& bar)
{
    m_progress.Show(bar);
}

void CProcessPage::SetPrompt(const std::string& strText)
{
    m_lblPrompt.setText(ToQString(strText));
}

void CProcessPage::ShowNotDone(const std::string& strText)
{
    m_txtNotDone.setPlainText(ToQString(strText));
    m_txtNotDone.setVisible(!strText.empty());
    // The note's rectangle lies wholly inside the text box's, so the two must not show together.
    // Empty text hides the box but does not bring the note back.
    if (!strText.empty())
        m_lblCompactNote.hide();
}

bool CProcessPage::ChooseFolder(const std::string& strTitle, const std::string& strInitialFolder,
                                std::string* pstrFolder)
{
    return m_pApp->GetDialogs().ChooseFolder(strTitle, strInitialFolder, pstrFolder);
}

void CProcessPage::ShowFrameworkBox(const std::string& strText)
{
    m_pApp->GetDialogs().ShowFrameworkBox(strText);
}

bool CProcessPage::AskYesNo(Question question, const std::string& strText)
{
    return m_pApp->GetDialogs().AskYesNo(question, strText);
}

void CProcessPage::ShowSystemBox(const std::string& strText)
{
    m_pApp->GetDialogs().ShowSystemBox(strText);
}

void CProcessPage::SetProcessButtonText(const std::string& strText)
{
    m_btnProcess.setText(ToQString(strText));
}

void CProcessPage::EnableProcessButton(bool bEnable)
{
    m_btnProcess.setEnabled(bEnable);
}

void CProcessPage::ShowCompactNote(bool bShow)
{
    m_lblCompactNote.setVisible(bShow);
}

void CProcessPage::LockWizard()
{
    if (CJxPropertySheet* pSheet = GetSheet()) {
        // Zero clears both the Back and Finish flags; Cancel is not among them and needs its own
        // call.
        pSheet->SetWizardButtons(0);
        pSheet->EnableCancel(false);
    }
}

void CProcessPage::UnlockWizard()
{
    if (CJxPropertySheet* pSheet = GetSheet()) {
        // The same pair of buttons as OnSetActive sets, so the page is left as it was when shown.
        pSheet->SetWizardButtons(WizardButtonBack | WizardButtonFinish);
        pSheet->EnableCancel(true);
    }
}
