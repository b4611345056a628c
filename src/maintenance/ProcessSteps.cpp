/*
 * Turns a press of the operation button into one maintenance run and shows its outcome. OnProcess
 * disables the button, sets the texts through SetOperationTexts and then calls RunOperation, which
 * locks the wizard and hands the mailboxes to the runs. Local guard objects undo both on every way
 * out, the wizard first and the button after it. The view may be null, in which case the run and
 * the context's texts work the same.
 */
#include "maintenance/ProcessSteps.h"

#include "maintenance/AppContext.h"
#include "maintenance/MaintenanceRuns.h"
#include "maintenance/PageRunObserver.h"
#include "maintenance/RunResult.h"

#include <optional>
#include <utility>
#include <vector>

namespace {

// The operation button's text, indexed by WizardOption, compact to
// clean/backup.
constexpr const char* ButtonTextTable[] = {
    "Compact MailBox",
    "Backup MailBox",
    "Repair MailBox",
    "Clean/Backup MailBox",
};

} // namespace

CProcessSteps::CProcessSteps(CRunContext& context, CProcessPageView* pView) : m_context(context), m_pView(pView)
{
}

void CProcessSteps::OnProcess(CMaintenanceRuns& runs, const std::map<TreeItemId, std::string>& mapItemPath, int nOption)
{
    if (m_pView)
        m_pView->EnableProcessButton(false);
    struct CEnableOnExit {
        CProcessPageView* m_pView;
        ~CEnableOnExit()
        {
            if (m_pView)
                m_pView->EnableProcessButton(true);
        }
    } enableOnExit{m_pView};
    SetOperationTexts(nOption);
    RunOperation(runs, mapItemPath, nOption);
}

void CProcessSteps::SetOperationTexts(int nOption)
{
    if (m_pView)
        m_pView->ShowCompactNote(false);
    // RunOperation does not clear the flag itself, so an abort asked for earlier stays set when it
    // is called without this step.
    m_context.ClearAbort();
    m_context.ShowNotDone(std::string());
    // Also keeps the index into ButtonTextTable within its four entries. For other options the
    // button text and the prompt stay as they were.
    if (nOption < OptionCompact || nOption > OptionCleanBackup)
        return;
    if (m_pView) {
        m_pView->SetProcessButtonText("");
        m_pView->SetProcessButtonText(ButtonTextTable[nOption]);
        if (nOption == OptionCompact)
            m_pView->ShowCompactNote(true);
    }
    m_context.SetPrompt(SelectionPrompt(nOption));
}

void CProcessSteps::RunOperation(CMaintenanceRuns& runs, const std::map<TreeItemId, std::string>& mapItemPath,
                                 int nOption)
{
    if (m_pView)
        m_pView->LockWizard();
    struct CUnlockOnExit {
        CProcessPageView* m_pView;
        ~CUnlockOnExit()
        {
            if (m_pView)
                m_pView->UnlockWizard();
        }
    } unlockOnExit{m_pView};
    const std::optional<MaintenanceOperation> operation = OperationOfOption(nOption);
    // The guard above already exists, so the wizard is unlocked on this return too.
    if (!operation)
        return;
    // The two lists run in parallel: the observer looks up a mailbox's check box by the mailbox's
    // position in arrBases.
    std::vector<TreeItemId> arrItems;
    std::vector<std::string> arrBases;
    for (const auto& [item, strBase] : mapItemPath) {
        arrItems.push_back(item);
        arrBases.push_back(strBase);
    }
    CPageRunObserver observer(m_context, *operation, std::move(arrItems));
    const RunReport& report = runs.Run(*operation, arrBases, observer);
    if (HasOwnResult(report))
        m_context.SetPrompt(ResultLine(*operation, report));
    // The result line counts what was done; what was not is told beside it,
    // and so is where the backups went and how to put one back.
    std::string strAfter = NotDoneText(report, runs.GetWorkingDir());
    const std::string strBackups = BackupsText(report, runs.GetUserFoldersDir());
    if (!strBackups.empty())
        strAfter += (strAfter.empty() ? "" : "\n\n") + strBackups;
    // An empty text is passed on as well when there is nothing to tell.
    m_context.ShowNotDone(strAfter);
}
