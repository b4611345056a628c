// The processing page's steps around a run: the option's texts (the
// operation button, the prompt, the compaction note), the wizard locked and
// the button disabled while the run works, the run itself over the page's
// tree (through CPageRunObserver), and its result line in the prompt.
// Toolkit-free: the wizard's page and the tests hand in their
// CProcessPageView, or none for a page without buttons.
// UI thread only; the context and the view must outlive this object, and the
// runs and tables given to a call must outlive the call.
#pragma once

#include "maintenance/ProcessPageView.h"
#include "maintenance/RunContext.h"
#include "maintenance/RunReport.h"
#include "maintenance/TreeModel.h"

#include <map>
#include <string>

class CMaintenanceRuns;

class CProcessSteps {
public:
    // pView: the page's buttons and note, or nullptr for none.
    CProcessSteps(CRunContext& context, CProcessPageView* pView);

    // The operation button: the option's texts again, then the run with the
    // wizard locked, the button disabled meanwhile. mapItemPath is
    // discovery's (tree item -> base path, in tree order). The run's result
    // line goes to the prompt when the run has one of its own; its report is
    // also in runs.GetLastReport().
    void OnProcess(CMaintenanceRuns& runs, const std::map<TreeItemId, std::string>& mapItemPath, int nOption);
    // Button text, prompt and note for a WizardOption; clears the abort flag.
    void SetOperationTexts(int nOption);
    // Locks the wizard, runs the option's operation (nothing for an option
    // that is no maintenance run), unlocks the wizard.
    void RunOperation(CMaintenanceRuns& runs, const std::map<TreeItemId, std::string>& mapItemPath, int nOption);

private:
    CRunContext& m_context;
    CProcessPageView* m_pView;
};
