// The processing page's steps around a run: the option's texts (the
// operation button, the prompt, the compaction note), and the wizard locked
// and the button disabled while the run works. Toolkit-free: the wizard's
// page and the tests hand in their CProcessPageView; the command line has no
// buttons and hands in none, and so only gets the prompt and the run.
// UI thread only; the context and the view must outlive this object, and the
// runs given to a call must outlive the call.
#pragma once

#include "maintenance/ProcessPageView.h"
#include "maintenance/RunContext.h"

class CMaintenanceRuns;

class CProcessSteps {
public:
    // pView: the page's buttons and note, or nullptr for none.
    CProcessSteps(CRunContext& context, CProcessPageView* pView);

    // The operation button: the option's texts again, then the run with the
    // wizard locked, the button disabled meanwhile. The run leaves its result
    // in the prompt line and its report in runs.GetLastReport().
    void OnProcess(CMaintenanceRuns& runs, int nOption);
    // Button text, prompt and note for a WizardOption; clears the abort flag.
    void SetOperationTexts(int nOption);
    // Locks the wizard, runs the option's operation, unlocks the wizard.
    void RunOperation(CMaintenanceRuns& runs, int nOption);

private:
    CRunContext& m_context;
    CProcessPageView* m_pView;
};
