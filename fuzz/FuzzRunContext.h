// The least a maintenance run needs around it when a fuzz target drives one:
// no questions are answered Yes, every item is checked, the
// progress bar and prompt line go nowhere, and Abort is "pressed" once a
// chosen number of units of work has passed, so that a target reaches the
// abort paths as well as the finished ones. Used on the fuzzing thread only.
#pragma once

#include "maintenance/RunContext.h"

class CFuzzRunContext final : public CRunContext {
public:
    // Abort is seen from the nPumps-th pump on; a negative count never aborts.
    void AbortAfterPumps(int nPumps);

    void PumpMessages() override;
    void ShowProgress(const CProgressBar&) override {}
    bool IsItemChecked(TreeItemId) override { return true; }
    void SetPrompt(const std::string&) override {}
    bool ChooseFolder(const std::string&, const std::string&, std::string*) override { return false; }
    void ShowFrameworkBox(const std::string&) override {}
    bool AskYesNo(Question, const std::string&) override { return false; }
    void ShowSystemBox(const std::string&) override {}

private:
    int m_nAbortAfter = -1;
    int m_nPumps = 0;
};
