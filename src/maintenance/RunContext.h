// Everything a maintenance run needs from the page that started it: the abort
// flag, the pump and the progress bar (CRunProgress), the check boxes of the
// mailbox tree, the prompt line, the message boxes and the backup-folder
// chooser. The wizard's processing page, the command line and the tests each
// implement it. UI thread only; must outlive the runs given it.
#pragma once

#include "maintenance/RunProgress.h"
#include "maintenance/RunReport.h"
#include "maintenance/TreeModel.h"
#include "maintenance/UserPrompts.h"

#include <string>

class CRunContext : public CUserPrompts, public CRunProgress {
public:
    // The check box of a mailbox item, read when the run reaches it.
    virtual bool IsItemChecked(TreeItemId item) = 0;

    // The prompt line, which receives a run's result text.
    virtual void SetPrompt(const std::string& strText) = 0;

    // The folder picker titled strTitle, starting at strInitialFolder. On OK
    // stores the chosen folder (ending with the separator) and returns true;
    // false when cancelled.
    virtual bool ChooseFolder(const std::string& strTitle, const std::string& strInitialFolder,
                              std::string* pstrFolder) = 0;

    // A checked mailbox's work begins: its report holds its base path and
    // size before. Lets a front end show progress by mailbox and bytes.
    virtual void OnMailboxStarted(const MailboxReport& report) { (void)report; }
    // A mailbox the run worked on is done or failed, and its report is final.
    // Mailboxes the run never reached are only in the run's report.
    virtual void OnMailboxFinished(const MailboxReport& report) { (void)report; }
};
