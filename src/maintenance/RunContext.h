// Everything a maintenance run needs from the page that started it: the abort
// flag, the pump, the check boxes of the mailbox tree, the progress bar, the
// prompt line, the message boxes and the backup-folder chooser. The wizard's
// processing page, the command line and the tests each implement it.
#pragma once

#include "maintenance/TreeModel.h"
#include "maintenance/UserPrompts.h"

#include <string>

class CRunContext : public CUserPrompts {
public:
    // Set by the Abort button; read by the runs between units of work.
    virtual bool IsAbortRequested() = 0;
    // Handles at most one pending user-interface event (where Abort is seen).
    virtual void PumpMessages() = 0;
    // The check box of a mailbox item, read when the run reaches it.
    virtual bool IsItemChecked(TreeItemId item) = 0;

    // Progress bar: range 0..nUpper (only the low 16 bits of nUpper count),
    // step size, and one step forward followed by a repaint.
    virtual void SetProgressRange(int nUpper) = 0;
    virtual void SetProgressStep(int nStep) = 0;
    virtual void StepProgress() = 0;

    // The prompt line, which receives a run's result text.
    virtual void SetPrompt(const std::string& strText) = 0;

    // The folder picker titled strTitle, starting at strInitialFolder. On OK
    // stores the chosen folder (ending with the separator) and returns true;
    // false when cancelled.
    virtual bool ChooseFolder(const std::string& strTitle, const std::string& strInitialFolder,
                              std::string* pstrFolder) = 0;
};
