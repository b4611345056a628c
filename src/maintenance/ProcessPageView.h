// The parts of the processing page that starting a run touches besides the
// run context: the operation button, the compaction note, the abort flag and
// the wizard's own buttons. The wizard's page implements it with widgets;
// tests record what was asked of it.
// UI thread only; must outlive the run it is given to.
#pragma once

#include <string>

class CProcessPageView {
public:
    virtual ~CProcessPageView() = default;

    // The button that starts the operation.
    virtual void SetProcessButtonText(const std::string& strText) = 0;
    virtual void EnableProcessButton(bool bEnable) = 0;

    // The note "The Mailboxes in Red color need Compaction.".
    virtual void ShowCompactNote(bool bShow) = 0;

    // While a run is active the wizard allows no page change and no Cancel:
    // Back, Next, Finish and Cancel are disabled. Afterwards Back, Finish and
    // Cancel are enabled again and Next stays disabled. Either does nothing
    // when the page has no wizard around it.
    virtual void LockWizard() = 0;
    virtual void UnlockWizard() = 0;
};
