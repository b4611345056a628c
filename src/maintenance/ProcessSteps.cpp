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

CProcessSteps::CProcessSteps(CRunContext& context, CProcessPageView& view) : m_context(context), m_view(view)
{
}

void CProcessSteps::OnProcess(CMaintenanceRuns& runs, int nOption)
{
    m_view.EnableProcessButton(false);
    struct CEnableOnExit {
        CProcessPageView& m_view;
        ~CEnableOnExit() { m_view.EnableProcessButton(true); }
    } enableOnExit{m_view};
    SetOperationTexts(nOption);
    RunOperation(runs, nOption);
}

void CProcessSteps::SetOperationTexts(int nOption)
{
    m_view.ShowCompactNote(false);
    m_context.ClearAbort();
    if (nOption < OptionCompact || nOption > OptionCleanBackup)
        return;
    const OperationTexts& texts = OperationTextTable[nOption];
    m_view.SetProcessButtonText("");
    m_view.SetProcessButtonText(texts.pszButton);
    if (nOption == OptionCompact)
        m_view.ShowCompactNote(true);
    m_context.SetPrompt(texts.pszPrompt);
}

void CProcessSteps::RunOperation(CMaintenanceRuns& runs, int nOption)
{
    m_view.LockWizard();
    struct CUnlockOnExit {
        CProcessPageView& m_view;
        ~CUnlockOnExit() { m_view.UnlockWizard(); }
    } unlockOnExit{m_view};
    runs.Run(nOption);
}
