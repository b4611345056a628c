#include "maintenance/ProcessSteps.h"

#include "maintenance/AppContext.h"
#include "maintenance/MaintenanceRuns.h"

namespace {

struct OperationTexts {
    const char* pszButton;
    const char* pszPrompt;
};

// Indexed by WizardOption, compact to clean/backup.
constexpr OperationTexts OperationTextTable[] = {
    {"Compact MailBox", "Select Mailboxes to Compact"},
    {"Backup MailBox", "Select Mailboxes to Backup"},
    {"Repair MailBox", "Select Mailboxes to Repair"},
    {"Clean/Backup MailBox", "Select Mailboxes to Clean/Backup"},
};

} // namespace

CProcessSteps::CProcessSteps(CRunContext& context, CProcessPageView* pView) : m_context(context), m_pView(pView)
{
}

void CProcessSteps::OnProcess(CMaintenanceRuns& runs, int nOption)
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
    RunOperation(runs, nOption);
}

void CProcessSteps::SetOperationTexts(int nOption)
{
    if (m_pView)
        m_pView->ShowCompactNote(false);
    m_context.ClearAbort();
    if (nOption < OptionCompact || nOption > OptionCleanBackup)
        return;
    const OperationTexts& texts = OperationTextTable[nOption];
    if (m_pView) {
        m_pView->SetProcessButtonText("");
        m_pView->SetProcessButtonText(texts.pszButton);
        if (nOption == OptionCompact)
            m_pView->ShowCompactNote(true);
    }
    m_context.SetPrompt(texts.pszPrompt);
}

void CProcessSteps::RunOperation(CMaintenanceRuns& runs, int nOption)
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
    runs.Run(nOption);
}
