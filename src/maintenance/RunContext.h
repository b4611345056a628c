// The processing page as a maintenance run meets it (through
// CPageRunObserver): the abort flag, the pump and the progress bar
// (CRunProgress), the check boxes of the mailbox tree, the prompt line, the
// message boxes and the backup-folder chooser. The wizard's page and the
// tests implement it. UI thread only; must outlive the runs given it.
#pragma once

#include "maintenance/RunProgress.h"
#include "maintenance/TreeModel.h"
#include "maintenance/UserPrompts.h"

#include <string>

class CRunContext : public CUserPrompts, public CRunProgress {
public:
    // The check box of a mailbox item, read when the run reaches it.
    virtual bool IsItemChecked(TreeItemId item) = 0;

    // The prompt line, which receives a run's result text.
    virtual void SetPrompt(const std::string& strText) = 0;
    // What the last run did not do (NotDoneText), shown under the result
    // line until the next run or option; "" shows nothing.
    virtual void ShowNotDone(const std::string& strText) = 0;

    // The folder picker titled strTitle, starting at strInitialFolder. On OK
    // stores the chosen folder (ending with the separator) and returns true;
    // false when cancelled.
    virtual bool ChooseFolder(const std::string& strTitle, const std::string& strInitialFolder,
                              std::string* pstrFolder) = 0;
};
